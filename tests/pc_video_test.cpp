// The video adapters and INT 10h.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "program/platform.h"
#include "support/rig.h"

namespace {

using pc::Adapter;

TEST(Video, EachAdapterStartsInItsMode) {
  struct Case {
    Adapter adapter;
    uint8_t mode;
    uint8_t ega_answer;
  };
  // The EGA information call is made with 10h in BL. An adapter that does not know the call leaves
  // that value there, which is how the CGA and mono cases differ from the VGA's answer of 3.
  const Case cases[] = {{Adapter::vga, 3, 3}, {Adapter::cga, 3, 0x10}, {Adapter::mono, 7, 0x10}};
  for (const Case& c : cases) {
    rig::Rig rig(c.adapter);
    EXPECT_EQ(bios_get_mode(), c.mode);
    EXPECT_EQ(bios_ega_info(0x10), c.ega_answer);
    EXPECT_EQ(bios_ega_info(0x20), 0x20) << "other requests leave BL alone";
    EXPECT_TRUE(rig.cursor_visible());
  }
}

TEST(Video, TextMemorySegments) {
  rig::Rig rig;
  // The last byte of each memory is used, which fixes their sizes: 32 KiB at B800h and 4 KiB at
  // B000h. The two values differ, so a shared memory would show.
  video_write(0xB800, 0x7FFF, 0x11);
  video_write(0xB000, 0x0FFF, 0x22);
  EXPECT_EQ(video_read(0xB800, 0x7FFF), 0x11);
  EXPECT_EQ(video_read(0xB000, 0x0FFF), 0x22) << "two memories";
  // Nothing answers past each memory, nor in another segment.
  video_write(0xB000, 0x1000, 0x33);
  video_write(0xA000, 0, 0x33);
  EXPECT_EQ(video_read(0xB000, 0x1000), 0xFF);
  EXPECT_EQ(video_read(0xB800, 0x8000), 0xFF);
  EXPECT_EQ(video_read(0xA000, 0), 0xFF);
}

TEST(Video, SetModeBlanksTheScreenAndHomesTheCursor) {
  rig::Rig rig;
  // The screen, cursor position and cursor shape are all disturbed first, so that every check
  // below sees the mode set restore something.
  video_write(0xB800, 0, 'X');
  video_write(0xB800, 1, 0x4F);
  video_write(0xB800, 0x7FFF, 0x12);
  bios_set_cursor_position(0, 5, 9);
  bios_set_cursor_shape(0x20, 0);
  bios_set_mode(1);
  EXPECT_EQ(rig.video_mode(), 1);
  EXPECT_EQ(rig.machine().video().columns, 40);
  EXPECT_EQ(video_read(0xB800, 0), ' ');
  EXPECT_EQ(video_read(0xB800, 1), 0x07);
  // Offset 7FFFh is odd, so it is an attribute byte: blank cells are a space followed by 07h.
  EXPECT_EQ(video_read(0xB800, 0x7FFF), 0x07) << "all 32 KiB";
  EXPECT_EQ(rig.cursor_row(), 0);
  EXPECT_EQ(rig.cursor_col(), 0);
  EXPECT_TRUE(rig.cursor_visible());
}

TEST(Video, CursorShapeWithBit5HidesTheCursor) {
  rig::Rig rig;
  bios_set_cursor_shape(0x20, 0x00);
  EXPECT_FALSE(rig.cursor_visible());
  bios_set_cursor_shape(6, 7);
  EXPECT_TRUE(rig.cursor_visible());
  bios_set_cursor_position(0, 24, 39);
  EXPECT_EQ(rig.cursor_row(), 24);
  EXPECT_EQ(rig.cursor_col(), 39);
  // Each page has its own cursor position, and the rig reports the one of the page on display.
  bios_set_cursor_position(1, 3, 3);
  EXPECT_EQ(rig.cursor_row(), 24) << "page 1 is not the one shown";
}

TEST(Video, PaletteRegistersOnTheVgaOnly) {
  rig::Rig vga(Adapter::vga);
  EXPECT_EQ(vga.palette(6), 0x14);
  EXPECT_EQ(vga.palette(7), 0x07);
  EXPECT_EQ(vga.palette(8), 0x38);
  bios_set_palette_register(6, 0x26);
  EXPECT_EQ(vga.palette(6), 0x26);
  // Setting the mode already in use still does the full reset, the palette included.
  bios_set_mode(3);
  EXPECT_EQ(vga.palette(6), 0x14) << "a mode set reloads the palette";
  rig::Rig cga(Adapter::cga);
  // On a CGA the call is accepted but has no effect, and the palette keeps its default value.
  bios_set_palette_register(6, 0x26);
  EXPECT_EQ(cga.palette(6), 0x14);
}

TEST(Video, ModesTheAdapterLacksAreIgnored) {
  rig::Rig mono(Adapter::mono);
  bios_set_mode(1);
  EXPECT_EQ(bios_get_mode(), 7);
  // The BIOS calls act on the rig built last, so from here on they reach the CGA although the mono
  // rig still exists. The mode read below is therefore 3 and not 7.
  rig::Rig cga(Adapter::cga);
  bios_set_mode(7);
  EXPECT_EQ(bios_get_mode(), 3);
}

// A 40-column screen whose row r holds the letter 'a' + r in every cell.
class Screen {
 public:
  // rig_ is already built when this body runs, so the BIOS and memory calls reach it.
  Screen() {
    bios_set_mode(1);
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 40; ++col) {
        // A cell takes two bytes, character then attribute, and a row of 40 cells takes 80. Row 1
        // therefore starts at offset 80.
        const auto at = static_cast<uint16_t>((row * 40 + col) * 2);
        video_write(0xB800, at, static_cast<uint8_t>('a' + row));
        video_write(0xB800, at + 1, 0x07);
      }
    }
  }
  // Rows `first`..`last` of column `col`, one character each.
  std::string column(uint8_t col, uint8_t first = 0, uint8_t last = 24) const {
    std::string s;
    // The counter is wider than the uint8_t bounds, so the loop ends even when last is 255.
    for (unsigned row = first; row <= last; ++row)
      s.push_back(static_cast<char>(rig_.ch(col, row)));
    return s;
  }
  rig::Rig rig_;
};

// Deriving from Screen gives each test its own rig with the lettered screen already drawn.
class ScrollTest : public ::testing::Test, public Screen {};

// One scroll call and its result. The rectangle includes all four of its edges; the two sample
// columns lie one on each side of the screen, so one is inside the rectangle and the other
// outside.
struct ScrollCase {
  const char* what;
  bool up;
  uint8_t lines;
  uint8_t top, left, bottom, right;
  const char* column5;   // rows 0 to 9 of column 5 afterwards
  const char* column20;  // the same in column 20
};

// Rows 1 to 4 start as b, c, d, e. Up 1 makes them c, d, e and blank, so column 5 reads "acde
// fghij"; down 1 makes them blank, b, c, d. A count of 0, or one above the height, blanks the
// whole rectangle.
TEST(Scroll, ScrollsTheRectangleOnly) {
  const ScrollCase cases[] = {
      {"up 1 over rows 1-4, cols 0-9", true, 1, 1, 0, 4, 9, "acde fghij", "abcdefghij"},
      {"up 2", true, 2, 1, 0, 4, 9, "ade  fghij", "abcdefghij"},
      {"up 0 blanks", true, 0, 1, 0, 4, 9, "a    fghij", "abcdefghij"},
      {"up beyond the height blanks", true, 9, 1, 0, 4, 9, "a    fghij", "abcdefghij"},
      {"down 1", false, 1, 1, 0, 4, 9, "a bcdfghij", "abcdefghij"},
      {"down 3", false, 3, 1, 0, 4, 9, "a   bfghij", "abcdefghij"},
      {"down 0 blanks", false, 0, 1, 0, 4, 9, "a    fghij", "abcdefghij"},
      {"cols 20-39 only", true, 1, 0, 20, 9, 39, "abcdefghij", "bcdefghij "},
  };
  for (const ScrollCase& c : cases) {
    // A new screen for each case, so one scroll does not start from the result of another. It must
    // be built before the call, as it also supplies the rig that the call acts on.
    Screen fresh_screen;
    if (c.up) {
      bios_scroll_up(c.lines, 0x17, c.top, c.left, c.bottom, c.right);
    } else {
      bios_scroll_down(c.lines, 0x17, c.top, c.left, c.bottom, c.right);
    }
    EXPECT_EQ(fresh_screen.column(5, 0, 9), c.column5) << c.what;
    EXPECT_EQ(fresh_screen.column(20, 0, 9), c.column20) << c.what;
  }
}

TEST_F(ScrollTest, BlankRowsTakeTheGivenAttributeAndTheCursorStays) {
  bios_set_cursor_position(0, 7, 7);
  // The rectangle starts at row 1, so row 0 keeps its a, the b is lost, and the other rows move up
  // with their own attribute. Only the row that comes free at the bottom takes 17h.
  bios_scroll_up(1, 0x17, 1, 0, 24, 39);
  EXPECT_EQ(rig_.row_text(24), std::string(40, ' '));
  EXPECT_EQ(rig_.attr(0, 24), 0x17);
  EXPECT_EQ(rig_.attr(0, 23), 0x07);
  EXPECT_EQ(column(0), "acdefghijklmnopqrstuvwxy ");
  EXPECT_EQ(rig_.cursor_row(), 7);
  EXPECT_EQ(rig_.cursor_col(), 7);
}

TEST_F(ScrollTest, ARectanglePastTheScreenIsCutToIt) {
  bios_scroll_up(1, 0x07, 20, 0, 200, 200);
  // Row 19 lies above the rectangle and keeps its t. Row 20 loses its u, v to y move up, and row
  // 24 is blank.
  EXPECT_EQ(column(39, 19, 24), "tvwxy ");
  // Offset 4000 is 25 * 40 * 2, the first cell after the visible rows.
  EXPECT_EQ(video_read(0xB800, 4000), ' ') << "nothing written past the 25 rows";
}

// What the display takes a view's change count for: the same count, the
// same screen; a screen that changed, another count.
TEST(Video, TheChangeCountMovesExactlyWhenTheScreenChanges) {
  struct Case {
    const char* what;
    std::function<void()> act;
    bool changes;
  };
  // The cases that must not count depend on the starting state: offset 80 already holds b, the
  // cursor is at 0, 0, palette register 6 is 14h, and row 24 is blank with attribute 07h. Setting
  // mode 1 again does count, because it wipes the letters.
  const Case cases[] = {
      {"a character", [] { video_write(0xB800, 80, 'Q'); }, true},
      {"an attribute", [] { video_write(0xB800, 81, 0x1E); }, true},
      {"the same character again", [] { video_write(0xB800, 80, 'b'); }, false},
      {"a read", [] { video_read(0xB800, 80); }, false},
      {"past the memory", [] { video_write(0xB800, 0x8000, 'Q'); }, false},
      {"the cursor moved", [] { bios_set_cursor_position(0, 3, 4); }, true},
      {"the cursor where it is", [] { bios_set_cursor_position(0, 0, 0); }, false},
      {"the cursor of page 1", [] { bios_set_cursor_position(1, 3, 4); }, false},
      {"the cursor hidden", [] { bios_set_cursor_shape(0x20, 0); }, true},
      {"the cursor's shape", [] { bios_set_cursor_shape(0, 7); }, true},
      {"a palette register", [] { bios_set_palette_register(6, 0x26); }, true},
      {"a palette register as it is", [] { bios_set_palette_register(6, 0x14); }, false},
      {"a scroll up", [] { bios_scroll_up(1, 0x07, 0, 0, 24, 39); }, true},
      {"a scroll down", [] { bios_scroll_down(2, 0x07, 3, 3, 9, 9); }, true},
      {"blank rows blanked again", [] { bios_scroll_up(0, 0x07, 24, 0, 24, 39); }, false},
      {"blank rows in another colour", [] { bios_scroll_up(0, 0x70, 24, 0, 24, 39); }, true},
      {"the mode set again", [] { bios_set_mode(1); }, true},
      {"another mode", [] { bios_set_mode(3); }, true},
  };
  // The earlier cells are passed separately, because the view's own pointer shows the memory as it
  // is now, not as it was.
  const auto same_screen = [](const pc::VideoView& a, const std::vector<uint8_t>& a_cells,
                              const pc::VideoView& b) {
    return a.mode == b.mode && a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col &&
           a.cursor_start_line == b.cursor_start_line && a.cursor_end_line == b.cursor_end_line &&
           std::memcmp(a.palette, b.palette, sizeof a.palette) == 0 &&
           std::memcmp(a_cells.data(), b.cells, a_cells.size()) == 0;
  };
  for (const Case& c : cases) {
    Screen screen;  // row 1 (offset 80) holds 'b'; row 24 is blanked below
    // Blanking row 24 before the first view is taken lets one case blank it again without a
    // change, and another change only its colour.
    bios_scroll_up(0, 0x07, 24, 0, 24, 39);
    const pc::VideoView before = screen.rig_.machine().video();
    // Copies the 4000 visible bytes before the action runs; comparing through before.cells
    // afterwards would compare the new screen with itself.
    const std::vector<uint8_t> cells(before.cells, before.cells + 25 * 40 * 2);
    c.act();
    const pc::VideoView after = screen.rig_.machine().video();
    // The table is checked against the screen itself first, then the count against the table. The
    // count therefore has to move when something changed and stay put when nothing did.
    EXPECT_EQ(!same_screen(before, cells, after), c.changes) << c.what;
    EXPECT_EQ(after.changes != before.changes, c.changes) << c.what;
  }
}

}  // namespace
