// The keyboard part of the PC BIOS: the INT 9 handler behind IRQ 1, the
// shift flags byte at 0040:0017 and the key buffer that INT 16h reads.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

class BiosKeyboard {
 public:
  // Shift flags bits.
  static constexpr uint8_t right_shift = 0x01;
  static constexpr uint8_t left_shift = 0x02;
  static constexpr uint8_t ctrl = 0x04;
  static constexpr uint8_t alt = 0x08;

  // What the INT 9 handler does with one code from port 60h and the word
  // that came with it; true when the code is Ctrl-Break.
  bool take_code(uint8_t code, uint16_t key_word);
  void store(uint16_t key_word);

  uint8_t shift_flags() const { return shift_flags_; }
  bool has_key() const { return head_ != tail_; }
  std::optional<uint16_t> take_key();

 private:
  // 16 words, one always free: the BIOS buffer holds 15 keys.
  static constexpr uint8_t slots = 16;
  uint16_t buffer_[slots] = {};
  uint8_t head_ = 0;
  uint8_t tail_ = 0;
  uint8_t shift_flags_ = 0;
};

// The machine's INT 9 handler (the one a hook chains to) and the BIOS's
// INT 1Bh, which does nothing.

}  // namespace pc
