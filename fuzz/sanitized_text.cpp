// Any bytes, as a name or a text from outside reaches a message: what
// sanitize_notice() gives is well-formed UTF-8 (by the C library's decoder)
// with no C0, DEL or C1 control, no longer than asked, and text that was
// already fine within that length comes back unchanged.
#include <fuzzer/FuzzedDataProvider.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal/notice.h"
#include "require.h"

namespace {

// The code points of `text`, or nullopt when it is not well-formed UTF-8.
std::optional<std::u32string> decode(const std::string& text) {
  static const iconv_t decoder = iconv_open("UTF-32LE", "UTF-8");
  iconv(decoder, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> out(text.size() * 4 + 4);
  char* in = const_cast<char*>(text.data());
  char* at = out.data();
  size_t in_left = text.size();
  size_t out_left = out.size();
  if (iconv(decoder, &in, &in_left, &at, &out_left) == static_cast<size_t>(-1)) return std::nullopt;
  std::u32string decoded;
  for (const char* p = out.data(); p < at; p += 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    decoded += static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
  }
  return decoded;
}

bool has_control(const std::u32string& text) {
  for (const char32_t ch : text) {
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t max_bytes = input.ConsumeIntegralInRange<size_t>(0, 300);
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::string safe = host::sanitize_notice(text, max_bytes);
  const std::optional<std::u32string> decoded = decode(safe);
  fuzz::require(decoded.has_value(), "the result is well-formed UTF-8");
  fuzz::require(!has_control(*decoded), "the result holds no control character");
  fuzz::require(safe.size() <= max_bytes && safe.size() <= text.size(), "no longer than asked");
  const std::optional<std::u32string> given = decode(text);
  if (given && !has_control(*given) && text.size() <= max_bytes) {
    fuzz::require(safe == text, "text that was fine comes back unchanged");
  }
  return 0;
}
