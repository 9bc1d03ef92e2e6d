// What the emulated PC needs from whatever runs it: time, a way to wait for
// outside events, and the few services that leave the machine (text output,
// program end, the speaker, showing the screen). The host front end provides
// a real one; the test rig a virtual one.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

class Machine;

class HostServices {
 public:
  virtual ~HostServices() = default;

  // Monotonic time in microseconds.
  virtual uint64_t now_us() = 0;
  // Blocks until `deadline_us` or until an outside event (a key, a line byte,
  // a line state change) may have arrived, whichever comes first; it may
  // return early. Keys found meanwhile go to machine.press_key().
  virtual void wait_for_events(Machine& machine, uint64_t deadline_us) = 0;
  // The screen may have changed: show it.
  virtual void present(Machine& machine) = 0;
  // Code page 437 text and a newline on standard output.
  virtual void print_line(std::string_view cp437_text) = 0;
  [[noreturn]] virtual void exit_program(uint8_t status) = 0;
  // The speaker: a tone of `hertz`, 0 for silence.
  virtual void speaker(uint16_t hertz) = 0;
};

}  // namespace pc
