// Memory blocks from one fixed area of the data segment: first fit, the
// bookkeeping kept apart from the blocks, so an overrun of a block cannot
// break the allocator. Freestanding, so the host tests build it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

struct ArenaBlock {
  uint16_t start;  // offset in the area
  uint16_t size;
};

struct Arena {
  static constexpr uint8_t kMaxBlocks = 8;
  uint8_t* area;
  uint16_t area_size;
  ArenaBlock blocks[kMaxBlocks] = {};  // in use, by start
  uint8_t count = 0;
};

// A block of `size` bytes, 4-byte aligned within the area; null when no gap
// is large enough, when all block records are in use, or for size 0.
void* arena_alloc(Arena& arena, uint16_t size);
// Gives a block back; anything else (null, a pointer not handed out) is ignored.
void arena_free(Arena& arena, void* block);

}  // namespace dos
