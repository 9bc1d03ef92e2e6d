/*
 * Models the 8259's request, in-service and mask registers: a rising input sets a request,
 * acknowledge moves it into service, and an end-of-interrupt command clears it from there.
 */
#include "machine/devices/pic.h"

#include <bit>

namespace pc {

namespace {

constexpr uint8_t bit(uint8_t irq) { return static_cast<uint8_t>(1u << irq); }

// OCW2 commands (bits 3 and 4 clear) and OCW3 (bit 3 set, bit 4 clear).
constexpr uint8_t command_kind_mask = 0x18;
constexpr uint8_t ocw2 = 0x00;
constexpr uint8_t ocw3 = 0x08;
constexpr uint8_t ocw2_action_mask = 0xE0;
constexpr uint8_t non_specific_eoi = 0x20;
constexpr uint8_t specific_eoi = 0x60;
constexpr uint8_t ocw3_read_register = 0x02;
constexpr uint8_t ocw3_read_isr = 0x01;

}  // namespace

void Pic::set_input(uint8_t irq, bool level) {
  const uint8_t mask = bit(irq);
  // A request is latched only when the line rises: a line held high asks once, and dropping it
  // does not withdraw a request already latched.
  if (level && !(levels_ & mask)) irr_ |= mask;
  levels_ = level ? (levels_ | mask) : (levels_ & ~mask);
}

uint8_t Pic::read(uint16_t port) const {
  if (port == mask_port) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic::write(uint16_t port, uint8_t value) {
  if (port == mask_port) {
    imr_ = value;
    return;
  }
  const uint8_t kind = value & command_kind_mask;
  if (kind == ocw2) {
    const uint8_t action = value & ocw2_action_mask;
    // The lowest set bit has the highest priority: with IRQ 1 and IRQ 4 in service (0x12), this
    // ends 1 and leaves 4.
    if (action == non_specific_eoi) {
      // Ends the highest-priority level in service.
      if (isr_) end_of_interrupt(static_cast<uint8_t>(std::countr_zero(isr_)));
    } else if (action == specific_eoi) {
      // The low three bits name the level: 0x64 ends IRQ 4.
      end_of_interrupt(value & 0x07);
    }
  } else if (kind == ocw3 && (value & ocw3_read_register)) {
    read_isr_ = value & ocw3_read_isr;
  }
}

void Pic::end_of_interrupt(uint8_t irq) { isr_ &= ~bit(irq); }

std::optional<uint8_t> Pic::acknowledge() {
  const std::optional<uint8_t> irq = deliverable();
  if (irq) {
    irr_ &= ~bit(*irq);
    isr_ |= bit(*irq);
  }
  return irq;
}

void IrqLine::set(uint8_t source, bool level) {
  // One bit per source, so the line drops only when the last source lets go; a second source
  // joining a line already high makes no new edge.
  sources_ = level ? (sources_ | bit(source)) : (sources_ & ~bit(source));
  pic_.set_input(irq_, sources_ != 0);
}

}  // namespace pc
