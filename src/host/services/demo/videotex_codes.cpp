#include "host/services/demo/videotex_codes.h"

#include <iterator>

namespace demo {
namespace {

constexpr std::string_view kColourNames[] = {"black", "red",     "green", "yellow",
                                             "blue",  "magenta", "cyan",  "white"};

struct G2Char {
  char32_t c;
  const char* bytes;  // after SS2
};

// Only what the terminal draws as the character itself: it combines grave
// 0x41, acute 0x42, circumflex 0x43 and diaeresis 0x48 with a vowel, but
// shows a cedilla's c plain and ¼ ¾ as other signs, so a page cannot promise
// ç, ¼ or ¾. Signs: one G2 code.
constexpr G2Char kG2Chars[] = {
    {U'à',
     "\x41"
     "a"},
    {U'â',
     "\x43"
     "a"},
    {U'ä',
     "\x48"
     "a"},
    {U'é',
     "\x42"
     "e"},
    {U'è',
     "\x41"
     "e"},
    {U'ê',
     "\x43"
     "e"},
    {U'ë',
     "\x48"
     "e"},
    {U'î',
     "\x43"
     "i"},
    {U'ï',
     "\x48"
     "i"},
    {U'ô',
     "\x43"
     "o"},
    {U'ö',
     "\x48"
     "o"},
    {U'ù',
     "\x41"
     "u"},
    {U'û',
     "\x43"
     "u"},
    {U'ü',
     "\x48"
     "u"},
    {U'£', "\x23"},
    {U'°', "\x30"},
    {U'±', "\x31"},
    {U'÷', "\x38"},
    {U'½', "\x3D"},
    {U'←', "\x2C"},
    {U'↑', "\x2D"},
    {U'→', "\x2E"},
    {U'↓', "\x2F"},
};

}  // namespace

std::optional<uint8_t> colour_number(std::string_view name) {
  for (uint8_t i = 0; i < std::size(kColourNames); ++i) {
    if (kColourNames[i] == name) return i;
  }
  return std::nullopt;
}

std::string position(uint8_t row, uint8_t col) {
  return {code::kUs, static_cast<char>(0x40 + row), static_cast<char>(0x40 + col)};
}

std::string repeat(uint8_t count) { return {code::kRepeat, static_cast<char>(0x40 + count)}; }

std::optional<std::string> encode_char(char32_t c) {
  // The terminal draws ` { | } ~ as the line pieces of the videotex set.
  if (c >= 0x20 && c < 0x7F &&
      std::string_view("`{|}~").find(static_cast<char>(c)) == std::string_view::npos) {
    return std::string(1, static_cast<char>(c));
  }
  for (const G2Char& g2 : kG2Chars) {
    if (g2.c == c) return code::kSs2 + std::string(g2.bytes);
  }
  return std::nullopt;
}

std::string encode_text(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (std::optional<std::string> bytes = encode_char(next_utf8(text, i))) out += *bytes;
  }
  return out;
}

char32_t next_utf8(std::string_view text, size_t& i) {
  constexpr char32_t kBad = 0xFFFD;
  auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
  uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || i + extra > text.size()) return kBad;
  char32_t c = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if ((byte(i) & 0xC0) != 0x80) return kBad;
    c = (c << 6) | (byte(i++) & 0x3F);
  }
  return c;
}

}  // namespace demo
