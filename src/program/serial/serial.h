// Interrupt-driven driver for an 8250/16450 UART on COM1 to COM4.
#pragma once

#include <cstdint>

#include "program/platform.h"

struct RingBuffer {
  uint8_t* data = nullptr;
  uint16_t size = 0;
  uint16_t read_pos = 0;
  uint16_t write_pos = 0;
  // Tells a full ring from an empty one, since read_pos equals write_pos in both cases.
  uint16_t count = 0;
};

struct PortRecord {
  uint8_t vector;
  uint8_t irq_mask;
  uint8_t irq_unmask;
  uint8_t eoi_command;
  InterruptHandler isr_entry;
  InterruptHandler saved_vector;
  // 0 stands for divisor 1, because 115200 does not fit in 16 bits.
  uint16_t saved_speed;
  uint8_t saved_lcr;
  uint8_t saved_ier;
  uint8_t saved_mcr;
  uint8_t saved_pic_mask;
  uint8_t is_open;
  uint16_t lost;
  uint16_t overruns;
  uint16_t breaks;
  uint16_t framing_errors;
  uint16_t parity_errors;
  uint16_t data_port;
  uint16_t ier_port;
  uint16_t iir_port;
  uint16_t lcr_port;
  uint16_t mcr_port;
  uint16_t lsr_port;
  uint16_t msr_port;
  RingBuffer tx;
  RingBuffer rx;
};

// COM1 to COM4; port n is record n - 1.
extern PortRecord port_table[4];
// Set by com_open to the record the IRQ 3 routine serves. COM2 and COM4 share that line, so the
// one opened last holds it.
extern PortRecord* irq3_port;
extern PortRecord* irq4_port;

uint8_t com_open(uint8_t port, uint16_t speed, uint8_t parity, uint8_t data_bits, uint8_t stop_bits,
                 uint16_t tx_size, uint16_t rx_size);
void com_close(uint8_t port);
void com_set_dtr(uint8_t port, uint8_t on);
uint8_t com_carrier(uint8_t port);

void com_put(uint8_t port, uint8_t byte);
uint8_t com_rx_ready(uint8_t port);
// Returns 0 for an empty ring as well as for a received zero byte; ask com_rx_ready first to tell
// them apart.
uint8_t com_get(uint8_t port);
void com_unget(uint8_t port, uint8_t byte);

// The two entries of the interrupt service routine.
void com_isr_irq4();
void com_isr_irq3();
