// A script run against a live session without a terminal: a client of the
// session that takes one step after the other as the session wakes, types
// as the keyboard would, reads the screen as the TXT render writes it, and
// ends the program (Alt-X) when the script ends or a step fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "host/render/status_mark.h"
#include "host/runner/tap_report.h"
#include "host/runner/watched_line.h"
#include "host/script/script.h"
#include "host/session_client.h"

namespace host {

class ScriptRunner : public SessionClient {
 public:
  // `line` is the program's port; a `direct_line` starts connected, and the
  // first step waits for the terminal to see its carrier. The steps read
  // `screen`; the results go to `out`.
  ScriptRunner(const Script& script, WatchedLine& line, bool direct_line, PageScreen screen,
               std::FILE* out);

  uint64_t next_wake_us(uint64_t now_us) const override;
  void after_wait(pc::Machine& machine, uint64_t now_us) override;
  void present(pc::Machine& machine, uint64_t now_us) override;

  // The program has ended with `status`; the steps not yet done are
  // reported. Returns the exit status: 0 when every step passed, else 1.
  int finish(pc::Machine& machine, int status);

 private:
  enum class Outcome : uint8_t { pending, passed, failed };
  enum class Phase : uint8_t { connecting, stepping, quitting, done };

  void run(pc::Machine& machine, uint64_t now_us);
  void begin_step(uint64_t now_us);
  Outcome poll_step(pc::Machine& machine, uint64_t now_us);
  Outcome poll_connecting(uint64_t now_us);
  Outcome poll_dial(pc::Machine& machine, uint64_t now_us);
  Outcome poll_hangup(pc::Machine& machine, uint64_t now_us);
  Outcome poll_wait(pc::Machine& machine, uint64_t now_us);
  Outcome poll_quiet(uint64_t now_us);
  Outcome expect_row(pc::Machine& machine);
  Outcome expect_screen(pc::Machine& machine);
  Outcome shot(pc::Machine& machine);
  // Presses the step's keys one at a time, each once the program has read
  // the one before; true once it has read them all.
  bool send_keys(pc::Machine& machine);
  // The screen as the TXT render writes it, made again only when it changed.
  const std::string& screen(pc::Machine& machine);
  Outcome fail(std::string message, FailureDetails details = {});
  void fail_rest(pc::Machine& machine, const std::string& message);

  const Script& script_;
  WatchedLine& line_;
  PageScreen page_screen_;
  TapReport report_;
  Phase phase_;
  size_t index_ = 0;
  bool step_begun_ = false;
  uint64_t deadline_us_ = 0;
  std::vector<pc::PcKey> keys_;
  size_t keys_pressed_ = 0;
  bool typing_ = false;     // keys pressed that the program has not all read
  bool connected_ = false;  // dial: the modem has said CONNECT
  bool quit_pressed_ = false;
  bool failed_ = false;
  std::string failure_message_;
  FailureDetails failure_details_;
  std::string screen_;
  std::optional<uint64_t> screen_changes_;
};

}  // namespace host
