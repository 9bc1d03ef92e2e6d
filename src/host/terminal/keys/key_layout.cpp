#include "host/terminal/keys/key_layout.h"

#include <array>
#include <string_view>

#include "host/terminal/cp437.h"

namespace host {
namespace {

struct KeyPosition {
  uint8_t scan = 0;
  bool shift = false;
};

// Rows of the US layout: the characters of consecutive keys from `first_scan`.
struct LayoutRow {
  uint8_t first_scan;
  std::string_view plain;
  std::string_view shifted;
};
constexpr LayoutRow kLayoutRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

constexpr std::array<KeyPosition, 128> make_printable_keys() {
  std::array<KeyPosition, 128> keys{};
  for (const LayoutRow& row : kLayoutRows) {
    for (size_t i = 0; i < row.plain.size(); ++i) {
      const auto scan = static_cast<uint8_t>(row.first_scan + i);
      keys[static_cast<uint8_t>(row.shifted[i])] = {scan, true};
      keys[static_cast<uint8_t>(row.plain[i])] = {scan, false};
    }
  }
  return keys;
}
constexpr std::array<KeyPosition, 128> kPrintableKeys = make_printable_keys();

// Control codes that come from keys of their own rather than Ctrl + a key.
struct ControlKey {
  uint8_t code;
  pc::PcKey key;
};
constexpr ControlKey kControlKeys[] = {
    {0x00, {.scan = scan::kTwo, .ascii = 0x00, .ctrl = true}},  // Ctrl-@ is Ctrl-2 on a PC
    {0x08, {.scan = scan::kBackspace, .ascii = 0x08}},
    {0x09, {.scan = scan::kTab, .ascii = 0x09}},
    {0x0D, {.scan = scan::kEnter, .ascii = 0x0D}},
    {0x1B, {.scan = scan::kEscape, .ascii = 0x1B}},
    {0x1E, {.scan = 0x07, .ascii = 0x1E, .ctrl = true}},  // Ctrl-^ is Ctrl-6
    {0x1F, {.scan = 0x0C, .ascii = 0x1F, .ctrl = true}},  // Ctrl-_ is Ctrl-minus
    {0x7F, {.scan = scan::kBackspace, .ascii = 0x08}},    // the terminal's Backspace
};

}  // namespace

pc::PcKey ascii_key(uint8_t byte) {
  for (const ControlKey& control : kControlKeys) {
    if (control.code == byte) return control.key;
  }
  if (byte < 0x20) {
    // Ctrl + the key of the character 0x40 above: Ctrl-C is 0x03 on the C key.
    const KeyPosition position = kPrintableKeys[(byte + 0x40) | 0x20];
    return {.scan = position.scan, .ascii = byte, .ctrl = true};
  }
  const KeyPosition position = kPrintableKeys[byte & 0x7F];
  return {.scan = position.scan, .ascii = byte, .shift = position.shift};
}

std::optional<pc::PcKey> character_key(char32_t ch) {
  if (ch < 0x80) return ascii_key(static_cast<uint8_t>(ch));
  if (const std::optional<uint8_t> code = cp437_from_unicode(ch)) return pc::PcKey{.ascii = *code};
  return std::nullopt;
}

pc::PcKey alt_key(uint8_t byte) {
  pc::PcKey key = ascii_key(byte);
  key.ascii = 0;
  key.alt = true;
  return key;
}

}  // namespace host
