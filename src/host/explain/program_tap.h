// Watches the running program between two passes of its main loop, which
// takes at most one received byte a pass: each byte the decoder was given,
// with the decoder's records before and after it, and the bytes the program
// queued for the line meanwhile. It only reads the program's records.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "machine/machine.h"
#include "program/videotex/videotex.h"

namespace host {

// The decoder's records and the cursor, as they stood at one moment.
struct DecoderView {
  DecoderStateRecord decoder;
  PageWindowRecord window;
  uint8_t col = 0;
  uint8_t row = 0;
};

// One received byte as the main loop handed it on.
struct ReceivedStep {
  uint64_t offset;  // how many bytes were received before it
  uint8_t byte;     // as the program took it from its ring
  // The decoder gave the byte back: the main loop takes it again next, as
  // the step with the same offset that follows.
  bool given_back;
  DecoderView before;
  DecoderView after;
};

class ProgramTap {
 public:
  using Received = std::function<void(const ReceivedStep&)>;
  using Sent = std::function<void(std::span<const uint8_t>)>;

  // Looks at every pass of the program on `machine` from now on, until it
  // is destroyed.
  ProgramTap(pc::Machine& machine, Received received, Sent sent);
  ~ProgramTap();
  ProgramTap(const ProgramTap&) = delete;
  ProgramTap& operator=(const ProgramTap&) = delete;

  // Looks at the program now, as at the start of a pass: after its last
  // pass, so that the last byte is seen.
  void look();

 private:
  pc::Machine& machine_;
  Received received_;
  Sent sent_;
  bool started_ = false;
  DecoderView last_{};
  uint16_t rx_read_ = 0;
  uint16_t tx_write_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace host
