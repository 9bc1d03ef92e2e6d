// The real HostServices of a live session: the host's clock, a poll() loop
// over the user's terminal, every line, the signal pipe and the session's
// clients, the terminal's screen, keys, bell and text output. Without a
// terminal (headless) the clients alone see the screen and type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/lines/host_line.h"
#include "host/loop/poll_loop.h"
#include "host/render/status_mark.h"
#include "host/session_client.h"
#include "host/terminal/frame_pacer.h"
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

class SessionHost : public pc::HostServices {
 public:
  // Whether the session takes the user's terminal over.
  enum class Screen { terminal, headless };

  // `lines` are polled with the terminal; the caller keeps them alive.
  explicit SessionHost(std::vector<HostLine*> lines, Screen screen = Screen::terminal);

  // Shows the screen to `client` and takes its keys from now on; the caller
  // keeps it alive while the session runs.
  void add_client(SessionClient* client) { clients_.push_back(client); }

  uint64_t now_us() override;
  void wait_for_events(pc::Machine& machine, uint64_t deadline_us) override;
  void present(pc::Machine& machine) override;
  void print_line(std::string_view cp437_text) override;
  [[noreturn]] void exit_program(uint8_t status) override;
  void speaker(uint16_t hertz) override;

  // The terminal shows the page as it is, the connection mark left out.
  void leave_mark_out(const StatusMark* mark) { mark_left_out_ = mark; }

  using HostKeyHandler = Terminal::HostKeyHandler;
  void set_host_key_handler(HostKeyHandler handler) {
    terminal_.set_host_key_handler(std::move(handler));
  }
  // Messages stay up (a viewer's place): they cover as little as they can.
  void lasting_messages() { terminal_.lasting_messages(); }

 private:
  // Takes the terminal over the first time, then shows the screen.
  void show(pc::Machine& machine);
  void handle_signals();
  [[noreturn]] void end_by_signal(int signal);

  std::vector<HostLine*> lines_;
  std::vector<SessionClient*> clients_;
  const bool headless_;
  Terminal terminal_;
  // Headless, nothing is drawn, but held bytes still come in a frame at a time.
  FramePacer stream_pacer_{kStreamFrameUs};
  PollLoop loop_;
  uint16_t speaker_hertz_ = 0;
  const StatusMark* mark_left_out_ = nullptr;
};

}  // namespace host
