// The run-time library: decimal conversion and bounded formatting, the
// same code as KAP.EXE's, and the memory allocator.
#include <cstdarg>
#include <cstdlib>

#include "machine/devices.h"
#include "program/platform.h"
#include "runtime/text.h"

int16_t rtl_atoi(const char* text) { return rtl::decimal(text); }

void rtl_format(char* out, uint16_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  rtl::format(out, size, format, args);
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
