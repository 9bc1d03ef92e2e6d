// One pass of the program's only loop, with the carrier watch.
#pragma once

#include <cstdint>

extern int16_t carrier_present;
extern int16_t carrier_loss_countdown;

void main_poll();

// Whether a received byte goes to the decoder: it is taken as a signed byte,
// so below 5 and, through the sign, every byte from 0x80 up is dropped.
inline bool main_decodes(uint8_t byte) {
  constexpr int16_t kFirstDecodedByte = 5;
  return static_cast<int8_t>(byte) >= kFirstDecodedByte;
}
