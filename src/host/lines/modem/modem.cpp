#include "host/lines/modem/modem.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "host/lines/modem/modem_dial.h"

namespace host {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr char kIdentification[] = "KAP built-in Hayes modem";

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The position of "AT" in a command line (any case); what comes before it is
// noise such as a function key's code typed by mistake.
size_t find_attention(std::string_view line) {
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (upper(line[i]) == 'A' && upper(line[i + 1]) == 'T') return i;
  }
  return std::string_view::npos;
}

// "ATDL": the last number again.
bool is_redial(std::string_view dial_string) {
  size_t letter = dial_string.find_first_not_of(' ');
  return letter != std::string_view::npos && upper(dial_string[letter]) == 'L' &&
         dial_string.find_first_not_of(' ', letter + 1) == std::string_view::npos;
}

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads the optional number after a command; 0 when there is none, -1 when it
// is too large to be a setting.
int take_number(std::string_view commands, size_t& i) {
  int value = 0;
  while (i < commands.size() && is_digit(commands[i])) {
    value = value * 10 + (commands[i++] - '0');
    if (value > 255) value = 256;
  }
  return value > 255 ? -1 : value;
}

// Settings that initialisation strings make and that mean nothing to a modem
// without a speaker, a telephone line or flow control of its own: accepted
// with the values a Hayes modem takes, then ignored. "&C1" (carrier follows
// the call) and "&D2" (DTR low hangs up) are what this modem always does.
struct AcceptedSetting {
  std::string_view name;
  int highest;
};

constexpr AcceptedSetting kAcceptedSettings[] = {
    {"B", 1},    // CCITT or Bell tones
    {"L", 3},    // speaker volume
    {"M", 3},    // speaker on or off
    {"N", 1},    // automode
    {"W", 2},    // connect message style
    {"X", 4},    // result code set
    {"Y", 1},    // long space disconnect
    {"&C", 1},   // carrier detect
    {"&D", 3},   // DTR handling
    {"&K", 6},   // flow control
    {"&Q", 6},   // synchronous or buffered mode
    {"&S", 1},   // DSR
    {"&W", 1},   // store the profile
    {"%C", 3},   // compression
    {"\\N", 7},  // error correction
};

// A command's name: its letter, or a prefix (&, %, \) and a letter.
std::string take_name(std::string_view commands, size_t& i) {
  std::string name(1, upper(commands[i++]));
  if (std::string_view("&%\\").find(name[0]) != std::string_view::npos && i < commands.size()) {
    name += upper(commands[i++]);
  }
  return name;
}

const AcceptedSetting* accepted_setting(std::string_view name) {
  for (const AcceptedSetting& setting : kAcceptedSettings) {
    if (setting.name == name) return &setting;
  }
  return nullptr;
}

}  // namespace

Modem::Modem(ServiceLookup find_service, Dialer dialer)
    : find_service_(std::move(find_service)), dialer_(std::move(dialer)) {}

void Modem::from_dte(uint8_t byte, uint64_t now_us) {
  now_us_ = now_us;
  switch (state_) {
    case State::command:
    case State::online_command:
      command_byte(byte);
      break;
    case State::dialling:
      // Any key abandons the call, as on a real modem.
      drop_link();
      send_result(Result::no_carrier);
      break;
    case State::online:
      data_byte(byte);
      break;
  }
}

std::optional<uint8_t> Modem::to_dte(uint64_t now_us) {
  poll(now_us);
  if (output_held()) return std::nullopt;
  std::optional<uint8_t> byte = next_output();
  if (byte) last_output_us_ = now_us_;
  return byte;
}

std::optional<uint8_t> Modem::next_output() {
  if (to_dte_.empty() && state_ == State::online) {
    if (std::optional<uint8_t> byte = link_->receive()) return byte;
    // Everything the far end sent before it went is delivered; now the
    // carrier goes, then the DTE is told.
    if (link_->link_state() != LinkState::up) {
      std::string next_call = link_->next_call();
      end_call(Result::no_carrier);
      passed_on_to_ = std::move(next_call);
      return std::nullopt;
    }
  }
  if (to_dte_.empty()) return std::nullopt;
  uint8_t byte = to_dte_.front();
  to_dte_.pop_front();
  if (bytes_before_carrier_change_ > 0) --bytes_before_carrier_change_;
  return byte;
}

bool Modem::output_held() const {
  if (carrier_ != carrier_wanted()) return bytes_before_carrier_change_ == 0;
  return now_us_ < output_held_until_us_;
}

void Modem::update_carrier() {
  if (carrier_ == carrier_wanted() || bytes_before_carrier_change_ > 0 ||
      now_us_ < last_output_us_ + kCarrierSettleUs) {
    return;
  }
  carrier_ = !carrier_;
  output_held_until_us_ = now_us_ + kCarrierSettleUs;
}

void Modem::set_dtr(bool on, uint64_t now_us) {
  now_us_ = now_us;
  bool dropped = dtr_ && !on;
  dtr_ = on;
  if (!dropped) return;
  passed_on_to_.clear();
  pass_on_at_us_.reset();
  line_.clear();
  line_overflow_ = false;
  if (state_ != State::command) {
    drop_link();
    send_result(Result::no_carrier);
  }
}

void Modem::poll(uint64_t now_us) {
  now_us_ = now_us;
  std::erase_if(closing_links_, [](const std::unique_ptr<Link>& link) { return link->settled(); });
  watch_state();
  update_carrier();
}

void Modem::hang_up(uint64_t now_us) {
  now_us_ = now_us;
  passed_on_to_.clear();
  pass_on_at_us_.reset();
  drop_link();
}

void Modem::watch_state() {
  switch (state_) {
    case State::command:
      watch_passed_on();
      break;
    case State::dialling:
      watch_dial();
      break;
    case State::online:
      watch_escape();
      break;
    case State::online_command:
      if (link_->link_state() != LinkState::up) {
        end_call(Result::no_carrier);
      }
      break;
  }
}

uint64_t Modem::next_timer_us() const {
  uint64_t next = UINT64_MAX;
  if (carrier_ != carrier_wanted() && bytes_before_carrier_change_ == 0) {
    next = last_output_us_ + kCarrierSettleUs;
  }
  if (now_us_ < output_held_until_us_) next = std::min(next, output_held_until_us_);
  if (state_ == State::dialling) next = std::min(next, answer_deadline_us_);
  if (!passed_on_to_.empty() && !carrier_ && to_dte_.empty()) {
    next = std::min(next, pass_on_at_us_.value_or(now_us_));
  }
  if (state_ == State::online && escape_plus_count_ == 3) {
    next = std::min(next, escape_deadline_us_);
  }
  return next;
}

void Modem::command_byte(uint8_t byte) {
  if (byte == kCr) {
    if (echo_) send("\r");
    std::string line = std::move(line_);
    bool overflow = line_overflow_;
    line_.clear();
    line_overflow_ = false;
    if (overflow) {
      send_result(Result::error);
    } else {
      execute(line);
    }
    return;
  }
  if (byte == kBackspace) {
    if (line_.empty()) return;
    line_.pop_back();
    if (echo_) send("\b \b");
    return;
  }
  if (byte < 0x20 || byte > 0x7E) return;  // other control codes are not part of a command
  if (byte == '/' && (line_ == "A" || line_ == "a")) {
    // "A/" needs no Enter: it runs the last command line again at once.
    if (echo_) send("/");
    line_.clear();
    if (last_command_.empty()) return send_result(Result::error);
    execute(std::string(last_command_));
    return;
  }
  if (line_.size() < kMaxCommandLine) {
    line_ += static_cast<char>(byte);
  } else {
    line_overflow_ = true;
  }
  if (echo_) send(std::string(1, static_cast<char>(byte)));
}

void Modem::data_byte(uint8_t byte) {
  // "+++" counts only with a guard time of silence before it and between
  // its characters; the silence after it is watched by watch_escape().
  bool quiet_before = now_us_ - last_dte_byte_us_ >= kEscapeGuardUs;
  if (byte != '+') {
    escape_plus_count_ = 0;
  } else if (escape_plus_count_ == 0) {
    escape_plus_count_ = quiet_before ? 1 : 0;
  } else if (escape_plus_count_ < 3 && !quiet_before) {
    ++escape_plus_count_;
  } else {
    escape_plus_count_ = 0;
  }
  if (escape_plus_count_ == 3) escape_deadline_us_ = now_us_ + kEscapeGuardUs;
  last_dte_byte_us_ = now_us_;
  link_->transmit(byte);
}

void Modem::execute(std::string_view line) {
  size_t at = find_attention(line);
  if (at == std::string_view::npos) return;  // not a command: a modem stays silent
  last_command_ = line.substr(at);
  if (std::optional<Result> result = run_commands(line.substr(at + 2))) send_result(*result);
}

std::optional<Result> Modem::run_commands(std::string_view commands) {
  size_t i = 0;
  while (i < commands.size()) {
    if (commands[i] == ' ') {
      ++i;
      continue;
    }
    std::string name = take_name(commands, i);
    if (name == "D") return dial(commands.substr(i));
    if (name == "S") {
      if (!set_register(commands, i)) return Result::error;
      continue;
    }
    int value = take_number(commands, i);
    if (value < 0) return Result::error;
    if (const AcceptedSetting* setting = accepted_setting(name)) {
      if (value > setting->highest) return Result::error;
      continue;
    }
    if (name == "E" || name == "V" || name == "Q") {
      if (value > 1) return Result::error;
      (name == "E" ? echo_ : name == "V" ? verbose_ : quiet_) = value == 1;
    } else if (name == "Z" || name == "&F") {
      if (value != 0) return Result::error;
      if (name == "Z") drop_link();
      reset_settings();
    } else if (name == "H") {
      if (value != 0) return Result::error;
      drop_link();
    } else if (name == "I") {
      send_info(kIdentification);
    } else if (name == "O") {
      if (value != 0) return Result::error;
      return go_online();
    } else {
      return Result::error;
    }
  }
  return Result::ok;
}

bool Modem::set_register(std::string_view commands, size_t& i) {
  // Sn=v: the registers hold timings and characters that initialisation
  // strings set; this modem keeps its own, so a value in range is accepted.
  if (i >= commands.size() || !is_digit(commands[i])) return false;
  if (take_number(commands, i) < 0) return false;
  if (i >= commands.size() || commands[i] != '=') return false;
  ++i;
  return take_number(commands, i) >= 0;
}

std::optional<Result> Modem::dial(std::string_view dial_string) {
  if (state_ != State::command) return Result::error;  // hang up first
  if (is_redial(dial_string)) {
    if (last_dial_.empty()) return Result::error;
    dial_string = last_dial_;
  } else {
    last_dial_ = dial_string;
  }
  DialTarget target = resolve_dial_string(dial_string, find_service_);
  switch (target.kind) {
    case DialTarget::Kind::none:
      send_reason(target.error);
      return Result::error;
    case DialTarget::Kind::unknown_number:
      send_reason(target.error);
      return Result::no_carrier;  // nobody answers there
    case DialTarget::Kind::address:
      break;
  }
  std::string error;
  link_ = dialer_(target.line_spec, error);
  if (!link_) {
    send_reason(error);
    return Result::error;
  }
  link_->set_format({.baud = speed_});
  state_ = State::dialling;
  answer_deadline_us_ = now_us_ + kAnswerWaitUs;
  watch_dial();
  return std::nullopt;
}

std::optional<Result> Modem::go_online() {
  if (state_ != State::online_command) return Result::no_carrier;
  enter_data_mode();
  return std::nullopt;
}

void Modem::watch_dial() {
  Result failure = Result::no_carrier;
  switch (link_->link_state()) {
    case LinkState::connecting:
      if (now_us_ < answer_deadline_us_) return;
      // The link gives its own reason when it has one.
      end_call(Result::no_answer,
               "no answer within " + std::to_string(kAnswerWaitUs / 1'000'000) + " s");
      return;
    case LinkState::up:
      enter_data_mode();
      return;
    case LinkState::refused:
      failure = Result::busy;
      break;
    case LinkState::timed_out:
      failure = Result::no_answer;
      break;
    case LinkState::unreachable:
    case LinkState::closed:
      failure = Result::no_carrier;
      break;
  }
  end_call(failure);
}

void Modem::watch_passed_on() {
  // The call that ended is down and said so; then the modem waits for its
  // dial tone, long enough for the DTE to see that call gone.
  if (passed_on_to_.empty() || carrier_ || !to_dte_.empty()) return;
  if (!pass_on_at_us_) pass_on_at_us_ = now_us_ + kDialToneWaitUs;
  if (now_us_ < *pass_on_at_us_) return;
  pass_on_at_us_.reset();
  if (std::optional<Result> result = dial(std::exchange(passed_on_to_, {}))) send_result(*result);
}

void Modem::watch_escape() {
  if (escape_plus_count_ != 3 || now_us_ < escape_deadline_us_) return;
  escape_plus_count_ = 0;
  state_ = State::online_command;
  send_result(Result::ok);
}

void Modem::enter_data_mode() {
  bytes_before_carrier_change_ = to_dte_.size();
  state_ = State::online;
  escape_plus_count_ = 0;
  last_dte_byte_us_ = now_us_;
  send_result(Result::connect);
}

void Modem::drop_link() {
  bytes_before_carrier_change_ = to_dte_.size();
  if (link_) {
    link_->hang_up();
    // One still saying goodbye is served until it has settled.
    if (!link_->settled()) closing_links_.push_back(std::move(link_));
    link_.reset();
  }
  state_ = State::command;
  escape_plus_count_ = 0;
}

void Modem::reset_settings() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
}

void Modem::send(std::string_view text) { to_dte_.insert(to_dte_.end(), text.begin(), text.end()); }

void Modem::send_result(Result result) {
  if (!quiet_) send(format_result(result, verbose_, speed_));
}

void Modem::end_call(Result result, std::string_view otherwise) {
  std::string reason = link_->failure();
  if (reason.empty()) reason = otherwise;
  drop_link();
  send_reason(reason);
  send_result(result);
}

void Modem::send_reason(std::string_view reason) {
  if (verbose_ && !reason.empty()) send(format_reason(reason));
}

void Modem::send_info(std::string_view text) {
  if (verbose_) send("\r\n");
  send(text);
  send("\r\n");
}

}  // namespace host
