/*
 * Decodes a string with iconv and accepts it only when all of it is well-formed and no code point
 * is a control character; an empty string passes.
 */
#include "support/terminal_text.h"

#include <iconv.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace terminal_text {
namespace {

// The code points of `text`, or nullopt when it is not well-formed UTF-8.
std::optional<std::u32string> decode(const std::string& text) {
  static const iconv_t decoder = iconv_open("UTF-32LE", "UTF-8");
  // The converter is shared by all calls; this puts it back in its initial state after a call that
  // failed midway.
  iconv(decoder, nullptr, nullptr, nullptr, nullptr);
  // One input byte gives at most one code point of four bytes, so the output always fits.
  std::vector<char> out(text.size() * 4 + 4);
  char* in_ptr = const_cast<char*>(text.data());
  char* out_ptr = out.data();
  size_t in_left = text.size();
  size_t out_left = out.size();
  if (iconv(decoder, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) {
    return std::nullopt;
  }
  std::u32string decoded;
  for (const char* at = out.data(); at < out_ptr; at += 4) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    decoded += static_cast<char32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
  }
  return decoded;
}

bool is_control(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

}  // namespace

bool shows_as_it_is(const std::string& text) {
  const std::optional<std::u32string> decoded = decode(text);
  return decoded && std::none_of(decoded->begin(), decoded->end(), is_control);
}

}  // namespace terminal_text
