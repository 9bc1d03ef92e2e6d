// The real HostServices: the host's clock, a poll() loop over the user's
// terminal, every line and the signal pipe, the display and text output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/lines/host_line.h"
#include "host/loop/poll_loop.h"
#include "host/terminal/draw/display.h"
#include "host/terminal/frame_pacer.h"
#include "host/terminal/keys/key_decoder.h"
#include "host/terminal/keys/key_queue.h"
#include "machine/host_services.h"

namespace host {

// How the current locale's terminal sends characters beyond ASCII.
InputCharset input_charset_from_locale();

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

  // Sees every key before the machine does; a key it returns true for is
  // the host's own (F12) and never reaches the program.
  using HostKeyHandler = std::function<bool(const pc::PcKey&, pc::Machine&)>;
  void set_host_key_handler(HostKeyHandler handler) { host_key_ = std::move(handler); }

 private:
  // Draws the screen if it changed, at most once per frame time; a change
  // that must wait for its frame is drawn by the wake-up at its time.
  void show(pc::Machine& machine);
  void read_keys();
  // Keys the host-key handler takes leave the decoded keys at once.
  void take_host_keys(pc::Machine& machine);
  void queue_keys();
  void handle_signals();
  [[noreturn]] void end_by_signal(int signal);

  std::vector<HostLine*> lines_;
  Display display_;
  KeyDecoder decoder_;
  PollLoop loop_;
  std::vector<Keystroke> decoded_;  // scratch: the keys of one read
  KeyQueue key_queue_;
  uint16_t speaker_hertz_ = 0;
  FramePacer pacer_;
  HostKeyHandler host_key_;
};

}  // namespace host
