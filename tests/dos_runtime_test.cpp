// The DOS build's own run-time pieces, built for the host: its formatting
// and decimal conversion must give what the Linux build's do, and its ring
// allocator must hand out sound blocks.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/arena.h"
#include "program/platform.h"
#include "runtime/text.h"
#include "support/rig.h"

namespace {

std::string dos_format(uint16_t size, const char* format, ...) {
  std::vector<char> out(size + 1, '#');
  va_list args;
  va_start(args, format);
  dos::format(out.data(), size, format, args);
  va_end(args);
  return size == 0 ? std::string(out.data(), 1) : std::string(out.data());
}

TEST(DosFormat, GivesWhatTheLinuxBuildGives) {
  struct Case {
    const char* format;
    int16_t d;
    uint16_t u;
    const char* s;
    uint16_t size;
  };
  const Case cases[] = {
      {"Com %d %u Bauds %s \xFE Aide:ALT-Z", 1, 9600, "E 7 1", 80},
      {"Com %d %u Bauds %s \xFE Aide:ALT-Z", 4, 65535, "N 8 1", 80},
      {"%d|%u|%s", -32768, 0, "", 80},
      {"%d|%u|%s", 32767, 1, "x", 80},
      {"%d%%%u%s", -1, 10, "end", 80},
      {"Com %d %u Bauds %s", 1, 9600, "E 7 1", 12},  // cut inside a number
      {"Com %d %u Bauds %s", 1, 9600, "E 7 1", 1},   // room for the NUL only
  };
  for (const Case& c : cases) {
    char expected[100];
    std::snprintf(expected, c.size, c.format, c.d, c.u, c.s);
    EXPECT_EQ(dos_format(c.size, c.format, c.d, c.u, c.s), expected) << c.format << " " << c.size;
  }
  EXPECT_EQ(dos_format(0, "abc"), "#") << "size 0 writes nothing";
}

TEST(DosDecimal, ConvertsAsTheLinuxBuildDoes) {
  rig::Rig rig;  // the Linux build's rtl_atoi runs on the emulated PC's library
  const char* const texts[] = {"1",     " 9600",  "-5",  "+7",          "\t\n12x", "",
                               "70000", "-32769", "abc", "99999999999", "- 3",     "0009"};
  for (const char* text : texts) EXPECT_EQ(dos::decimal(text), rtl_atoi(text)) << text;
}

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
  EXPECT_EQ(at(alloc(24)), 36) << "the rest of the old gap, aligned";
  EXPECT_EQ(alloc(1), nullptr);
}

TEST_F(DosArena, ForeignPointersAreIgnoredAndRecordsRunOut) {
  uint8_t* a = alloc(8);
  dos::arena_free(arena_, nullptr);
  dos::arena_free(arena_, a + 4);
  EXPECT_EQ(at(alloc(8)), 8) << "the first block is still in use";
  while (arena_.count < dos::Arena::kMaxBlocks) ASSERT_NE(alloc(4), nullptr);
  EXPECT_EQ(alloc(4), nullptr) << "every block record is taken";
  dos::arena_free(arena_, a);
  EXPECT_EQ(at(alloc(4)), 0);
}

}  // namespace
