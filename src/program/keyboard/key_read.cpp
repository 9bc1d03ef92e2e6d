// Keys from the BIOS as key codes.
#include "program/keyboard/keyboard.h"

int16_t kbd_read_key() {
  const uint16_t key = bios_wait_key();
  const uint8_t character = static_cast<uint8_t>(key & 0xFF);
  const uint8_t scan = static_cast<uint8_t>(key >> 8);
  return character != 0 ? character : static_cast<int16_t>(kScanCodeBase + scan);
}
