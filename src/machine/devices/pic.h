// The PC's 8259 interrupt controller (the master only): edge-triggered
// inputs, mask register at 21h, end-of-interrupt commands at 20h, fixed
// priorities with IRQ 0 highest.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace pc {

class Pic {
 public:
  static constexpr uint16_t command_port = 0x20;
  static constexpr uint16_t mask_port = 0x21;
  static constexpr uint8_t first_vector = 0x08;

  // The level of input `irq`; a rising edge requests an interrupt.
  void set_input(uint8_t irq, bool level);

  uint8_t read(uint16_t port) const;
  void write(uint16_t port, uint8_t value);

  // The processor's acknowledge: the highest-priority request that is
  // unmasked and above every interrupt in service moves to in-service.
  std::optional<uint8_t> acknowledge();
  bool has_deliverable() const { return deliverable().has_value(); }

 private:
  // The highest-priority input that is either requesting or in service;
  // nothing below a level in service is delivered.
  std::optional<uint8_t> deliverable() const {
    const uint8_t requests = irr_ & ~imr_;
    const uint8_t first =
        static_cast<uint8_t>(std::countr_zero(static_cast<uint8_t>(requests | isr_)));
    if (first >= 8 || (isr_ & (1u << first))) return std::nullopt;
    return first;
  }
  void end_of_interrupt(uint8_t irq);

  // As a PC BIOS leaves it: timer, keyboard and cascade enabled.
  uint8_t imr_ = 0xB8;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t levels_ = 0;
  bool read_isr_ = false;
};

// A wired OR of several device outputs onto one 8259 input (COM1 and COM3
// share IRQ 4, COM2 and COM4 IRQ 3).
class IrqLine {
 public:
  IrqLine(Pic& pic, uint8_t irq) : pic_(pic), irq_(irq) {}
  void set(uint8_t source, bool level);

 private:
  Pic& pic_;
  uint8_t irq_;
  uint8_t sources_ = 0;
};

}  // namespace pc
