/*
 * Runs a script against the live terminal as a state machine: wait for a direct line's carrier, go
 * through the steps, press Alt-X, finish. after_wait() and present() both lead to run(), which
 * begins a step once, polls it until it passes or fails, and goes on to the next in the same call.
 * Nothing here blocks: a pending step returns, and next_wake_us() says when to look again. The
 * first failure is kept by fail() and reported by fail_rest(), which skips the steps after it.
 */
#include "host/runner/script_runner.h"

#include <algorithm>
#include <filesystem>

#include "host/files/output_file.h"
#include "host/lines/modem/modem_results.h"
#include "host/render/formats/gif_file.h"
#include "host/render/formats/output_formats.h"
#include "host/render/formats/raster.h"
#include "host/render/formats/text_formats.h"
#include "host/terminal/keys/key_layout.h"
#include "host/terminal/notice.h"
#include "program/core/main_loop.h"

namespace host {
namespace {

using Command = ScriptStep::Command;

// How long the terminal may take to read keys, a direct line to connect, a
// hang-up to be seen.
constexpr uint64_t kKeysLimitUs = 10'000'000;
constexpr uint64_t kConnectLimitUs = 10'000'000;
constexpr uint64_t kHangupLimitUs = 10'000'000;
// Longer than the modem waits for an answer (then it says NO ANSWER).
constexpr uint64_t kDialLimitUs = 40'000'000;
// A quiet line must come within this much more than the quiet asked for.
constexpr uint64_t kQuietSlackUs = 10'000'000;
// While keys are being typed, how soon to look again.
constexpr uint64_t kKeyPollUs = 1'000;
constexpr pc::PcKey kEnterKey = {.scan = scan::kEnter, .ascii = 0x0D};

std::string seconds_words(uint64_t us) {
  char text[32];
  // %g drops needless zeros: 1500000 gives "1.5 s" and 10000000 gives "10 s".
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(us) / 1e6);
  return text;
}

// Row `row` of a screen in text, or empty.
std::string row_of(const std::string& screen, unsigned row) {
  size_t start = 0;
  // Each turn moves start past one newline. For row 1 of "ab", newline, "cd", the newline is at 2,
  // start becomes 3 and "cd" is returned.
  for (unsigned r = 0; r < row; ++r) {
    start = screen.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const size_t end = screen.find('\n', start);
  return screen.substr(start, end == std::string::npos ? end : end - start);
}

// The rows of a TXT render, without the blanks at their ends.
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows;
  size_t start = 0;
  // The <= lets a text that ends in a newline give one last empty row, which the trimming at the
  // end takes off again.
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    std::string row = text.substr(start, end == std::string::npos ? end : end - start);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    // For a row of blanks alone find_last_not_of() gives npos, and npos + 1 wraps to 0, so the
    // whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(std::move(row));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The modem's lines since the dial began: what it echoed, why a call
// failed, its result.
std::vector<std::string> modem_lines(const std::string& received) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : received) {
    if (c == '\r' || c == '\n') {
      // A line counts only once its CR or LF has come, so a half-received result is not taken for
      // a whole one. The empty line between CR and LF is dropped.
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// A shot is the script's own file: written whole, in place of one before it.
bool write_shot(const std::string& path, const ScreenShot& shot, std::string& error) {
  // The path must name a format that format_for_path() knows, since the branch for still pictures
  // uses the value directly.
  const std::optional<OutputFormat> format = format_for_path(path);
  std::string bytes;
  if (format == OutputFormat::gif) {
    AnimatedGif gif;
    const Picture picture = rasterize(shot);
    if (!gif.open(picture.width, picture.height, error) || !gif.add(picture, 0, error) ||
        !gif.finish(0, error)) {
      return false;
    }
    bytes = gif.bytes();
  } else {
    StillEncoder encoder;
    const std::string title = std::filesystem::path(path).filename().string();
    if (!encoder.encode(*format, shot, 1, title, error)) return false;
    bytes = encoder.bytes();
  }
  return write_whole_file(path, bytes, true, error) == WriteOutcome::written;
}

}  // namespace

// Only a direct line starts by waiting for the carrier; on any other line the steps begin at once,
// as it is a dial step that brings the carrier.
ScriptRunner::ScriptRunner(const Script& script, WatchedLine& line, bool direct_line,
                           PageScreen screen, std::FILE* out)
    : script_(script),
      line_(line),
      page_screen_(std::move(screen)),
      report_(out, script),
      phase_(direct_line ? Phase::connecting : Phase::stepping) {}

uint64_t ScriptRunner::next_wake_us(uint64_t now_us) const {
  if (phase_ == Phase::done) return UINT64_MAX;
  // The moment a key is read cannot be foreseen, so these states look again every millisecond
  // instead of sleeping until the deadline.
  if (phase_ == Phase::quitting || typing_ || !step_begun_) return now_us + kKeyPollUs;
  uint64_t wake = deadline_us_;
  const ScriptStep& step = script_.steps[index_];
  if (step.command == Command::quiet) {
    // A quiet step can pass before its deadline. The max keeps the wake from lying in the past
    // when the line has been quiet long enough already.
    wake = std::min(wake, std::max(line_.last_received_us() + step.duration_us, now_us));
  }
  return wake;
}

void ScriptRunner::after_wait(pc::Machine& machine, uint64_t now_us) { run(machine, now_us); }

void ScriptRunner::present(pc::Machine& machine, uint64_t now_us) { run(machine, now_us); }

void ScriptRunner::run(pc::Machine& machine, uint64_t now_us) {
  if (phase_ == Phase::connecting) {
    const Outcome outcome = poll_connecting(now_us);
    if (outcome == Outcome::pending) return;
    if (outcome == Outcome::failed) {
      // This sets the phase to quitting, so the loop below is passed over and Alt-X comes next.
      fail_rest(machine, failure_message_);
    } else {
      phase_ = Phase::stepping;
    }
  }
  // Steps that pass at once follow each other within one call, so an expect after a wait is
  // checked before the terminal runs on.
  while (phase_ == Phase::stepping) {
    if (index_ == script_.steps.size()) {
      phase_ = Phase::quitting;
      break;
    }
    if (!step_begun_) begin_step(now_us);
    const Outcome outcome = poll_step(machine, now_us);
    if (outcome == Outcome::pending) return;
    if (outcome == Outcome::failed) {
      fail_rest(machine, failure_message_);
      break;
    }
    report_.passed(index_);
    ++index_;
    step_begun_ = false;
  }
  // Alt-X is pressed once, and not before the terminal has read the keys already pressed.
  if (phase_ == Phase::quitting && !quit_pressed_ && machine.keys_read()) {
    machine.press_key(alt_key('x'));
    quit_pressed_ = true;
  }
}

// Clears what the step before left and sets the new keys and deadline. No key is pressed here;
// that is left to send_keys().
void ScriptRunner::begin_step(uint64_t now_us) {
  const ScriptStep& step = script_.steps[index_];
  step_begun_ = true;
  keys_.clear();
  keys_pressed_ = 0;
  connected_ = false;
  switch (step.command) {
    case Command::dial:
      // poll_dial() searches all that was received, so the result of an earlier call must go first
      // or it would decide this one.
      line_.forget_received();
      // Each character needs a key of its own, because the result of character_key() is used
      // without a test.
      for (char c : "ATDT" + step.text) keys_.push_back(*character_key(static_cast<uint8_t>(c)));
      keys_.push_back(kEnterKey);
      deadline_us_ = now_us + kDialLimitUs;
      break;
    case Command::type:
    case Command::key:
      keys_ = step.keys;
      deadline_us_ = now_us + kKeysLimitUs;
      break;
    case Command::hangup:
      keys_.push_back(alt_key('h'));
      deadline_us_ = now_us + kHangupLimitUs;
      break;
    case Command::quiet:
      // A quiet of 2 s gets a deadline 12 s from now, which leaves a busy line time to fall
      // silent.
      deadline_us_ = now_us + step.duration_us + kQuietSlackUs;
      break;
    default:
      // For a wait this is the time limit, for a sleep its end. The expect and shot steps decide
      // at their first poll and do not use it.
      deadline_us_ = now_us + step.duration_us;
      break;
  }
}

ScriptRunner::Outcome ScriptRunner::poll_step(pc::Machine& machine, uint64_t now_us) {
  const ScriptStep& step = script_.steps[index_];
  switch (step.command) {
    case Command::dial:
      return poll_dial(machine, now_us);
    case Command::wait:
      return poll_wait(machine, now_us);
    case Command::quiet:
      return poll_quiet(now_us);
    case Command::type:
    case Command::key:
      if (send_keys(machine)) return Outcome::passed;
      if (now_us < deadline_us_) return Outcome::pending;
      return fail("the terminal did not read the keys within " + seconds_words(kKeysLimitUs));
    case Command::expect_row:
      return expect_row(machine);
    case Command::expect_screen:
      return expect_screen(machine);
    case Command::shot:
      return shot(machine);
    case Command::sleep:
      return now_us >= deadline_us_ ? Outcome::passed : Outcome::pending;
    case Command::hangup:
      return poll_hangup(machine, now_us);
  }
  return Outcome::failed;
}

// Presses at most one key a call, and only when the one before has been read. It is true once the
// last has been read too, so three keys take at least four calls. typing_ stays set until then,
// which keeps next_wake_us() polling.
bool ScriptRunner::send_keys(pc::Machine& machine) {
  typing_ = !machine.keys_read() || keys_pressed_ < keys_.size();
  if (!machine.keys_read()) return false;
  if (keys_pressed_ == keys_.size()) return true;
  machine.press_key(keys_[keys_pressed_++]);
  return false;
}

ScriptRunner::Outcome ScriptRunner::poll_connecting(uint64_t now_us) {
  // Here step_begun_ only marks that the deadline is set. It is cleared on the way out so that
  // begin_step() still runs for the first step.
  if (!step_begun_) {
    step_begun_ = true;
    deadline_us_ = now_us + kConnectLimitUs;
  }
  if (carrier_present != 0) {
    step_begun_ = false;
    return Outcome::passed;
  }
  if (now_us < deadline_us_) return Outcome::pending;
  FailureDetails details = {{"wanted", "the line's carrier"}};
  const std::string_view notice = current_notice(now_us);
  if (!notice.empty()) details.push_back({"reason", std::string(notice)});
  step_begun_ = false;
  return fail("the line did not connect within " + seconds_words(kConnectLimitUs), details);
}

ScriptRunner::Outcome ScriptRunner::poll_dial(pc::Machine& machine, uint64_t now_us) {
  // Once Enter has been pressed the modem's lines are looked at, even if the terminal has yet to
  // read that key.
  if (!send_keys(machine) && keys_pressed_ < keys_.size()) {
    if (now_us < deadline_us_) return Outcome::pending;
    return fail("the terminal did not read the keys within " + seconds_words(kKeysLimitUs));
  }
  const std::vector<std::string> lines = modem_lines(line_.received());
  // The first result in order of arrival decides. connected_ lasts from poll to poll, so after
  // CONNECT only the carrier is waited for.
  for (size_t i = 0; i < lines.size() && !connected_; ++i) {
    const std::string connect = modem_lines(format_result(Result::connect, true, 0)).front();
    // The start alone is compared, since a modem may add a speed after CONNECT; the failure
    // results below must match the whole line.
    if (lines[i].starts_with(connect)) {
      connected_ = true;
      break;
    }
    for (Result result : {Result::no_carrier, Result::busy, Result::no_answer, Result::error}) {
      if (lines[i] != modem_lines(format_result(result, true, 0)).front()) continue;
      FailureDetails details = {{"wanted", "CONNECT"}, {"got", lines[i]}};
      // The line before the result says why, unless it is the command's echo.
      if (i > 0 && !lines[i - 1].starts_with("ATD") && !lines[i - 1].starts_with("atd")) {
        details.push_back({"reason", sanitize_notice(lines[i - 1])});
      }
      return fail("the call failed: " + lines[i], details);
    }
  }
  // The program reports the connection once it has seen the carrier; keys
  // typed from then on are sent as Minitel keys.
  if (connected_ && carrier_present != 0) return Outcome::passed;
  if (now_us < deadline_us_) return Outcome::pending;
  return fail(connected_ ? "the terminal did not see the carrier"
                         : "no answer from the modem within " + seconds_words(kDialLimitUs),
              {{"wanted", "CONNECT"}});
}

ScriptRunner::Outcome ScriptRunner::poll_hangup(pc::Machine& machine, uint64_t now_us) {
  if (!send_keys(machine)) {
    if (now_us < deadline_us_) return Outcome::pending;
    return fail("the terminal did not read the keys within " + seconds_words(kKeysLimitUs));
  }
  // Looked at only after Alt-H has been read; a line that has no carrier by then passes at once.
  if (carrier_present == 0) return Outcome::passed;
  if (now_us < deadline_us_) return Outcome::pending;
  return fail("the carrier was still there after " + seconds_words(kHangupLimitUs),
              {{"wanted", "no carrier"}});
}

ScriptRunner::Outcome ScriptRunner::poll_wait(pc::Machine& machine, uint64_t now_us) {
  const ScriptStep& step = script_.steps[index_];
  const std::string& shown = screen(machine);
  const bool found =
      step.regex ? step.regex->search(shown) : shown.find(step.text) != std::string::npos;
  // The screen is tried before the deadline, so a text found at the last poll still passes.
  if (found) return Outcome::passed;
  if (now_us < deadline_us_) return Outcome::pending;
  const std::string wanted = step.regex ? "/" + step.text + "/" : step.text;
  return fail("not on the screen after " + seconds_words(step.duration_us), {{"wanted", wanted}});
}

ScriptRunner::Outcome ScriptRunner::poll_quiet(uint64_t now_us) {
  const ScriptStep& step = script_.steps[index_];
  // Counted from the last byte, not from the step's start. With a quiet of 2 s and the last byte
  // at 10 s, a step begun at 11 s passes at 12 s if nothing more comes, and one begun at 15 s
  // passes at once.
  if (now_us >= line_.last_received_us() + step.duration_us) return Outcome::passed;
  if (now_us < deadline_us_) return Outcome::pending;
  return fail("the line was never quiet for " + seconds_words(step.duration_us) + " within " +
              seconds_words(step.duration_us + kQuietSlackUs));
}

ScriptRunner::Outcome ScriptRunner::expect_row(pc::Machine& machine) {
  const ScriptStep& step = script_.steps[index_];
  const std::string row = row_of(screen(machine), step.row);
  if (row.find(step.text) != std::string::npos) return Outcome::passed;
  return fail("row " + std::to_string(step.row) + " does not hold the text",
              {{"wanted", step.text}, {"row", row}});
}

ScriptRunner::Outcome ScriptRunner::expect_screen(pc::Machine& machine) {
  const ScriptStep& step = script_.steps[index_];
  const std::vector<std::string> wanted = rows_of(step.screen);
  const std::vector<std::string> shown = rows_of(screen(machine));
  // Blanks at the ends of rows, and empty rows at the end of the screen, make no difference, as
  // both sides went through rows_of().
  if (wanted == shown) return Outcome::passed;
  // Counts from 0 and may stop just past the shorter side: with 3 rows wanted, 5 shown and the
  // first 3 alike, it reports row 3, with nothing wanted there and the fourth row shown.
  size_t row = 0;
  while (row < wanted.size() && row < shown.size() && wanted[row] == shown[row]) ++row;
  return fail("the screen is not " + step.text, {{"first differing row", std::to_string(row)},
                                                 {"wanted", row < wanted.size() ? wanted[row] : ""},
                                                 {"row", row < shown.size() ? shown[row] : ""}});
}

ScriptRunner::Outcome ScriptRunner::shot(pc::Machine& machine) {
  const ScriptStep& step = script_.steps[index_];
  std::string error;
  if (write_shot(step.text, take_screen_shot(page_screen_(machine)), error)) return Outcome::passed;
  return fail("cannot write " + step.text + ": " + error);
}

const std::string& ScriptRunner::screen(pc::Machine& machine) {
  const pc::VideoView view = page_screen_(machine);
  // The text is made again only when the view's change count differs, which spares the work at
  // polls of a still screen. A later call may change the string the caller's reference points to.
  if (screen_changes_ != view.changes) {
    screen_ = screen_text(take_screen_shot(view));
    screen_changes_ = view.changes;
  }
  return screen_;
}

// Keeps the message and details for run() to report, and returns failed so that a poll can hand it
// straight on.
ScriptRunner::Outcome ScriptRunner::fail(std::string message, FailureDetails details) {
  failure_message_ = std::move(message);
  failure_details_ = std::move(details);
  return Outcome::failed;
}

void ScriptRunner::fail_rest(pc::Machine& machine, const std::string& message) {
  failed_ = true;
  typing_ = false;
  report_.failed(index_, message, failure_details_, screen(machine));
  // When the second of five steps fails, index_ is 1, steps three to five are skipped and the
  // reason names step 2.
  for (size_t i = index_ + 1; i < script_.steps.size(); ++i) {
    report_.skipped(i, "after the failure of step " + std::to_string(index_ + 1));
  }
  // With index_ at the end and the phase changed, finish() does not report the same failure again.
  index_ = script_.steps.size();
  phase_ = Phase::quitting;
}

int ScriptRunner::finish(pc::Machine& machine, int status) {
  // Steps left over here mean that the terminal ended by itself: the current one is reported as
  // failed and those after it as skipped.
  if (phase_ != Phase::quitting && phase_ != Phase::done && index_ < script_.steps.size()) {
    failure_details_.clear();
    fail_rest(machine, "the terminal ended (status " + std::to_string(status) + ")");
  }
  phase_ = Phase::done;
  // The terminal's own status is told only in the message above; when all steps have passed the
  // result is 0 whatever that status was.
  return failed_ ? 1 : 0;
}

}  // namespace host
