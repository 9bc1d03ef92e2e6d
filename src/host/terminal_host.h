// The real HostServices: the host's clock, a poll() loop over the user's
// terminal, every line and the signal pipe, the terminal's screen, keys,
// bell and text output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/lines/host_line.h"
#include "host/loop/poll_loop.h"
#include "host/terminal/terminal.h"
#include "machine/host_services.h"

namespace host {

// How the program ends: thrown by the host out of the program, caught by
// run(), which alone turns it into the exit status. `message` is for
// standard error (empty when the program ended on its own).
struct ProgramEnd {
  int status;
  std::string message;
  // The signal that ended it, or 0: the process ends by it once the lines
  // are closed, so the parent sees why.
  int signal = 0;
};

class TerminalHost : public pc::HostServices {
 public:
  // `lines` are polled with the terminal; the caller keeps them alive.
  explicit TerminalHost(std::vector<HostLine*> lines);

  uint64_t now_us() override;
  void wait_for_events(pc::Machine& machine, uint64_t deadline_us) override;
  void present(pc::Machine& machine) override;
  void print_line(std::string_view cp437_text) override;
  [[noreturn]] void exit_program(uint8_t status) override;
  void speaker(uint16_t hertz) override;

  using HostKeyHandler = Terminal::HostKeyHandler;
  void set_host_key_handler(HostKeyHandler handler) {
    terminal_.set_host_key_handler(std::move(handler));
  }

 private:
  // Takes the terminal over the first time, then shows the screen.
  void show(pc::Machine& machine);
  void handle_signals();
  [[noreturn]] void end_by_signal(int signal);

  std::vector<HostLine*> lines_;
  Terminal terminal_;
  PollLoop loop_;
  uint16_t speaker_hertz_ = 0;
};

}  // namespace host
