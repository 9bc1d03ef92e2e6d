#include "host/web/page_keys.h"

#include <optional>

#include "host/terminal/keys/key_layout.h"

namespace host {
namespace {

struct NamedKey {
  std::string_view name;  // KeyboardEvent.key
  pc::PcKey key;
};
const NamedKey kNamedKeys[] = {
    {"Enter", ascii_key('\r')},
    {"Backspace", ascii_key('\b')},
    {"Tab", ascii_key('\t')},
    {"Escape", ascii_key(0x1B)},
    {"Delete", extended_key(scan::kDelete)},
    {"Insert", extended_key(scan::kInsert)},
    {"Home", extended_key(scan::kHome)},
    {"End", extended_key(scan::kEnd)},
    {"PageUp", extended_key(scan::kPageUp)},
    {"PageDown", extended_key(scan::kPageDown)},
    {"ArrowUp", extended_key(scan::kUp)},
    {"ArrowDown", extended_key(scan::kDown)},
    {"ArrowLeft", extended_key(scan::kLeft)},
    {"ArrowRight", extended_key(scan::kRight)},
    {"F1", extended_key(scan::kF1)},
    {"F2", extended_key(scan::kF1 + 1)},
    {"F3", extended_key(scan::kF1 + 2)},
    {"F4", extended_key(scan::kF1 + 3)},
    {"F5", extended_key(scan::kF1 + 4)},
    {"F6", extended_key(scan::kF1 + 5)},
    {"F7", extended_key(scan::kF1 + 6)},
    {"F8", extended_key(scan::kF1 + 7)},
    {"F9", extended_key(scan::kF1 + 8)},
    {"F10", extended_key(scan::kF10)},
    {"F11", extended_key(scan::kF11)},
    {"F12", extended_key(scan::kF12)},
};

std::optional<pc::PcKey> named_key(std::string_view name) {
  for (const NamedKey& entry : kNamedKeys) {
    if (entry.name == name) return entry.key;
  }
  return std::nullopt;
}

bool is_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters of valid UTF-8, each as its key.
void type_text(std::string_view text, bool pasted, std::vector<Keystroke>& keys) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      ch = ch << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    i += length;
    if (const std::optional<pc::PcKey> key = character_key(ch)) keys.push_back({*key, pasted});
  }
}

}  // namespace

void keys_from_page(std::string_view message, std::vector<Keystroke>& keys) {
  if (message.empty()) return;
  const char kind = message.front();
  const std::string_view rest = message.substr(1);
  if (kind == 't' || kind == 'p') {
    type_text(rest, kind == 'p', keys);
  } else if (kind == 'k') {
    if (const std::optional<pc::PcKey> key = named_key(rest)) keys.push_back({*key});
  } else if (kind == 'a' && rest.size() == 1 && (is_letter(rest[0]) || is_digit(rest[0]))) {
    keys.push_back({alt_key(static_cast<uint8_t>(rest[0]))});
  } else if (kind == 'c' && rest.size() == 1 && is_letter(rest[0])) {
    keys.push_back({ascii_key(static_cast<uint8_t>(rest[0] & 0x1F))});
  }
}

}  // namespace host
