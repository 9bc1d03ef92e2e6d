/*
 * Delivers interrupts as plain calls: each request the 8259 hands over runs its vector's handler
 * with the interrupt flag clear.
 */
#include "machine/devices/cpu.h"

namespace pc {

namespace {

// The flags image that an interrupt pushes and its return pops.
class SavedFlag {
 public:
  explicit SavedFlag(Cpu& cpu) : cpu_(cpu), saved_(cpu.interrupts_enabled()) {
    cpu.set_interrupt_flag(false);
  }
  ~SavedFlag() { cpu_.set_interrupt_flag(saved_); }
  SavedFlag(const SavedFlag&) = delete;
  SavedFlag& operator=(const SavedFlag&) = delete;

 private:
  Cpu& cpu_;
  bool saved_;
};

}  // namespace

void Cpu::run_as_interrupt(InterruptHandler handler) {
  SavedFlag flag(*this);
  if (handler) handler();
}

void Cpu::deliver() {
  // The flag is back on after each handler, so one call goes on until the 8259 has nothing more to
  // offer.
  while (interrupt_flag_) {
    const std::optional<uint8_t> irq = pic_.acknowledge();
    if (!irq) return;
    run_as_interrupt(vectors_[Pic::first_vector + *irq]);
  }
}

}  // namespace pc
