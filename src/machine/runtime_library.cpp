// The run-time library: decimal conversion (a 32-bit accumulator, the low
// 16 bits as the result), bounded formatting, and the memory allocator.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "machine/devices.h"
#include "program/platform.h"

int16_t rtl_atoi(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == 0x20 || (*p >= 0x09 && *p <= 0x0D)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

void rtl_format(char* out, uint16_t size, const char* format, ...) {
  if (size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, size, format, args);
  va_end(args);
}

int32_t pc::memory_blocks_left = -1;

void* mem_alloc(uint16_t size) {
  if (pc::memory_blocks_left == 0) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr && pc::memory_blocks_left > 0) --pc::memory_blocks_left;
  return block;
}

void mem_free(void* block) {
  if (block != nullptr && pc::memory_blocks_left >= 0) ++pc::memory_blocks_left;
  std::free(block);
}
