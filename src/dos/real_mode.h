// What C++ compiled with -m16 needs to reach outside its data segment: the
// software interrupts of DOS and the BIOS, and bytes of other segments.
#pragma once

#include <cstdint>

namespace dos {

// The general registers an interrupt call reads and writes.
struct Registers {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// INT n with the registers in and out. BP is kept by hand: some video BIOSes
// lose it when they scroll. ES and DS are neither used nor changed.
template <uint8_t Vector>
inline void interrupt(Registers& r) {
  asm volatile("pushl %%ebp\n\tint %[vector]\n\tpopl %%ebp"
               : "+a"(r.eax), "+b"(r.ebx), "+c"(r.ecx), "+d"(r.edx)
               : [vector] "i"(Vector)
               : "esi", "edi", "cc", "memory");
}

inline uint32_t ah_al(uint8_t ah, uint8_t al) { return static_cast<uint32_t>(ah << 8 | al); }

// A byte or word of another segment, through FS (which the compiled code
// never uses).
inline uint8_t far_read8(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset)));
  return value;
}

inline uint16_t far_read16(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset)));
  return value;
}

inline void far_write8(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%k1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value));
}

inline void far_write16(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%k1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value));
}

inline uint16_t code_segment() {
  uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  return cs;
}

inline uint16_t data_segment() {
  uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

}  // namespace dos
