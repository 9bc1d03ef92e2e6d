/*
 * Finds room by walking the gaps between block records kept sorted by start, and inserts each new
 * record where its gap was. Releasing a block removes its record and closes the list up, so
 * neighbouring free space merges by itself.
 */
#include "dos/arena.h"

namespace dos {

namespace {

constexpr uint16_t kAlignment = 4;

uint16_t block_end(const ArenaBlock& block) {
  return static_cast<uint16_t>(block.start + block.size);
}

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
uint16_t aligned(uint16_t offset) {
  return static_cast<uint16_t>((offset + kAlignment - 1) & ~(kAlignment - 1));
}

}  // namespace

void* arena_alloc(Arena& arena, uint16_t size) {
  if (size == 0 || arena.count == Arena::kMaxBlocks) return nullptr;
  uint16_t start = 0;
  for (uint8_t i = 0; i <= arena.count; ++i) {
    const uint16_t gap_end = i < arena.count ? arena.blocks[i].start : arena.area_size;
    if (start <= gap_end && gap_end - start >= size) {
      // Later records move up one, last first, so none is overwritten.
      for (uint8_t j = arena.count; j > i; --j) arena.blocks[j] = arena.blocks[j - 1];
      arena.blocks[i] = ArenaBlock{start, size};
      ++arena.count;
      return arena.area + start;
    }
    if (i < arena.count) start = aligned(block_end(arena.blocks[i]));
  }
  return nullptr;
}

void arena_free(Arena& arena, void* block) {
  for (uint8_t i = 0; i < arena.count; ++i) {
    if (arena.area + arena.blocks[i].start != block) continue;
    for (uint8_t j = i; j + 1 < arena.count; ++j) arena.blocks[j] = arena.blocks[j + 1];
    --arena.count;
    return;
  }
}

}  // namespace dos
