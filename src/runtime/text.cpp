/*
 * Reads decimal text into a 16-bit integer and expands a few printf conversions into a caller's
 * buffer. Formatted characters, digits and strings included, pass through one bounded put that
 * drops what does not fit. The walk still goes on to the end of the format, and the NUL is written
 * last.
 */
#include "runtime/text.h"

namespace rtl {

namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Appends to a buffer that always has room for its NUL.
class Output {
 public:
  // The last index is kept for the NUL; a size of 0 would wrap it to 65535, so format() returns
  // before that.
  Output(char* out, uint16_t size) : out_(out), last_(static_cast<uint16_t>(size - 1)) {}
  void put(char c) {
    if (length_ < last_) out_[length_++] = c;
  }
  void put(const char* text) {
    for (; *text != '\0'; ++text) put(*text);
  }
  void put_unsigned(uint32_t value) {
    // Ten digits hold the largest value, 4294967295; they are produced lowest first and put in
    // reverse.
    char digits[10];
    uint8_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count != 0) put(digits[--count]);
  }
  void finish() { out_[length_] = '\0'; }

 private:
  char* out_;
  uint16_t last_;
  uint16_t length_ = 0;
};

}  // namespace

int16_t decimal(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  if (negative) value = 0u - value;
  // "40000" comes back as -25536.
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

void format(char* out, uint16_t size, const char* format, __builtin_va_list args) {
  if (size == 0) return;
  Output text(out, size);
  for (const char* f = format; *f != '\0'; ++f) {
    // A lone % at the end is copied as text, so the switch never steps onto the NUL.
    if (*f != '%' || f[1] == '\0') {
      text.put(*f);
      continue;
    }
    switch (*++f) {
      case 'd': {
        const int value = __builtin_va_arg(args, int);
        if (value < 0) text.put('-');
        // Negating as unsigned also works for the lowest int, whose magnitude does not fit an int.
        text.put_unsigned(value < 0 ? 0u - static_cast<uint32_t>(value)
                                    : static_cast<uint32_t>(value));
        break;
      }
      case 'u':
        text.put_unsigned(__builtin_va_arg(args, unsigned));
        break;
      case 's':
        if (const char* s = __builtin_va_arg(args, const char*)) text.put(s);
        break;
      case '%':
        text.put('%');
        break;
      default:  // an unknown conversion stands for itself
        text.put('%');
        text.put(*f);
        break;
    }
  }
  text.finish();
}

}  // namespace rtl
