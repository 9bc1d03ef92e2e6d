/*
 * Turns UTF-8 into printable ASCII of limited length. to_printable_ascii() takes one code point at
 * a time from the front with decode(), has spelling() choose the replacement, and appends that
 * whole or stops. Malformed input costs one '?' for each byte given up, after which decoding
 * resumes at the next byte.
 */
#include "host/lines/modem/ascii_text.h"

#include <cstdint>
#include <iterator>
#include <optional>

namespace host {
namespace {

// U+00A0 to U+00FF, in order.
constexpr std::string_view kLatin1[] = {
    " ", "!",  "c", "GBP", "?", "JPY", "|",  "?", "\"", "(C)", "a", "<<", "!",   "-",   "(R)", "-",
    "o", "+-", "2", "3",   "'", "u",   "?",  ".", ",",  "1",   "o", ">>", "1/4", "1/2", "3/4", "?",
    "A", "A",  "A", "A",   "A", "A",   "AE", "C", "E",  "E",   "E", "E",  "I",   "I",   "I",   "I",
    "D", "N",  "O", "O",   "O", "O",   "O",  "x", "O",  "U",   "U", "U",  "U",   "Y",   "TH",  "ss",
    "a", "a",  "a", "a",   "a", "a",   "ae", "c", "e",  "e",   "e", "e",  "i",   "i",   "i",   "i",
    "d", "n",  "o", "o",   "o", "o",   "o",  "/", "o",  "u",   "u", "u",  "u",   "y",   "th",  "y",
};
// spelling() indexes with code - 0xA0, which reaches 0x5F for U+00FF, so the table needs exactly
// 0x60 entries.
static_assert(std::size(kLatin1) == 0x60);

struct Spelling {
  char32_t code;
  std::string_view ascii;
};

// What French text holds beyond Latin-1.
constexpr Spelling kOthers[] = {
    {U'\u0152', "OE"},  {U'\u0153', "oe"}, {U'\u0178', "Y"},  {U'\u2013', "-"},
    {U'\u2014', "-"},   {U'\u2018', "'"},  {U'\u2019', "'"},  {U'\u201A', ","},
    {U'\u201C', "\""},  {U'\u201D', "\""}, {U'\u201E', "\""}, {U'\u2022', "*"},
    {U'\u2026', "..."}, {U'\u2039', "<"},  {U'\u203A', ">"},  {U'\u20AC', "EUR"},
};

// How long the UTF-8 sequence `lead` begins is; 0 for no lead byte.
size_t sequence_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;  // a continuation, or an overlong lead
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF5 ? 4 : 0;
}

// The code point of the well-formed UTF-8 sequence `text` begins with, and
// its length; nullopt when there is none.
std::optional<char32_t> decode(std::string_view text, size_t& length) {
  // Reads text[0], so the caller must not pass an empty view.
  length = sequence_length(static_cast<uint8_t>(text[0]));
  if (length == 0 || length > text.size()) return std::nullopt;
  const auto lead = static_cast<uint8_t>(text[0]);
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. For C3 A9, C3 gives 3, and 3 << 6 | 0x29 is 0xE9, an e with an acute accent.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = code << 6 | (next & 0x3F);
  }
  // Indexed by length, the smallest code that needs that many bytes. E0 80 AF works out as 0x2F,
  // below 0x800, and is refused as overlong.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return code;
}

std::string_view spelling(char32_t code) {
  // Empty means "copy the byte as it is"; no table entry is empty, so the two cannot be confused.
  if (code >= 0x20 && code < 0x7F) return {};  // itself
  if (code >= 0xA0 && code <= 0xFF) return kLatin1[code - 0xA0];
  for (const Spelling& other : kOthers) {
    if (other.code == code) return other.ascii;
  }
  return "?";
}

}  // namespace

std::string to_printable_ascii(std::string_view utf8, size_t max_chars) {
  std::string ascii;
  while (!utf8.empty()) {
    size_t length = 0;
    const std::optional<char32_t> code = decode(utf8, length);
    // decode() may have left 0 or the full sequence length. Zero would loop for ever, and a longer
    // step would swallow good bytes after the bad one.
    if (!code) length = 1;
    std::string_view out = code ? spelling(*code) : "?";
    if (out.empty()) out = utf8.substr(0, 1);
    // A spelling is never cut in half: with room for 5, "abcd" and a euro sign give "abcd", since
    // 4 + 3 is too many. Nothing after it is tried, even if it would fit.
    if (ascii.size() + out.size() > max_chars) break;
    ascii += out;
    utf8.remove_prefix(length);
  }
  return ascii;
}

}  // namespace host
