// The run-time library's text services, the same on DOS and on the emulated
// PC: decimal conversion and a bounded printf subset. Freestanding, so that
// KAP.EXE is built from it too.
#pragma once

#include <cstdint>

namespace rtl {

// Leading white space, one sign, digits into a 32-bit accumulator; the low
// 16 bits as signed.
int16_t decimal(const char* text);

// %d, %u, %s and %% into at most `size` bytes including the NUL; the text is
// cut where it would overflow. Arguments as the caller's promotions pass them.
void format(char* out, uint16_t size, const char* format, __builtin_va_list args);

}  // namespace rtl
