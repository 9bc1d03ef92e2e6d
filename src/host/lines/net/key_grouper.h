// The Minitel's keyboard sends some keys as several bytes: SEP and a code,
// SS2 with an accent and a letter, and a PRO1 answer from SOH to EOT. The
// UART sends them a character time apart; a network far end should get each
// key in one piece (one WebSocket frame, one TCP write), as services that
// read a key per read expect. Pure: the time is given.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

class KeyGrouper {
 public:
  KeyGrouper();
  // The UART's next byte at `now_us`: the key it completes (a plain byte is
  // one on its own), or nothing while its key has more bytes to come.
  std::vector<uint8_t> add(uint8_t byte, uint64_t now_us);
  // When the bytes held go out on their own, the rest of their key not
  // having come within a few character times; UINT64_MAX when none is held.
  uint64_t deadline_us() const;
  // The bytes held, once their deadline has passed at `now_us`.
  std::vector<uint8_t> take_due(uint64_t now_us);
  // The line's speed in bit/s (0: not set, taken as 1200).
  void set_speed(uint32_t baud);

 private:
  std::vector<uint8_t> held_;
  uint64_t deadline_us_ = 0;
  uint64_t hold_us_;
};

}  // namespace host
