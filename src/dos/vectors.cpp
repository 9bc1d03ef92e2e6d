// Interrupt vectors on DOS. A vector holds a far address; the program's
// handlers are plain near functions. A vector set to a program function
// points at one of the start-up code's entry stubs, which calls the function
// with DS set and returns with IRET. A vector read that does not point at a
// stub is carried as its far address (segment in the high half, offset in the
// low half) and set back or called unchanged: program functions are code
// offsets below 10000h, so the two kinds never meet.
#include "dos/real_mode.h"
#include "program/platform.h"

namespace {
constexpr uint8_t kSlots = 8;
constexpr uint16_t kStubBytes = 8;
}  // namespace

extern "C" {
void dos_interrupt_stubs();  // kSlots stubs of kStubBytes each, in start.S
void dos_call_far_handler(uint32_t segment_offset);
constinit InterruptHandler dos_slot_handlers[kSlots] = {};
}

namespace {

uint16_t stub_offset(uint8_t slot) {
  const auto first = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&dos_interrupt_stubs));
  return static_cast<uint16_t>(first + slot * kStubBytes);
}

// The slot already calling `handler`, else a free one; kSlots if none is left.
uint8_t slot_for(InterruptHandler handler) {
  uint8_t free_slot = kSlots;
  for (uint8_t slot = 0; slot < kSlots; ++slot) {
    if (dos_slot_handlers[slot] == handler) return slot;
    if (dos_slot_handlers[slot] == nullptr && free_slot == kSlots) free_slot = slot;
  }
  if (free_slot != kSlots) dos_slot_handlers[free_slot] = handler;
  return free_slot;
}

bool is_program_function(InterruptHandler handler) {
  const auto value = reinterpret_cast<uintptr_t>(handler);
  return value != 0 && value <= 0xFFFF;
}

// A vector into segment 0 is carried as the same address in segment 1, so
// that its value cannot be taken for a program function.
InterruptHandler far_handler(uint16_t segment, uint16_t offset) {
  if (segment == 0 && offset >= 16) {
    segment = 1;
    offset = static_cast<uint16_t>(offset - 16);
  }
  return reinterpret_cast<InterruptHandler>(static_cast<uintptr_t>(segment) << 16 | offset);
}

}  // namespace

InterruptHandler dos_get_vector(uint8_t vector) {
  uint16_t segment;
  uint16_t offset;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w0\n\tpopw %%es"
               : "=r"(segment), "=b"(offset)
               : "a"(dos::ah_al(0x35, vector))
               : "cc", "memory");
  if (segment == dos::code_segment()) {
    for (uint8_t slot = 0; slot < kSlots; ++slot) {
      if (offset == stub_offset(slot)) return dos_slot_handlers[slot];
    }
  }
  return far_handler(segment, offset);
}

void dos_set_vector(uint8_t vector, InterruptHandler handler) {
  const auto value = reinterpret_cast<uintptr_t>(handler);
  auto segment = static_cast<uint16_t>(value >> 16);
  auto offset = static_cast<uint16_t>(value & 0xFFFF);
  if (is_program_function(handler)) {
    const uint8_t slot = slot_for(handler);
    if (slot == kSlots) return;  // more handlers than stubs: the vector stays
    segment = dos::code_segment();
    offset = stub_offset(slot);
  }
  asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(dos::ah_al(0x25, vector)), "d"(offset), "b"(segment)
               : "cc", "memory");
}

void cpu_call_interrupt_handler(InterruptHandler handler) {
  if (handler == nullptr) return;
  if (!is_program_function(handler)) {
    dos_call_far_handler(reinterpret_cast<uintptr_t>(handler));
    return;
  }
  uint32_t flags;
  asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
  handler();
  if ((flags & 0x200) != 0) asm volatile("sti" : : : "memory");
}
