// The keys of a US PC keyboard: which key, with or without Shift, types each
// character, and the keys the user's terminal reports as escape sequences.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/machine.h"

namespace host {

// PC scan codes (set 1 make codes) of the keys the terminal names.
namespace scan {
inline constexpr uint8_t kEscape = 0x01;
inline constexpr uint8_t kTwo = 0x03;
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kF1 = 0x3B;
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kF11 = 0x57;
inline constexpr uint8_t kF12 = 0x58;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPageUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPageDown = 0x51;
inline constexpr uint8_t kInsert = 0x52;
inline constexpr uint8_t kDelete = 0x53;
}  // namespace scan

// The key a byte below 0x80 stands for when typed on its own: printable
// characters as the US layout types them, control codes as the Ctrl
// combinations (or Enter, Tab, Backspace) that give them. Not for ESC.
pc::PcKey ascii_key(uint8_t byte);

// The same key held with Alt: the BIOS gives no character for it.
pc::PcKey alt_key(uint8_t byte);

// The key that types `ch`: its key on the US layout, or for a character
// beyond the layout its code page 437 code with no key, as the BIOS gives a
// character typed with Alt and the keypad; none for a character that code
// page 437 has no printable code for.
std::optional<pc::PcKey> character_key(char32_t ch);

// A key with no character (function and cursor keys).
constexpr pc::PcKey extended_key(uint8_t scan_code) { return pc::PcKey{.scan = scan_code}; }

}  // namespace host
