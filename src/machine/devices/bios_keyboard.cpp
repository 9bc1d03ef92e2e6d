/*
 * Turns scan codes into shift flags and a ring of key words: take_code tracks the modifiers and
 * stores other presses at the tail, and take_key removes them from the head.
 */
#include "machine/devices/bios_keyboard.h"

namespace pc {

namespace {

struct Modifier {
  uint8_t make;
  uint8_t flag;
};
constexpr Modifier modifiers[] = {
    {0x36, BiosKeyboard::right_shift},
    {0x2A, BiosKeyboard::left_shift},
    {0x1D, BiosKeyboard::ctrl},
    {0x38, BiosKeyboard::alt},
};
constexpr uint8_t break_bit = 0x80;
constexpr uint8_t scroll_lock = 0x46;  // with Ctrl held: the Break key

}  // namespace

bool BiosKeyboard::take_code(uint8_t code, uint16_t key_word) {
  for (const Modifier& m : modifiers) {
    if (code == m.make) shift_flags_ |= m.flag;
    if (code == (m.make | break_bit)) shift_flags_ &= ~m.flag;
    // A modifier's press or release ends here, so it is never stored, whatever word came with it.
    if ((code & ~break_bit) == m.make) return false;
  }
  if (code == scroll_lock && (shift_flags_ & ctrl)) return true;
  if (key_word) store(key_word);  // only a key press carries one
  return false;
}

void BiosKeyboard::store(uint16_t key_word) {
  const uint8_t next = (tail_ + 1) % slots;
  // With head 0 and tail 15, next wraps to 0: filling that last slot would make the full buffer
  // look empty.
  if (next == head_) return;  // full: the key is dropped
  buffer_[tail_] = key_word;
  tail_ = next;
}

std::optional<uint16_t> BiosKeyboard::take_key() {
  if (!has_key()) return std::nullopt;
  const uint16_t word = buffer_[head_];
  head_ = (head_ + 1) % slots;
  return word;
}

}  // namespace pc
