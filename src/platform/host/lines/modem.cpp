/*
 * Emulates a Hayes modem between the UART side (the DTE) and a dialled link. Bytes from the DTE
 * build a command line or go to the link, depending on state_; echo and results queue in to_dte_,
 * which is emptied before link data is read. There is no clock inside: the entry points store the
 * caller's time in now_us_, and timeouts take effect only when poll() or to_dte() is called,
 * next_timer_us() telling when. Outside State::command the code uses link_ unchecked, so
 * drop_link() releases it and returns to that state together.
 */
#include "platform/host/lines/modem.h"

#include <algorithm>
#include <cctype>

#include "platform/host/lines/modem_dial.h"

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

// Reads the optional digit after a command letter; 0 when there is none.
int take_digit(std::string_view commands, size_t& i) {
  if (i < commands.size() && std::isdigit(static_cast<unsigned char>(commands[i]))) {
    return commands[i++] - '0';
  }
  return 0;
}

}  // namespace

Modem::Modem(std::map<std::string, LineSpec> phone_book, Dialer dialer)
    : phone_book_(std::move(phone_book)), dialer_(std::move(dialer)) {}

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

// Polling first lets a due timeout or carrier change act before the hold is tested. The time of
// each byte handed out is kept because the carrier may change only after a quiet spell that
// follows it.
std::optional<uint8_t> Modem::to_dte(uint64_t now_us) {
  poll(now_us);
  if (output_held()) return std::nullopt;
  std::optional<uint8_t> byte = next_output();
  if (byte) last_output_us_ = now_us_;
  return byte;
}

std::optional<uint8_t> Modem::next_output() {
  // The link is read only while online and with the queue empty, so a queued CONNECT comes before
  // the service's first byte. In online command state, link data stays unread in the link.
  if (to_dte_.empty() && state_ == State::online) {
    if (std::optional<uint8_t> byte = link_->receive()) return byte;
    // Everything the far end sent before it went is delivered; now the
    // carrier goes, then the DTE is told.
    if (link_->link_state() != LinkState::up) {
      drop_link();
      send_result(Result::no_carrier);
      // The result just queued must wait for the carrier to fall, so nothing is returned on this
      // call.
      return std::nullopt;
    }
  }
  if (to_dte_.empty()) return std::nullopt;
  uint8_t byte = to_dte_.front();
  to_dte_.pop_front();
  if (bytes_before_carrier_change_ > 0) --bytes_before_carrier_change_;
  return byte;
}

// While a carrier change is pending, only bytes queued before it may pass. Once it is made, output
// waits until output_held_until_us_, so the DTE can see the new carrier before it reads the
// result.
bool Modem::output_held() const {
  if (carrier_ != carrier_wanted()) return bytes_before_carrier_change_ == 0;
  return now_us_ < output_held_until_us_;
}

// With a settle time S and the last old byte out at time t, the carrier flips at t + S at the
// earliest and the result follows no sooner than S after the flip. A late poll shifts both.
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
  // Only a fall from on to off hangs up; repeated calls with DTR off do nothing. A half-typed
  // command is discarded as well.
  bool dropped = dtr_ && !on;
  dtr_ = on;
  if (!dropped) return;
  line_.clear();
  line_overflow_ = false;
  if (state_ != State::command) {
    drop_link();
    send_result(Result::no_carrier);
  }
}

void Modem::poll(uint64_t now_us) {
  now_us_ = now_us;
  // State first, carrier second: a link found up or lost here can start its carrier change in the
  // same poll.
  watch_state();
  update_carrier();
}

void Modem::watch_state() {
  switch (state_) {
    case State::command:
      break;
    case State::dialling:
      watch_dial();
      break;
    case State::online:
      watch_escape();
      break;
    case State::online_command:
      if (link_->link_state() != LinkState::up) {
        drop_link();
        send_result(Result::no_carrier);
      }
      break;
  }
}

// The earliest time at which poll() or to_dte() has something to do, or UINT64_MAX when no timer
// runs. A new timed condition must be added here too, or a caller sleeping until this time would
// miss it.
uint64_t Modem::next_timer_us() const {
  uint64_t next = UINT64_MAX;
  if (carrier_ != carrier_wanted() && bytes_before_carrier_change_ == 0) {
    next = last_output_us_ + kCarrierSettleUs;
  }
  if (now_us_ < output_held_until_us_) next = std::min(next, output_held_until_us_);
  if (state_ == State::dialling) next = std::min(next, answer_deadline_us_);
  if (state_ == State::online && escape_plus_count_ == 3) {
    next = std::min(next, escape_deadline_us_);
  }
  return next;
}

void Modem::command_byte(uint8_t byte) {
  if (byte == kCr) {
    if (echo_) send("\r");
    // The line is taken and the overflow flag cleared before execution, so the next command starts
    // empty whatever this one does.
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
  if (line_.size() < kMaxCommandLine) {
    line_ += static_cast<char>(byte);
  } else {
    // Excess characters are echoed but not stored, and the flag makes the whole line answer ERROR
    // at the carriage return instead of running a truncated command.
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
    // The first plus needs at least kEscapeGuardUs of silence before it, the second and third less
    // than that. A fourth plus, or one that comes too late, resets the count to 0. The pluses are
    // still transmitted to the far end.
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
  if (std::optional<Result> result = run_commands(line.substr(at + 2))) send_result(*result);
}

// Runs commands from left to right and stops at the first error, keeping what earlier ones
// changed. "E0V1" turns echo off, then verbose on; "E12" sets E1 and then fails on the command
// '2'. Returns nullopt when the result is sent elsewhere, at once or later.
std::optional<Result> Modem::run_commands(std::string_view commands) {
  size_t i = 0;
  while (i < commands.size()) {
    char command = upper(commands[i++]);
    if (command == ' ') continue;
    // D takes the rest of the line as its dial string, so no command can follow it.
    if (command == 'D') return dial(commands.substr(i));
    int value = take_digit(commands, i);
    switch (command) {
      case 'E':
      case 'V':
        if (value > 1) return Result::error;
        (command == 'E' ? echo_ : verbose_) = value == 1;
        break;
      case 'Z':
        if (value != 0) return Result::error;
        // Hanging up returns to State::command, so a D later in the same line is accepted:
        // "HD3615" works while a call is on hold.
        drop_link();
        reset_settings();
        break;
      case 'H':
        if (value != 0) return Result::error;
        drop_link();
        break;
      case 'I':
        send_info(kIdentification);
        break;
      case 'O':
        if (value != 0) return Result::error;
        return go_online();
      default:
        return Result::error;
    }
  }
  return Result::ok;
}

std::optional<Result> Modem::dial(std::string_view dial_string) {
  if (state_ != State::command) return Result::error;  // hang up first
  DialTarget target = resolve_dial_string(dial_string, phone_book_);
  switch (target.kind) {
    case DialTarget::Kind::none:
      return Result::error;
    case DialTarget::Kind::unknown_number:
      return Result::no_carrier;  // nobody answers there
    case DialTarget::Kind::address:
      break;
  }
  std::string error;
  link_ = dialer_(target.spec, error);
  if (!link_) return Result::error;
  ++link_generation_;
  state_ = State::dialling;
  answer_deadline_us_ = now_us_ + kAnswerWaitUs;
  // A link that is already up or has already failed is answered now, without waiting for the next
  // poll.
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
      // Still connecting is no failure until the deadline; after it the attempt is dropped with NO
      // ANSWER.
      if (now_us_ < answer_deadline_us_) return;
      failure = Result::no_answer;
      break;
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
  drop_link();
  send_result(failure);
}

void Modem::watch_escape() {
  if (escape_plus_count_ != 3 || now_us_ < escape_deadline_us_) return;
  escape_plus_count_ = 0;
  state_ = State::online_command;
  send_result(Result::ok);
}

void Modem::enter_data_mode() {
  // Counted before CONNECT is queued, so that earlier output leaves under the old carrier and
  // CONNECT under the new one. With 4 bytes queued, those 4 pass and CONNECT is held.
  bytes_before_carrier_change_ = to_dte_.size();
  state_ = State::online;
  escape_plus_count_ = 0;
  // Going online counts as DTE activity: an escape needs a full guard time from here.
  last_dte_byte_us_ = now_us_;
  send_result(Result::connect);
}

void Modem::drop_link() {
  // Callers queue their result after this call; queued earlier, it would be counted as old output
  // and go out before the carrier drops.
  bytes_before_carrier_change_ = to_dte_.size();
  link_.reset();
  state_ = State::command;
  escape_plus_count_ = 0;
}

void Modem::reset_settings() {
  echo_ = true;
  verbose_ = true;
}

void Modem::send(std::string_view text) { to_dte_.insert(to_dte_.end(), text.begin(), text.end()); }

void Modem::send_result(Result result) { send(format_result(result, verbose_, speed_)); }

void Modem::send_info(std::string_view text) {
  if (verbose_) send("\r\n");
  send(text);
  send("\r\n");
}

}  // namespace host
