// The text screen and the palette/bell, on the emulated PC of the rig.
#include "program/screen/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/devices.h"
#include "program/platform.h"
#include "program/screen/palette.h"
#include "support/rig.h"

namespace {

using pc::Adapter;

// The screen as the program runs on it: the start mode detected, then the
// 40-column colour mode, or mode 7 with 80 columns on the monochrome adapter.
void enter_run_mode() {
  // Detection has to come first, because the mode chosen on the next line depends on the mono flag
  // it fills in.
  scr_detect_mode();
  scr_set_mode(ScreenInfo.mono ? 7 : 1);
  // Setting a mode leaves TextCursor as it was, so the 80-column width must be recorded by hand.
  // The colour branch relies on max_col already being 39.
  if (ScreenInfo.mono) TextCursor.max_col = 79;
}

// Runs each TEST_P below once per adapter. The rig is built in the initialiser list, before
// enter_run_mode() makes its first call into the emulated PC.
class ScreenTest : public ::testing::TestWithParam<Adapter> {
 protected:
  ScreenTest() : rig_(GetParam()) { enter_run_mode(); }
  // max_col is the index of the last column, so 39 gives 40 columns and 79 gives 80.
  uint8_t columns() const { return static_cast<uint8_t>(TextCursor.max_col + 1); }
  // Video memory just after the 25 rows: the 96 bytes that even the 4 KB of
  // the monochrome adapter has there.
  std::vector<uint8_t> memory_behind_grid() const {
    std::vector<uint8_t> bytes;
    for (uint16_t i = 0; i < 96; ++i) {
      // Each cell takes two bytes, so the grid ends at 25 * 40 * 2 = 2000 in colour and at 4000 on
      // monochrome. There the 96 bytes reach exactly to 4096.
      bytes.push_back(video_read(ScreenInfo.video_segment, 25 * columns() * 2 + i));
    }
    return bytes;
  }
  rig::Rig rig_;
};

// Serves both as the suffix of the parameterised test names and as a label in failure messages, so
// the names must stay unique and free of punctuation.
std::string adapter_name(Adapter adapter) {
  switch (adapter) {
    case Adapter::vga:
      return "vga";
    case Adapter::cga:
      return "cga";
    case Adapter::mono:
      return "mono";
  }
  return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Adapters, ScreenTest,
                         ::testing::Values(Adapter::vga, Adapter::cga, Adapter::mono),
                         [](const ::testing::TestParamInfo<Adapter>& info) {
                           // Names the instances after their adapter instead of by index, so a
                           // failure on monochrome ends in /mono.
                           return adapter_name(info.param);
                         });

struct DetectCase {
  Adapter adapter;
  uint8_t start_mode;
  uint8_t mono;
  uint16_t segment;
};

TEST(ScreenDetect, FlagsAndGridFollowTheStartMode) {
  const DetectCase cases[] = {
      {Adapter::vga, 3, 0, 0xB800},
      {Adapter::cga, 3, 0, 0xB800},
      {Adapter::mono, 7, 1, 0xB000},
  };
  for (const DetectCase& c : cases) {
    // A new rig for each case means detection starts from that adapter's own power-on state.
    rig::Rig rig(c.adapter);
    scr_detect_mode();
    EXPECT_EQ(ScreenInfo.start_mode, c.start_mode);
    EXPECT_EQ(ScreenInfo.mono, c.mono);
    // The two flags are complementary: exactly one of colour and mono is 1.
    EXPECT_EQ(ScreenInfo.colour, 1 - c.mono);
    EXPECT_EQ(ScreenInfo.video_segment, c.segment);
  }
}

TEST(ScreenDetect, SetModeLeavesTextCursorAlone) {
  rig::Rig rig(Adapter::vga);
  scr_detect_mode();
  // Values that differ from a cleared record, in the order column, row, attribute, last column, so
  // a reset by the mode change would show.
  TextCursor = {5, 6, 0x1E, 39};
  scr_set_mode(1);
  EXPECT_EQ(rig.video_mode(), 1);
  EXPECT_EQ(TextCursor.col, 5);
  EXPECT_EQ(TextCursor.row, 6);
  EXPECT_EQ(TextCursor.attr, 0x1E);
  EXPECT_EQ(rig.ch(0, 0), ' ');
  // The mode change clears the page with 0x07 and not with the 0x1E held in TextCursor.
  EXPECT_EQ(rig.attr(0, 0), 0x07);
}

// A cell's offset is (row * columns + column) * 2. For column 1, row 2 that is (2 * 40 + 1) * 2 =
// 162 in colour and (2 * 80 + 1) * 2 = 322 on monochrome, with the attribute in the byte after the
// character.
TEST(ScreenCells, CellOneTwoSitsAtTheRowStride) {
  struct Case {
    Adapter adapter;
    uint16_t offset;
  };
  for (const Case& c : {Case{Adapter::vga, 162}, Case{Adapter::mono, 322}}) {
    rig::Rig rig(c.adapter);
    enter_run_mode();
    scr_put_cell(1, 2, 'Q', 0x1E);
    EXPECT_EQ(video_read(ScreenInfo.video_segment, c.offset), 'Q');
    EXPECT_EQ(video_read(ScreenInfo.video_segment, c.offset + 1), 0x1E);
    EXPECT_EQ(rig.ch(1, 2), 'Q');
    EXPECT_EQ(rig.attr(1, 2), 0x1E);
  }
}

// The column is not clipped to the row: 3 * 40 + 41 = 161 is the same cell as 4 * 40 + 1. Reading
// goes through the same arithmetic.
TEST(ScreenCells, ColumnPastTheRowLandsInTheNextRow) {
  rig::Rig rig(Adapter::vga);
  enter_run_mode();
  scr_put_cell(41, 3, 'Z', 0x07);
  EXPECT_EQ(rig.ch(1, 4), 'Z');
  EXPECT_EQ(scr_get_char(1, 4), 'Z');
}

struct MonoRuleCase {
  Adapter adapter;
  uint8_t asked;
  uint8_t shown;
};

// On monochrome scr_put_string keeps 0x70 and turns the other attributes tried here into 0x07,
// even 0xF0, which differs from 0x70 only in the top bit. The colour adapters get what was asked.
TEST(ScreenStrings, MonochromeShowsOnlyReverseOrNormalVideo) {
  const MonoRuleCase cases[] = {
      {Adapter::mono, 0x17, 0x07}, {Adapter::mono, 0x04, 0x07}, {Adapter::mono, 0x70, 0x70},
      {Adapter::mono, 0xF0, 0x07}, {Adapter::vga, 0x17, 0x17},  {Adapter::vga, 0x04, 0x04},
      {Adapter::cga, 0x17, 0x17},
  };
  for (const MonoRuleCase& c : cases) {
    rig::Rig rig(c.adapter);
    enter_run_mode();
    scr_put_string(3, 7, "ab", c.asked);
    // The cast makes the message print the attribute as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(rig.attr(3, 7), c.shown) << int(c.asked);
    EXPECT_EQ(rig.attr(4, 7), c.shown) << int(c.asked);
    EXPECT_EQ(rig.row_text(7, 3, 4), "ab");
  }
}

// The monochrome rule belongs to scr_put_string alone. Single cells and scr_set_attr store 0x04
// and 0x17 unchanged, and changing an attribute keeps the character.
TEST(ScreenStrings, CellWritesAndSetAttrKeepTheirAttributeOnMonochrome) {
  rig::Rig rig(Adapter::mono);
  enter_run_mode();
  scr_put_cell(2, 2, 'x', 0x04);
  scr_put_string(5, 2, "y", 0x70);
  scr_set_attr(5, 2, 0x17);
  EXPECT_EQ(rig.attr(2, 2), 0x04);
  EXPECT_EQ(rig.ch(5, 2), 'y');
  EXPECT_EQ(rig.attr(5, 2), 0x17);
  EXPECT_EQ(scr_get_attr(5, 2), 0x17);
  EXPECT_EQ(scr_get_char(5, 2), 'y');
}

TEST(ScreenStrings, FortyOneCharactersRunIntoTheNextRow) {
  rig::Rig rig(Adapter::vga);
  enter_run_mode();
  std::string text(40, 'a');
  text += 'b';
  // The string fills cells 200 to 239, which is row 5, and its 41st character goes to cell 240,
  // the start of row 6.
  scr_put_string(0, 5, text.c_str(), 0x1E);
  EXPECT_EQ(rig.row_text(5), std::string(40, 'a'));
  EXPECT_EQ(rig.ch(0, 6), 'b');
  EXPECT_EQ(rig.attr(0, 6), 0x1E);
  // The cell after the last character is still as the mode change left it, so neither the
  // terminator nor any padding is written.
  EXPECT_EQ(rig.ch(1, 6), ' ');
  EXPECT_EQ(rig.attr(1, 6), 0x07);
}

TEST(ScreenStrings, StringMovesNoCursor) {
  rig::Rig rig(Adapter::vga);
  enter_run_mode();
  scr_set_cursor(4, 9);
  scr_put_string(10, 10, "text", 0x07);
  EXPECT_EQ(TextCursor.col, 4);
  EXPECT_EQ(TextCursor.row, 9);
  // The hardware cursor is checked apart from the record, since either could move without the
  // other.
  EXPECT_EQ(rig.cursor_col(), 4);
  EXPECT_EQ(rig.cursor_row(), 9);
}

TEST_P(ScreenTest, EmptyStringChangesNothing) {
  scr_put_cell(6, 6, 'k', 0x4E);
  // The differing attribute would show if even one cell were touched before the terminator is
  // noticed.
  scr_put_string(6, 6, "", 0x70);
  EXPECT_EQ(rig_.ch(6, 6), 'k');
  EXPECT_EQ(rig_.attr(6, 6), 0x4E);
}

// Nothing may be read or written beyond the 25 rows of the grid.
TEST_P(ScreenTest, StringStopsAtTheEndOfTheGrid) {
  const std::vector<uint8_t> behind = memory_behind_grid();
  // Starting two columns before the end leaves room for two of the 16 letters. The other 14 would
  // take 28 bytes, well inside the 96 that are compared.
  scr_put_string(static_cast<uint8_t>(columns() - 2), 24, "abcdefghijklmnop", 0x70);
  EXPECT_EQ(rig_.ch(columns() - 2, 24), 'a');
  EXPECT_EQ(rig_.ch(columns() - 1, 24), 'b');
  EXPECT_EQ(memory_behind_grid(), behind);
}

TEST_P(ScreenTest, CellsBeyondTheLastRowReadBlankAndIgnoreWrites) {
  const std::vector<uint8_t> behind = memory_behind_grid();
  // The limit applies to the computed cell, not to the row alone. Column 255 of row 24 is cell 24
  // * 40 + 255 = 1215 of 1000, or 2175 of 2000 with 80 columns, so it is outside although its row
  // is valid.
  const uint8_t positions[][2] = {{0, 25}, {5, 30}, {255, 255}, {0, 255}, {255, 24}};
  for (const auto& p : positions) {
    scr_put_cell(p[0], p[1], 'X', 0x4F);
    scr_set_attr(p[0], p[1], 0x4F);
    scr_put_string(p[0], p[1], "XYZ", 0x4F);
    // Outside the grid a read yields a blank in 0x07, the same as a cleared cell, rather than
    // whatever memory holds there.
    EXPECT_EQ(scr_get_char(p[0], p[1]), 0x20) << int(p[0]) << "," << int(p[1]);
    EXPECT_EQ(scr_get_attr(p[0], p[1]), 0x07) << int(p[0]) << "," << int(p[1]);
  }
  EXPECT_EQ(memory_behind_grid(), behind);
  // Sweeps the whole grid as well, because a position that wrapped round would damage a visible
  // cell and leave the memory behind untouched.
  for (uint8_t row = 0; row < 25; ++row) {
    for (uint8_t col = 0; col < columns(); ++col) {
      ASSERT_EQ(rig_.ch(col, row), ' ') << int(col) << "," << int(row);
    }
  }
}

// The counterpart of the limit tests above: cell 999, or 1999 with 80 columns, is the last valid
// one, so a bound that is one too strict fails here.
TEST_P(ScreenTest, LastCellOfTheGridIsStillWritten) {
  const uint8_t last = static_cast<uint8_t>(columns() - 1);
  scr_put_cell(last, 24, 'L', 0x70);
  EXPECT_EQ(rig_.ch(last, 24), 'L');
  EXPECT_EQ(scr_get_char(last, 24), 'L');
  EXPECT_EQ(scr_get_attr(last, 24), 0x70);
}

// Rows 0..24 filled with 'A'.. in attribute 0x07 over the page's 40 columns.
void fill_rows() {
  // With 80 columns the right half stays blank. Row 0 holds 'A' and row 24 holds 'Y', so a row's
  // letter tells where it came from after a scroll.
  for (uint8_t row = 0; row < 25; ++row) {
    for (uint8_t col = 0; col < 40; ++col) {
      scr_put_cell(col, row, static_cast<uint8_t>('A' + row), 0x07);
    }
  }
}

std::string row_of(char c) { return std::string(40, c); }

TEST_P(ScreenTest, ScrollUpMovesThePageAndBlanksWithTheCurrentAttribute) {
  fill_rows();
  scr_set_cursor(7, 8);
  // The scroll calls take no attribute; the rows they open are blanked with the one in TextCursor.
  TextCursor.attr = 0x1E;
  // The arguments are the count, then left, top, right and bottom, all inclusive. Row 1 receives
  // the 'C' of row 2, and row 0 lies outside the rectangle.
  scr_scroll_up(1, 0, 1, 39, 24);
  EXPECT_EQ(rig_.row_text(0), row_of('A'));
  for (uint8_t row = 1; row < 24; ++row) {
    EXPECT_EQ(rig_.row_text(row), row_of(static_cast<char>('A' + row + 1))) << int(row);
  }
  EXPECT_EQ(rig_.row_text(24), row_of(' '));
  EXPECT_EQ(rig_.attr(0, 24), 0x1E);
  EXPECT_EQ(rig_.attr(39, 24), 0x1E);
  // Rows that move bring their own attribute along; only the opened row gets the new one.
  EXPECT_EQ(rig_.attr(0, 23), 0x07);
  EXPECT_EQ(TextCursor.col, 7);
  EXPECT_EQ(TextCursor.row, 8);
  EXPECT_EQ(rig_.cursor_col(), 7);
  EXPECT_EQ(rig_.cursor_row(), 8);
}

TEST_P(ScreenTest, ScrollDownOpensBlankRowsAtTheTopOfTheRectangle) {
  fill_rows();
  TextCursor.attr = 0x47;
  // Rows 3 to 8 of columns 10 to 19 move down by two. The 'D' of row 3 arrives in row 5 and the
  // 'G' of row 6 in row 8, while 'H' and 'I' fall out at the bottom.
  scr_scroll_down(2, 10, 3, 19, 8);
  EXPECT_EQ(rig_.row_text(3, 10, 19), std::string(10, ' '));
  EXPECT_EQ(rig_.row_text(4, 10, 19), std::string(10, ' '));
  EXPECT_EQ(rig_.attr(10, 3), 0x47);
  EXPECT_EQ(rig_.row_text(5, 10, 19), std::string(10, 'D'));
  EXPECT_EQ(rig_.row_text(8, 10, 19), std::string(10, 'G'));
  EXPECT_EQ(rig_.row_text(9, 10, 19), std::string(10, 'J'));
  // The columns on both sides of the rectangle keep their text in a row that was blanked between
  // them.
  EXPECT_EQ(rig_.row_text(3, 0, 9), std::string(10, 'D'));
  EXPECT_EQ(rig_.row_text(3, 20, 39), std::string(20, 'D'));
}

TEST_P(ScreenTest, ScrollByTheHeightBlanksTheRectangle) {
  fill_rows();
  TextCursor.attr = 0x17;
  // Rows 2 to 7 are six rows, so a count of 6 leaves none of the old text, and the rows next to
  // the rectangle stay.
  scr_scroll_up(6, 0, 2, 39, 7);
  for (uint8_t row = 2; row <= 7; ++row) EXPECT_EQ(rig_.row_text(row), row_of(' '));
  EXPECT_EQ(rig_.attr(5, 5), 0x17);
  EXPECT_EQ(rig_.row_text(1), row_of('B'));
  EXPECT_EQ(rig_.row_text(8), row_of('I'));
}

// BIOSes differ on a count above the rectangle's height (DOSBox's takes 204
// as -52 and scrolls the other way), so the BIOS is never asked for one.
TEST(ScreenScroll, CountsAboveTheHeightAreAskedAsTheHeight) {
  struct Case {
    bool up;
    uint8_t lines, top, bottom;
    uint8_t asked;
  };
  // The height is bottom - top + 1: rows 5 to 6 reduce a count of 3 to 2. A count of 0 is passed
  // on as 0, which the BIOS takes as blanking the whole rectangle.
  const Case cases[] = {
      {true, 1, 1, 24, 1},     {true, 24, 1, 24, 24}, {true, 25, 1, 24, 24}, {true, 204, 1, 24, 24},
      {false, 255, 1, 24, 24}, {false, 3, 5, 6, 2},   {true, 0, 1, 24, 0},   {false, 1, 9, 9, 1},
  };
  for (const Case& c : cases) {
    rig::Rig rig;
    enter_run_mode();
    if (c.up) {
      scr_scroll_up(c.lines, 0, c.top, 39, c.bottom);
    } else {
      scr_scroll_down(c.lines, 0, c.top, 39, c.bottom);
    }
    EXPECT_EQ(rig.machine().devices().video.last_scroll_lines(), c.asked)
        << (c.up ? "up " : "down ") << int(c.lines) << " in rows " << int(c.top) << "-"
        << int(c.bottom);
  }
}

TEST_P(ScreenTest, SetCursorMovesHardwareCursorAndRecord) {
  scr_set_cursor(12, 20);
  EXPECT_EQ(rig_.cursor_col(), 12);
  EXPECT_EQ(rig_.cursor_row(), 20);
  EXPECT_EQ(TextCursor.col, 12);
  EXPECT_EQ(TextCursor.row, 20);
}

TEST_P(ScreenTest, CursorHidesAndShowsAgain) {
  EXPECT_TRUE(rig_.cursor_visible());
  scr_cursor_visible(0);
  EXPECT_FALSE(rig_.cursor_visible());
  scr_cursor_visible(1);
  EXPECT_TRUE(rig_.cursor_visible());
  scr_cursor_visible(0);
  // Any value other than zero shows the cursor, negative ones included. It is hidden again first
  // so that this call has something to change.
  scr_cursor_visible(-3);
  EXPECT_TRUE(rig_.cursor_visible());
}

struct CursorShapeCase {
  Adapter adapter;
  int16_t visible;
  uint8_t start_line;
  uint8_t end_line;
};

TEST(ScreenCursor, ShapeFollowsTheRequestAndTheAdapter) {
  const CursorShapeCase cases[] = {
      {Adapter::vga, 0, 0x20, 0x00}, {Adapter::cga, 0, 0x20, 0x00}, {Adapter::mono, 0, 0x20, 0x00},
      {Adapter::vga, 1, 6, 7},       {Adapter::cga, 1, 6, 7},       {Adapter::mono, 1, 11, 12},
      {Adapter::mono, -1, 11, 12},   {Adapter::vga, 256, 6, 7},
  };
  for (const CursorShapeCase& c : cases) {
    rig::Rig rig(c.adapter);
    enter_run_mode();
    scr_cursor_visible(c.visible);
    const pc::VideoView view = rig.machine().video();
    EXPECT_EQ(view.cursor_start_line, c.start_line) << adapter_name(c.adapter) << c.visible;
    EXPECT_EQ(view.cursor_end_line, c.end_line) << adapter_name(c.adapter) << c.visible;
  }
}

TEST_P(ScreenTest, RestoreBringsBackEveryCellOfTheScreen) {
  for (uint8_t row = 0; row < 25; ++row) {
    for (uint8_t col = 0; col < columns(); ++col) {
      // Neighbouring cells differ in both bytes, so a restore shifted by a cell would show. The
      // largest character value, 24 * 7 + 79 = 247, still fits a byte.
      scr_put_cell(col, row, static_cast<uint8_t>(row * 7 + col), static_cast<uint8_t>(row + col));
    }
  }
  scr_save();
  for (uint8_t row = 0; row < 25; ++row) scr_put_string(0, row, "----------", 0x70);
  // A count of 0 blanks the full page, so nothing of the saved picture is left for the restore to
  // profit from.
  scr_scroll_up(0, 0, 0, columns() - 1, 24);
  scr_restore();
  for (uint8_t row = 0; row < 25; ++row) {
    for (uint8_t col = 0; col < columns(); ++col) {
      ASSERT_EQ(rig_.ch(col, row), static_cast<uint8_t>(row * 7 + col));
      ASSERT_EQ(rig_.attr(col, row), static_cast<uint8_t>(row + col));
    }
  }
}

TEST_P(ScreenTest, SaveAndRestoreLeaveTheCursorAlone) {
  scr_set_cursor(3, 4);
  scr_save();
  // Moved between the two calls, so that a cursor position kept by scr_save and put back would be
  // noticed.
  scr_set_cursor(9, 9);
  scr_restore();
  EXPECT_EQ(rig_.cursor_col(), 9);
  EXPECT_EQ(TextCursor.row, 9);
}

struct PaletteCase {
  Adapter adapter;
  uint8_t changed_after_fix;
  uint8_t register6_after_fix;
  uint8_t register6_after_restore;
};

TEST(Palette, YellowOnlyWhereThereAreEgaServices) {
  rig::Rig probe_cga(Adapter::cga);
  // The CGA's own value is read from a separate rig, and the case then expects it to stay the same
  // through both calls.
  const uint8_t cga_standard = probe_cga.palette(6);
  const PaletteCase cases[] = {
      {Adapter::vga, 1, 0x26, 0x14},
      {Adapter::cga, 0, cga_standard, cga_standard},
  };
  for (const PaletteCase& c : cases) {
    rig::Rig rig(c.adapter);
    enter_run_mode();
    pal_fix_yellow();
    EXPECT_EQ(pal_changed, c.changed_after_fix);
    EXPECT_EQ(rig.palette(6), c.register6_after_fix);
    pal_restore();
    EXPECT_EQ(pal_changed, 0);
    EXPECT_EQ(rig.palette(6), c.register6_after_restore);
  }
}

// With pal_changed still 0 after the fix, the restore has nothing to undo either.
TEST(Palette, MonochromeMakesNoPaletteCall) {
  rig::Rig rig(Adapter::mono);
  enter_run_mode();
  const uint8_t before = rig.palette(6);
  pal_fix_yellow();
  EXPECT_EQ(pal_changed, 0);
  EXPECT_EQ(rig.palette(6), before);
  pal_restore();
  EXPECT_EQ(rig.palette(6), before);
}

TEST(Palette, FixingTwiceKeepsYellowAndOneRestoreUndoesIt) {
  rig::Rig rig(Adapter::vga);
  enter_run_mode();
  pal_fix_yellow();
  // Overwrites the register while pal_changed is still set. The second fix must write again
  // instead of trusting the flag, and the restore must bring back 0x14, not this 0x01.
  pal_set(6, 0x01);
  pal_fix_yellow();
  EXPECT_EQ(rig.palette(6), 0x26);
  pal_restore();
  EXPECT_EQ(rig.palette(6), 0x14);
  pal_set(6, 0x3F);
  // The first restore cleared pal_changed, so this one writes nothing and the 0x3F set in between
  // survives.
  pal_restore();
  EXPECT_EQ(rig.palette(6), 0x3F);
}

TEST(Palette, SetWritesAnyRegister) {
  rig::Rig rig(Adapter::vga);
  enter_run_mode();
  pal_set(2, 0x3A);
  EXPECT_EQ(rig.palette(2), 0x3A);
}

struct BellCase {
  uint8_t beeps;
  // Runs parallel to times_ms: one frequency per speaker change, with 0 for silence.
  std::vector<uint16_t> tones;
  std::vector<uint64_t> times_ms;  // from the call
  uint64_t duration_ms;
};

// Each beep lasts 500 ms and the 100 ms pauses stand only between beeps, so three take 3 * 500 + 2
// * 100 = 1700 ms. Zero beeps touch neither the speaker nor the clock.
TEST(Bell, BeepsOfHalfASecondWithShortPauses) {
  const BellCase cases[] = {
      {0, {}, {}, 0},
      {1, {1000, 0}, {0, 500}, 500},
      {3, {1000, 0, 1000, 0, 1000, 0}, {0, 500, 600, 1100, 1200, 1700}, 1700},
  };
  for (const BellCase& c : cases) {
    rig::Rig rig(Adapter::vga);
    // Moves the clock on before the call, which is why the recorded times have the start
    // subtracted below.
    rig.run_for_ms(50);
    const uint64_t start = rig.now_ms();
    bell(c.beeps);
    EXPECT_EQ(rig.now_ms() - start, c.duration_ms) << int(c.beeps);
    EXPECT_EQ(rig.tones, c.tones) << int(c.beeps);
    std::vector<uint64_t> times;
    for (uint64_t t : rig.tone_times_ms) times.push_back(t - start);
    EXPECT_EQ(times, c.times_ms) << int(c.beeps);
  }
}

}  // namespace
