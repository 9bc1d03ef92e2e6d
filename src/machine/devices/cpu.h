// The processor as the program sees it: the interrupt flag, the 256
// interrupt vectors, and the delivery of the 8259's requests.
#pragma once

#include <array>
#include <cstdint>

#include "machine/devices/pic.h"
#include "program/platform.h"

namespace pc {

class Cpu {
 public:
  explicit Cpu(Pic& pic) : pic_(pic) {}

  bool interrupts_enabled() const { return interrupt_flag_; }
  void set_interrupt_flag(bool on) { interrupt_flag_ = on; }

  InterruptHandler vector(uint8_t n) const { return vectors_[n]; }
  void set_vector(uint8_t n, InterruptHandler handler) { vectors_[n] = handler; }

  // Takes every interrupt the 8259 offers while the flag is set. Inline: the
  // machine asks at every service point and port write, mostly for nothing.
  void deliver_pending() {
    if (interrupt_flag_ && pic_.has_deliverable()) deliver();
  }
  // Interrupt entry and return around `handler`: the flag is clear while it
  // runs and restored afterwards, also when the handler unwinds.
  void run_as_interrupt(InterruptHandler handler);

 private:
  void deliver();
  Pic& pic_;
  bool interrupt_flag_ = true;  // DOS starts a program with interrupts on
  std::array<InterruptHandler, 256> vectors_{};
};

}  // namespace pc
