// The main program's side of the rings: queueing bytes to send, taking and
// giving back received bytes. The interrupt routine is the other side.
#include "program/serial/driver.h"
#include "program/serial/serial.h"

using namespace serial;

void com_put(uint8_t port, uint8_t byte) {
  PortRecord* record = open_port(port);
  if (record == nullptr) return;
  RingBuffer& tx = record->tx;
  // The keyboard interrupt may queue a byte while the main program is here:
  // the whole check-store-advance-count is one masked window.
  cpu_disable_interrupts();
  if (tx.count >= tx.size) {
    ++record->lost;
    cpu_enable_interrupts();
    return;
  }
  tx.data[tx.write_pos] = byte;
  tx.write_pos = ring_next(tx, tx.write_pos);
  ++tx.count;
  cpu_enable_interrupts();
  // After the count is raised, so the byte cannot be left queued with the
  // transmitter interrupt off; THR is empty, so the UART interrupts at once.
  if ((port_in8(record->ier_port) & kIerTxEmpty) == 0) port_out8(record->ier_port, kIerSending);
}

uint8_t com_rx_ready(uint8_t port) {
  const PortRecord* record = open_port(port);
  return record != nullptr && record->rx.count != 0 ? 1 : 0;
}

uint8_t com_get(uint8_t port) {
  PortRecord* record = open_port(port);
  if (record == nullptr || record->rx.count == 0) return 0;
  RingBuffer& rx = record->rx;
  const uint8_t byte = rx.data[rx.read_pos];
  rx.read_pos = ring_next(rx, rx.read_pos);
  cpu_disable_interrupts();
  --rx.count;
  cpu_enable_interrupts();
  return byte;
}

void com_unget(uint8_t port, uint8_t byte) {
  PortRecord* record = open_port(port);
  if (record == nullptr) return;
  RingBuffer& rx = record->rx;
  cpu_disable_interrupts();
  // On a full ring the newest received byte gives way; the pushed-back byte
  // is still the next one read.
  if (rx.count >= rx.size) {
    ++record->lost;
  } else {
    ++rx.count;
  }
  rx.read_pos = rx.read_pos == 0 ? static_cast<uint16_t>(rx.size - 1)
                                 : static_cast<uint16_t>(rx.read_pos - 1);
  rx.data[rx.read_pos] = byte;
  cpu_enable_interrupts();
}
