// The interrupt service routine: moves bytes between the UART and the rings
// and counts line errors. Entered with interrupts disabled; stays so.
#include "program/serial/driver.h"
#include "program/serial/serial.h"

using namespace serial;

namespace {

// IIR values, compared as whole bytes.
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirTxEmpty = 0x02;
constexpr uint8_t kIirRxData = 0x04;
constexpr uint8_t kIirLineStatus = 0x06;

// Reading RBR takes the byte out of the UART even when the ring has no room.
void receive_step(PortRecord& record) {
  const uint8_t byte = port_in8(record.data_port);
  RingBuffer& rx = record.rx;
  if (rx.count >= rx.size) {
    ++record.lost;
    return;
  }
  rx.data[rx.write_pos] = byte;
  ++rx.count;
  rx.write_pos = ring_next(rx, rx.write_pos);
}

void transmit_step(PortRecord& record) {
  RingBuffer& tx = record.tx;
  if (tx.count == 0) {
    port_out8(record.ier_port, kIerIdle);
    return;
  }
  port_out8(record.data_port, tx.data[tx.read_pos]);
  tx.read_pos = ring_next(tx, tx.read_pos);
  --tx.count;
}

void count_line_errors(PortRecord& record, uint8_t lsr) {
  if (lsr & kLsrOverrun) ++record.overruns;
  if (lsr & kLsrParityError) ++record.parity_errors;
  if (lsr & kLsrFramingError) ++record.framing_errors;
  if (lsr & kLsrBreak) ++record.breaks;
}

bool lsr_has(const PortRecord& record, uint8_t bit) {
  return (port_in8(record.lsr_port) & bit) != 0;
}

// Serves whatever the UART has received, and feeds it while the transmitter
// interrupt is on, until it has neither.
void drain(PortRecord& record) {
  for (;;) {
    if (lsr_has(record, kLsrDataReady)) {
      receive_step(record);
    } else if ((port_in8(record.ier_port) & kIerTxEmpty) != 0 && lsr_has(record, kLsrTxEmpty)) {
      transmit_step(record);
    } else {
      return;
    }
  }
}

// Serves one interrupt that IIR reports; false for a value that names none
// of the four, which is left alone.
bool serve_reported(PortRecord& record, uint8_t iir) {
  switch (iir) {
    case kIirRxData:
      if (lsr_has(record, kLsrDataReady)) receive_step(record);
      return true;
    case kIirModemStatus:
      // Reading MSR clears the interrupt; com_carrier reads the line itself.
      port_in8(record.msr_port);
      [[fallthrough]];
    case kIirTxEmpty:
      if (lsr_has(record, kLsrTxEmpty)) transmit_step(record);
      return true;
    case kIirLineStatus:
      count_line_errors(record, port_in8(record.lsr_port));
      return true;
    default:  // nothing pending
      return false;
  }
}

void service(PortRecord& record) {
  // Acknowledged first, so the next interrupt of the line can come as soon as
  // this one returns.
  port_out8(kPicCommandPort, record.eoi_command);
  // The 8259 only sees the UART's line rise. Leaving while a second cause is
  // still pending (a carrier change beside a received byte) would keep the
  // line high and the port deaf for good, so IIR is asked again after each
  // drain until it reports nothing.
  while (serve_reported(record, port_in8(record.iir_port))) drain(record);
}

}  // namespace

void com_isr_irq4() { service(*irq4_port); }
void com_isr_irq3() { service(*irq3_port); }
