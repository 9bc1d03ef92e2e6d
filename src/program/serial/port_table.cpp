// The four COM ports at their standard addresses and IRQ lines.
#include "program/serial/serial.h"

namespace {

// A closed port: its hardware constants, everything else zero until com_open.
constexpr PortRecord closed_port(uint16_t base, uint8_t vector, uint8_t irq_mask,
                                 uint8_t eoi_command, InterruptHandler isr_entry) {
  return PortRecord{.vector = vector,
                    .irq_mask = irq_mask,
                    .irq_unmask = static_cast<uint8_t>(~irq_mask),
                    .eoi_command = eoi_command,
                    .isr_entry = isr_entry,
                    .saved_vector = nullptr,
                    .saved_speed = 0,
                    .saved_lcr = 0,
                    .saved_ier = 0,
                    .saved_mcr = 0,
                    .saved_pic_mask = 0,
                    .is_open = 0,
                    .lost = 0,
                    .overruns = 0,
                    .breaks = 0,
                    .framing_errors = 0,
                    .parity_errors = 0,
                    .data_port = base,
                    .ier_port = static_cast<uint16_t>(base + 1),
                    .iir_port = static_cast<uint16_t>(base + 2),
                    .lcr_port = static_cast<uint16_t>(base + 3),
                    .mcr_port = static_cast<uint16_t>(base + 4),
                    .lsr_port = static_cast<uint16_t>(base + 5),
                    .msr_port = static_cast<uint16_t>(base + 6),
                    .tx = {},
                    .rx = {}};
}

}  // namespace

// IRQ 4 ends with the non-specific EOI 20h, IRQ 3 with the specific EOI 63h.
constinit PortRecord port_table[4] = {
    closed_port(0x3F8, 0x0C, 0x10, 0x20, com_isr_irq4),  // COM1, IRQ 4
    closed_port(0x2F8, 0x0B, 0x08, 0x63, com_isr_irq3),  // COM2, IRQ 3
    closed_port(0x3E8, 0x0C, 0x10, 0x20, com_isr_irq4),  // COM3, IRQ 4
    closed_port(0x2E8, 0x0B, 0x08, 0x63, com_isr_irq3),  // COM4, IRQ 3
};

constinit PortRecord* irq3_port = nullptr;
constinit PortRecord* irq4_port = nullptr;
