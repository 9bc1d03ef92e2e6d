// What the user's terminal shows for PC cells and program text.
#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "host/loop/clock.h"
#include "host/terminal/cp437.h"
#include "host/terminal/draw/cell_look.h"
#include "host/terminal/notice.h"
#include "host/terminal/status_row.h"

namespace host {
namespace {

// The C library's own code page 437 table, for the printable range.
char32_t libc_cp437(uint8_t code) {
  // The byte order is named in the encoding so that no byte order mark is written. The four bytes
  // of out then hold exactly one character.
  iconv_t cd = iconv_open("UTF-32LE", "IBM437");
  char in[1] = {static_cast<char>(code)};
  unsigned char out[4] = {};
  char* in_ptr = in;
  char* out_ptr = reinterpret_cast<char*>(out);
  size_t in_left = 1, out_left = 4;
  iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  // Puts the little-endian bytes together whatever the host's own order: code 0x82 gives E9 00 00
  // 00, which is U+00E9. The last byte is widened before its shift, since shifting it by 24 as an
  // int could run into the sign bit.
  return out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
}

TEST(Cp437, PrintableGlyphsMatchTheCLibrary) {
  for (unsigned code = 0x20; code < 0xFF; ++code) {
    // The C library takes 0x7F for a control code, while the screen shows a picture for it. The
    // next test checks that picture.
    if (code == 0x7F) continue;
    EXPECT_EQ(cp437_glyph(code), libc_cp437(code)) << "code " << code;
  }
}

TEST(Cp437, ControlRangeShowsItsPictures) {
  const std::pair<uint8_t, char32_t> pictures[] = {
      {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x0D, U'♪'},
      {0x10, U'►'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x7F, U'⌂'}, {0x00, U' '}, {0xFF, U'\u00A0'},
  };
  // The code is printed as an int, because a uint8_t would come out as a raw character, here often
  // a control code.
  for (auto [code, glyph] : pictures) EXPECT_EQ(cp437_glyph(code), glyph) << int(code);
}

TEST(Cp437, NoCellReachesTheTerminalAsAControlCode) {
  for (unsigned code = 0; code < 0x100; ++code) {
    const char32_t glyph = cp437_glyph(code);
    // This leaves out 0x00 to 0x1F, 0x7F and also 0x80 to 0x9F, where a terminal may take a single
    // character such as 0x9B for the start of a control sequence.
    EXPECT_TRUE(glyph >= 0xA0 || (glyph >= 0x20 && glyph < 0x7F)) << "code " << code;
  }
}

TEST(Cp437, TypedCharactersFindTheirCodes) {
  EXPECT_EQ(cp437_from_unicode(U'é'), 0x82);
  EXPECT_EQ(cp437_from_unicode(U'ç'), 0x87);
  EXPECT_EQ(cp437_from_unicode(U'½'), 0xAB);
  EXPECT_EQ(cp437_from_unicode(U'A'), 0x41);
  // The lookup is wider than the reverse of cp437_glyph(): code 0xE1 is drawn as ß, and a typed β
  // is given the same code.
  EXPECT_EQ(cp437_from_unicode(U'β'), 0xE1);
  // The smiley has a picture at 0x01 and the house one at 0x7F, but neither is found here, since
  // as typed input those codes would be control codes.
  EXPECT_EQ(cp437_from_unicode(U'☺'), std::nullopt);
  EXPECT_EQ(cp437_from_unicode(U'⌂'), std::nullopt);
  EXPECT_EQ(cp437_from_unicode(U'€'), std::nullopt);
}

class LocaleText : public testing::Test {
 protected:
  // The locale belongs to the whole process, so it is put back even after a failed test; otherwise
  // the tests that follow would run in whichever locale was set last.
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(LocaleText, Utf8LocaleGetsUtf8) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(cp437_to_locale_text("\tCom 1 \x85 4\n\n"), "\tCom 1 \xc3\xa0 4\n\n");
  // Tabs and newlines pass through unchanged, as the line above shows, but 0x01 and 0x1B become
  // the pictures ☺ and ←. An escape byte in program text therefore cannot start a terminal
  // sequence.
  EXPECT_EQ(cp437_to_locale_text("\xfe\x82\x01\x1b"),
            "\xe2\x96\xa0\xc3\xa9\xe2\x98\xba\xe2\x86\x90");
}

TEST_F(LocaleText, AsciiLocaleGetsStandIns) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  EXPECT_EQ(cp437_to_locale_text("d\x82"
                                 "faut \x85 \xfe\x1b"),
            "defaut a #<");
}

TEST_F(LocaleText, GlyphsTheLocaleCannotShowBecomeAsciiStandIns) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  struct Case {
    char32_t glyph;
    char32_t shown;
  };
  const Case cases[] = {{U'A', U'A'}, {U'■', U'#'}, {U'é', U'e'}, {U'Ç', U'C'},
                        {U'█', U'#'}, {U'▀', U'#'}, {U'─', U'-'}, {U'║', U'|'},
                        {U'┼', U'+'}, {U'╝', U'+'}, {U'═', U'-'}, {U'£', U'L'},
                        {U'°', U'o'}, {U'→', U'>'}, {U'⌂', U'^'}, {U'€', U'?'}};
  // A glyph with no near ASCII shape, such as the euro sign, becomes a question mark.
  for (const Case& c : cases) EXPECT_EQ(glyph_for_locale(c.glyph), c.shown) << int(c.glyph);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // The same glyph that gave # a moment ago now comes back unchanged, so the locale in force must
  // be looked up at each call and not remembered from the first.
  EXPECT_EQ(glyph_for_locale(U'■'), U'■');
}

// A message in rows of the terminal's width: whole words on each row, the
// parts of a line set apart by " · " kept together where they fit.
TEST_F(LocaleText, NoticesWrapBetweenWordsAndEndInAnEllipsisWhereCut) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // At 8 columns "a · b c d" needs 9, so the line breaks at the separator, which is dropped; at 9
  // it fits. A word longer than the row is cut at the row's width. When rows run out, the ellipsis
  // must fit too: "one two" fills 7 columns, so "two" gives way and "one …" is left, while 8
  // columns hold "one two…".
  const struct {
    const char* text;
    size_t columns;
    size_t max_rows;
    std::vector<std::u32string> rows;
  } cases[] = {
      {"short", 20, 3, {U"short"}},
      {"", 20, 3, {}},
      {"one two three four", 9, 3, {U"one two", U"three", U"four"}},
      {"a · b c d · e", 8, 3, {U"a", U"b c d", U"e"}},
      {"a · b c d · e", 9, 3, {U"a · b c d", U"e"}},
      {"unbreakableword", 6, 3, {U"unbrea", U"kablew", U"ord"}},
      {"first\nsecond line", 20, 3, {U"first", U"second line"}},
      {"one two three four", 9, 2, {U"one two", U"three…"}},
      {"one two three four", 5, 1, {U"one…"}},
      {"one two three four", 7, 1, {U"one …"}},
      {"one two three four", 8, 1, {U"one two…"}},
      {"wide 一 and é", 20, 1, {U"wide ? and e?"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notice_rows(c.text, c.columns, c.max_rows), c.rows) << c.text;
  }
  // In this locale the ellipsis is three dots and takes three columns. "one two" with the dots
  // would need 10 of the 8 columns, so the row falls back to "one ...".
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  // The locale's characters only: the terminal draws the stand-ins.
  EXPECT_EQ(notice_rows("one two three", 8, 1), std::vector<std::u32string>{U"one ..."});
  EXPECT_EQ(notice_rows("café · x", 20, 1), std::vector<std::u32string>{U"café · x"});
}

TEST(Notice, EachLineIsMadeSafeAndCutWithAnEllipsis) {
  post_notice("one\ntwo\x1b[2J\n" + std::string(300, 'x'));
  // This is a view of the notice and not a copy, so the checks on it are finished before the next
  // notice is posted.
  const std::string_view shown = current_notice(now_us());
  EXPECT_EQ(shown.substr(0, 7), std::string_view("one\ntwo"));
  EXPECT_EQ(shown.find('\x1b'), std::string_view::npos);
  const std::string_view last = shown.substr(shown.rfind('\n') + 1);
  // The limit holds for each line on its own: 300 characters are cut to 200, and the ellipsis
  // comes on top of those.
  EXPECT_EQ(last, std::string(200, 'x') + "\u2026");
  post_notice("fits");
  EXPECT_EQ(current_notice(now_us()), "fits");
}

TEST(Notice, HelpLinesAreAddedOnce) {
  // The list is shared by the whole process and may already hold lines, so the test compares
  // against the size it found.
  const size_t before = help_lines().size();
  add_help_line("Test: a line of the help");
  add_help_line("Test: a line of the help");
  ASSERT_EQ(help_lines().size(), before + 1);
  EXPECT_EQ(help_lines().back(), "Test: a line of the help");
}

// Row 0 of a 40-column screen, as the program and a service leave it.
class StatusRowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    write(0, std::string(40, ' '));
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }

  // Copies the text without a terminator and leaves the rest of the row as it was, as a program
  // writing to the screen would. The column plus the length must stay within the 40 bytes of
  // row0_.
  void write(int col, const std::string& text) {
    std::memcpy(row0_ + col, text.data(), text.size());
  }
  void mark(char letter) { row0_[kConnectionMarkColumn] = letter; }
  // Copies row 0 into the character bytes of the cells, which are the even ones, and shows the
  // result to status_. By default the cursor stands on row 5, away from the status row; passing 0
  // places it on the row, as while a service is writing.
  std::string look(uint8_t cursor_row = 5) {
    for (int col = 0; col < 40; ++col) cells_[col * 2] = static_cast<uint8_t>(row0_[col]);
    return status_.look({.adapter = {},
                         .mode = 1,
                         .columns = 40,
                         .cells = cells_.data(),
                         .cursor_row = cursor_row,
                         .cursor_col = 0,
                         .cursor_visible = true,
                         .palette = {},
                         .cursor_start_line = 6,
                         .cursor_end_line = 7,
                         .changes = 0});
  }

  // Remembers the row from one look() to the next, so the order of the calls within a test
  // matters.
  StatusRow status_;
  char row0_[40] = {};
  std::vector<uint8_t> cells_ = std::vector<uint8_t>(25 * 40 * 2, 0);
};

TEST_F(StatusRowTest, AServiceMessageIsSaidOnceTheCursorHasLeftTheRow) {
  mark('F');
  EXPECT_EQ(look(), "");
  EXPECT_EQ(status_.title(), "KAP F");
  mark('C');
  EXPECT_EQ(look(), "") << "the mark alone is no message";
  write(0, "Service inexistant");
  EXPECT_EQ(look(0), "") << "still being written";
  EXPECT_EQ(look(), "Service inexistant");
  EXPECT_EQ(look(), "") << "said once";
  EXPECT_EQ(status_.title(), "KAP Service inexistant C");
  // Blanking the row also wipes the mark, which is why it is set again. Without the blanks, the
  // last 5 letters of the 18-letter message would stay behind the 13 of the new one.
  write(0, std::string(40, ' '));
  mark('C');
  write(0, "Derni\x8Are page");
  EXPECT_EQ(look(), "Derni\u00E8re page");
}

TEST_F(StatusRowTest, WhatStoodThereWhenTheCallEndedLeavesTheTitle) {
  mark('C');
  write(0, "Service inexistant");
  look();
  mark('F');
  EXPECT_EQ(look(), "");
  EXPECT_EQ(status_.title(), "KAP F");
  mark('C');  // the next call: still stale until the service writes the row
  look();
  EXPECT_EQ(status_.title(), "KAP C");
  // Padded to 18 characters, the length of the old message, so that nothing of it is left on the
  // row. The blanks at the end must not appear in the message.
  write(0, "Bienvenue         ");
  EXPECT_EQ(look(), "Bienvenue");
  EXPECT_EQ(status_.title(), "KAP Bienvenue C");
}

constexpr uint8_t kStandardPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// xterm's 256-colour cube: index 16 + 36 r + 6 g + b, levels 0, 95, 135,
// 175, 215, 255; the CGA's channel levels 0x00, 0x55, 0xAA, 0xFF land on
// 0, 95, 175, 255.
TEST(CellLook, StandardColoursOn256ColourTerminals) {
  // Colour 4 has red at 0xAA, which lands on 175, level 3 of the cube: 16 + 36 * 3 = 124. Colour 8
  // has all three channels at 0x55, level 1: 16 + 36 + 6 + 1 = 59.
  const std::pair<uint8_t, int> expected[] = {
      {0x00, 16},  {0x01, 19},  {0x02, 34},  {0x03, 37},  {0x04, 124}, {0x05, 127},
      {0x06, 130}, {0x07, 145}, {0x08, 59},  {0x09, 63},  {0x0A, 83},  {0x0B, 87},
      {0x0C, 203}, {0x0D, 207}, {0x0E, 227}, {0x0F, 231},
  };
  for (auto [colour, index] : expected) {
    const CellLook fore = cell_look(colour, false, kStandardPalette, ColourDepth::indexed256);
    EXPECT_EQ(fore.fg, index) << int(colour);
    // Bit 7 of the attribute means blinking, so only three bits are left for the background, and
    // colours from 8 up cannot be tested there.
    if (colour < 8) {
      const CellLook back =
          cell_look(colour << 4, false, kStandardPalette, ColourDepth::indexed256);
      EXPECT_EQ(back.bg, index) << int(colour);
    }
  }
}

TEST(CellLook, YellowPaletteValueTurnsBrownYellow) {
  uint8_t palette[16];
  std::copy(std::begin(kStandardPalette), std::end(kStandardPalette), palette);
  palette[6] = 0x26;  // full red, two-thirds green
  // Full red is level 5 and two-thirds green level 3, which gives 214. The palette register
  // decides the colour for text and background alike.
  EXPECT_EQ(cell_look(0x06, false, palette, ColourDepth::indexed256).fg, 16 + 36 * 5 + 6 * 3);
  EXPECT_EQ(cell_look(0x60, false, palette, ColourDepth::indexed256).bg, 16 + 36 * 5 + 6 * 3);
  EXPECT_EQ(cell_look(0x06, false, kStandardPalette, ColourDepth::indexed256).fg, 130);
}

TEST(CellLook, BlinkBit) {
  EXPECT_TRUE(cell_look(0x84, false, kStandardPalette, ColourDepth::indexed256).blink);
  EXPECT_FALSE(cell_look(0x74, false, kStandardPalette, ColourDepth::indexed256).blink);
  // The background is plain black, 16, and not the grey 59 of colour 8: the blink bit must not be
  // counted into the colour.
  EXPECT_EQ(cell_look(0x84, false, kStandardPalette, ColourDepth::indexed256).bg, 16);
}

TEST(CellLook, FewerColoursUseTheBasicOnes) {
  // The PC and the terminal number red and blue the other way round. The text colour 12 becomes 9,
  // and the background 1 becomes 4.
  const CellLook sixteen = cell_look(0x1C, false, kStandardPalette, ColourDepth::basic16);
  EXPECT_EQ(sixteen.fg, 9);  // bright red
  EXPECT_EQ(sixteen.bg, 4);  // blue
  const CellLook brown = cell_look(0x06, false, kStandardPalette, ColourDepth::basic16);
  EXPECT_EQ(brown.fg, 3);
  const CellLook eight = cell_look(0x0E, false, kStandardPalette, ColourDepth::basic8);
  EXPECT_EQ(eight.fg, 3);
  // With eight colours, yellow, 14 on the PC, can only be told from brown by the bold attribute,
  // as both use colour 3.
  EXPECT_TRUE(eight.bold);
  const CellLook none = cell_look(0x70, false, kStandardPalette, ColourDepth::none);
  EXPECT_TRUE(none.reverse);
}

TEST(CellLook, MonochromeAttributes) {
  const auto mono = [](uint8_t attr) {
    return cell_look(attr, true, kStandardPalette, ColourDepth::indexed256);
  };
  // Whole looks are compared, so a monochrome attribute must also leave the colours and every
  // attribute not named here at their defaults.
  EXPECT_EQ(mono(0x07), CellLook{});
  EXPECT_EQ(mono(0x70), CellLook{.reverse = true});
  EXPECT_EQ(mono(0x01), CellLook{.underline = true});
  EXPECT_EQ(mono(0x0F), CellLook{.bold = true});
  EXPECT_EQ(mono(0x00), CellLook{.hidden = true});
  EXPECT_EQ(mono(0x87), CellLook{.blink = true});
}

TEST(WideGlyph, CellsTwoColumnsWide) {
  const auto pair = [](uint8_t code) {
    // The neighbour is a blank, so nothing joins to it. The right half then depends on the glyph
    // alone: ┌ has an arm to the right and goes on as ─, while ┐ has none and is followed by a
    // blank.
    const WideGlyph glyph = wide_glyph(code, ' ');
    return std::u32string{glyph.left, glyph.right};
  };
  EXPECT_EQ(pair('A'), U"A ");
  EXPECT_EQ(pair(0x82), U"é ");
  EXPECT_EQ(pair(0xDB), U"██");
  EXPECT_EQ(pair(0xDF), U"▀▀");
  EXPECT_EQ(pair(0xDD), U"█ ");
  EXPECT_EQ(pair(0xDE), U" █");
  EXPECT_EQ(pair(0xC4), U"──");
  EXPECT_EQ(pair(0xDA), U"┌─");
  EXPECT_EQ(pair(0xBF), U"┐ ");
  EXPECT_EQ(pair(0xB3), U"│ ");
  EXPECT_EQ(pair(0xCD), U"══");
  EXPECT_EQ(pair(0xC9), U"╔═");
  EXPECT_EQ(pair(0xD3), U"╙─");
  EXPECT_EQ(pair(0x01), U"☺ ");
}

// Pages draw rules and frames as runs of underscores: a run stays one
// unbroken line when each cell is two columns wide, while an underscore in a
// word ("ALT_X") stays one character.
TEST(WideGlyph, UnderscoresJoinOnlyEachOther) {
  const auto drawn = [](std::string_view cells) {
    std::u32string shown;
    for (size_t i = 0; i < cells.size(); ++i) {
      // Each cell is drawn with the one after it in view, and the last with a blank, as at the end
      // of a row.
      const WideGlyph glyph = wide_glyph(cells[i], i + 1 < cells.size() ? cells[i + 1] : ' ');
      shown += glyph.left;
      shown += glyph.right;
    }
    return shown;
  };
  EXPECT_EQ(drawn("ALT_X"), U"A L T _ X ");
  // Three of the four underscores are followed by another and fill both columns; the last fills
  // one. That makes 7 in a row and then a blank before the b.
  EXPECT_EQ(drawn("a____b"), U"a _______ b ");
  EXPECT_EQ(drawn("_"), U"_ ");
  EXPECT_EQ(drawn("-- "), U"- -   ");
  // An underscore does not join the line glyph after it, although that one fills both of its own
  // columns.
  EXPECT_EQ(drawn("\xDB\xDB_\xC4"), U"████_ ──");
}

}  // namespace
}  // namespace host
