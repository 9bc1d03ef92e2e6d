// What the driver's files share: the UART's register bits, the 8259's ports,
// record lookup and ring position arithmetic.
#pragma once

#include <cstdint>

#include "program/serial/serial.h"

namespace serial {

constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicMaskPort = 0x21;

constexpr uint8_t kLcrDlab = 0x80;

// IER: received data, line status and modem status on; the transmitter-empty
// interrupt (ETBEI) only while bytes are queued.
constexpr uint8_t kIerTxEmpty = 0x02;
constexpr uint8_t kIerIdle = 0x0D;
constexpr uint8_t kIerSending = 0x0F;

constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrParityError = 0x04;
constexpr uint8_t kLsrFramingError = 0x08;
constexpr uint8_t kLsrBreak = 0x10;
constexpr uint8_t kLsrTxEmpty = 0x20;

constexpr uint8_t kMsrCarrier = 0x80;

inline bool valid_port(uint8_t port) { return port >= 1 && port <= 4; }

// The record of an open port, or null for a closed port or a number outside
// 1 to 4 (so a bad number can never index past the table).
inline PortRecord* open_port(uint8_t port) {
  if (!valid_port(port) || !port_table[port - 1].is_open) return nullptr;
  return &port_table[port - 1];
}

// The position after `pos`, wrapping from size - 1 to 0 by a comparison.
inline uint16_t ring_next(const RingBuffer& ring, uint16_t pos) {
  return pos + 1 >= ring.size ? 0 : static_cast<uint16_t>(pos + 1);
}

}  // namespace serial
