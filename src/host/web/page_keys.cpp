/*
 * Translates one page message into keystrokes appended to the caller's list. The first character
 * picks the form, and the rest is read as text, a key name or a single character. Keys already in
 * the list are kept, so several messages can be gathered in turn.
 */
#include "host/web/page_keys.h"

#include <optional>

#include "host/terminal/keys/key_layout.h"
#include "host/terminal/keys/key_names.h"

namespace host {
namespace {

// The browser's names (KeyboardEvent.key) that are not the PC names a
// script writes; every other name is one of those.
struct BrowserName {
  std::string_view browser;
  std::string_view pc;
};
constexpr BrowserName kBrowserNames[] = {
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
};

std::optional<pc::PcKey> browser_key(std::string_view name) {
  for (const BrowserName& entry : kBrowserNames) {
    if (entry.browser == name) return named_key(entry.pc);
  }
  return named_key(name);
}

bool is_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters of valid UTF-8, each as its key.
void type_text(std::string_view text, bool pasted, std::vector<Keystroke>& keys) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // The lead byte gives the length and the top bits. For C3 A9 the length is 2, C3 & 1F is 3,
    // and 3 << 6 | 29 makes E9 (hex).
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
    if (const std::optional<pc::PcKey> key = browser_key(rest)) keys.push_back({*key});
  } else if (kind == 'a' && rest.size() == 1 && (is_letter(rest[0]) || is_digit(rest[0]))) {
    keys.push_back({alt_key(static_cast<uint8_t>(rest[0]))});
  } else if (kind == 'c' && rest.size() == 1 && is_letter(rest[0])) {
    // Ctrl keeps a letter's low five bits: 'c' is 0x63 and becomes 0x03.
    keys.push_back({ascii_key(static_cast<uint8_t>(rest[0] & 0x1F))});
  }
}

}  // namespace host
