// The DOS build's own run-time pieces, built for the host: its ring
// allocator must hand out sound blocks.
#include <gtest/gtest.h>

#include "dos/arena.h"

namespace {

// A fresh arena over 100 bytes serves each test. at() gives a block's offset from area_, so the
// expected numbers can be read as places in those 100 bytes.
class DosArena : public ::testing::Test {
 protected:
  alignas(4) uint8_t area_[100] = {};
  dos::Arena arena_{area_, sizeof(area_)};
  uint8_t* alloc(uint16_t size) { return static_cast<uint8_t*>(dos::arena_alloc(arena_, size)); }
  ptrdiff_t at(const uint8_t* block) const { return block - area_; }
};

TEST_F(DosArena, BlocksAreAlignedAndDoNotOverlap) {
  uint8_t* a = alloc(10);
  uint8_t* b = alloc(7);
  uint8_t* c = alloc(4);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(at(a), 0);
  // Sizes round up to a multiple of 4: 10 bytes take 12, then 7 take 8, so c starts at 20 and ends
  // at 24, leaving 76.
  EXPECT_EQ(at(b), 12);
  EXPECT_EQ(at(c), 20);
  EXPECT_EQ(alloc(77), nullptr) << "76 bytes are left";
  EXPECT_EQ(at(alloc(76)), 24);
  EXPECT_EQ(alloc(1), nullptr);
  EXPECT_EQ(alloc(0), nullptr);
}

TEST_F(DosArena, FreedBlocksAreReusedFirstFit) {
  uint8_t* a = alloc(20);
  uint8_t* b = alloc(20);
  uint8_t* c = alloc(20);
  ASSERT_NE(alloc(40), nullptr);
  dos::arena_free(arena_, b);
  EXPECT_EQ(alloc(24), nullptr) << "the only gap is 20 bytes";
  EXPECT_EQ(at(alloc(16)), 20) << "into the gap";
  dos::arena_free(arena_, a);
  dos::arena_free(arena_, c);
  EXPECT_EQ(at(alloc(20)), 0);
  // The 16-byte block ends at 36; the 4 bytes behind it must merge with the 20 freed from c to
  // hold 24.
  EXPECT_EQ(at(alloc(24)), 36) << "the rest of the old gap, aligned";
  EXPECT_EQ(alloc(1), nullptr);
}

TEST_F(DosArena, ForeignPointersAreIgnoredAndRecordsRunOut) {
  uint8_t* a = alloc(8);
  dos::arena_free(arena_, nullptr);
  dos::arena_free(arena_, a + 4);
  EXPECT_EQ(at(alloc(8)), 8) << "the first block is still in use";
  while (arena_.count < dos::Arena::kMaxBlocks) ASSERT_NE(alloc(4), nullptr);
  // The two blocks of 8 leave room for 21 of 4, so the loop passes only while kMaxBlocks is at
  // most 23.
  EXPECT_EQ(alloc(4), nullptr) << "every block record is taken";
  dos::arena_free(arena_, a);
  EXPECT_EQ(at(alloc(4)), 0);
}

}  // namespace
