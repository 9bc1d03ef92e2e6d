// The demo service's page compiler: page sources to the exact videotex bytes
// a Minitel expects, and the faults it reports.
#include <gtest/gtest.h>

#include <string>

#include "host/services/demo/page_compiler.h"
#include "host/services/demo/page_sources.h"

namespace demo {
namespace {

// Every page begins with a page clear and the cursor off.
const std::string kStart = "\x0C\x14";

// A failed compilation is reported here with its source and error, and then gives an empty string.
// That cannot equal an expected value, since each of those begins with kStart.
std::string compiled(std::string_view source) {
  std::string error;
  std::optional<Page> page = compile_page(source, error);
  EXPECT_TRUE(page) << source << ": " << error;
  return page ? page->bytes : "";
}

// Some expected strings are split in two because a hex escape takes in every hex digit that
// follows: "\x45AB" would be read as one escape, while "\x45" "AB" gives three bytes.
struct BytesCase {
  const char* source;
  std::string bytes;  // after kStart
};

class CompilerBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(CompilerBytesTest, GivesTheBytes) {
  EXPECT_EQ(compiled(GetParam().source), kStart + GetParam().bytes) << GetParam().source;
}

// Rows and columns are sent with 0x40 added, so 24 40 becomes 0x58 0x68. Colours work alike after
// ESC, from 0x40 for the foreground and 0x50 for the background: red is 1 and gives 0x41, blue is
// 4 and gives 0x54. @enqrom sends only its request; the position after it leaves no bytes. A
// comment line leaves none either.
INSTANTIATE_TEST_SUITE_P(
    Directives, CompilerBytesTest,
    ::testing::Values(
        // US row column, rows and columns from 1.
        BytesCase{"@pos 1 1", "\x1F\x41\x41"}, BytesCase{"@pos 24 40", "\x1F\x58\x68"},
        BytesCase{"@pos 3 5\nAB",
                  "\x1F\x43\x45"
                  "AB"},
        BytesCase{"@fg black", "\x1B\x40"}, BytesCase{"@fg red", "\x1B\x41"},
        BytesCase{"@fg white", "\x1B\x47"}, BytesCase{"@bg blue", "\x1B\x54"},
        BytesCase{"@bg cyan", "\x1B\x56"}, BytesCase{"@size normal", "\x1BL"},
        BytesCase{"@size tall", "\x1BM"}, BytesCase{"@size wide", "\x1BN"},
        BytesCase{"@size double", "\x1BO"}, BytesCase{"@flash on", "\x1BH"},
        BytesCase{"@flash off", "\x1BI"}, BytesCase{"@inverse on", "\x1B]"},
        BytesCase{"@inverse off", "\x1B\\"}, BytesCase{"@roll on", "\x1B\x3A\x69\x43"},
        BytesCase{"@roll off", "\x1B\x3A\x6A\x43"}, BytesCase{"@enqrom 5 1", "\x1B\x39\x7B"},
        BytesCase{"# a comment\n@fg red", "\x1B\x41"}));

// An accented letter is 0x19, the accent's code and then the plain letter, so "é" becomes 0x19
// 0x42 e. A line break is held back until more text comes: with "@fg red" between A and B the CR
// LF follows the colour, @pos cancels it, and a newline at the end of the source sends nothing. In
// the last case A and B fill columns 39 and 40, the terminal has already moved to the next row,
// and a CR LF before C would skip one.
INSTANTIATE_TEST_SUITE_P(
    Text, CompilerBytesTest,
    ::testing::Values(BytesCase{"é è ê ë",
                                "\x19\x42"
                                "e \x19\x41"
                                "e \x19\x43"
                                "e \x19\x48"
                                "e"},
                      BytesCase{"à â",
                                "\x19\x41"
                                "a \x19\x43"
                                "a"},
                      BytesCase{"î ï ô ù ü", "\x19\x43i \x19\x48i \x19\x43o \x19\x41u \x19\x48u"},
                      BytesCase{"£°±½", "\x19\x23\x19\x30\x19\x31\x19\x3D"},
                      BytesCase{"←↑→↓", "\x19\x2C\x19\x2D\x19\x2E\x19\x2F"},
                      BytesCase{"{fg red}A{fg green}B",
                                "\x1B\x41"
                                "A\x1B\x42"
                                "B"},
                      BytesCase{"{size double}{inverse on}X", "\x1BO\x1B]X"},
                      // Lines of one run are separated, not ended, by CR LF.
                      BytesCase{"A\nB", "A\r\nB"}, BytesCase{"A\n\nB\n", "A\r\n\r\nB"},
                      BytesCase{"A\r\nB\r\n", "A\r\nB"},
                      BytesCase{"A\n@fg red\nB", "A\x1B\x41\r\nB"},
                      BytesCase{"A\n@pos 2 1\nB",
                                "A\x1F\x42\x41"
                                "B"},
                      // A full row has wrapped already.
                      BytesCase{"@pos 1 39\nAB\nC",
                                "\x1F\x41\x67"
                                "ABC"}));

// The pixels of a cell count from left to right and top to bottom as bits 0, 1, 2, 3, 4 and 6. Top
// left alone is 0x20 + 0x01 = 0x21, bottom left 0x20 + 0x10 = 0x30, bottom right 0x20 + 0x40 =
// 0x60. Missing pixels and lines count as blank. A colour code is sent only on a change: "ww"
// needs none because white is the starting colour, and "####" in yellow needs one for both cells.
// A block without pixels sends nothing, not even its position.
INSTANTIATE_TEST_SUITE_P(
    Mosaics, CompilerBytesTest,
    ::testing::Values(
        // SO, one G1 code per 2 x 3 pixels, SI: bits 0-4 over 0x20, the
        // bottom-right pixel in bit 6.
        BytesCase{"@mosaic 2 1\n#.\n..\n..\n@end", "\x1F\x42\x41\x0E\x21\x0F"},
        BytesCase{"@mosaic 2 1\n#.\n..\n.#\n@end", "\x1F\x42\x41\x0E\x61\x0F"},
        BytesCase{"@mosaic 2 1\n##\n##\n##\n@end", "\x1F\x42\x41\x0E\x7F\x0F"},
        BytesCase{"@mosaic 2 1\n..\n..\n#.\n@end", "\x1F\x42\x41\x0E\x30\x0F"},
        BytesCase{"@mosaic 2 1\n .\n\n.#\n@end", "\x1F\x42\x41\x0E\x60\x0F"},
        // Two character rows, the second one a single pixel line.
        BytesCase{"@mosaic 2 3\n#\n\n\n.#\n@end",
                  "\x1F\x42\x43\x0E\x21\x0F\x1F\x43\x43\x0E\x22\x0F"},
        // Colours: a letter per pixel, '#' in the block's colour.
        BytesCase{"@mosaic 1 1\nr.g.\n....\n....\n@end",
                  "\x1F\x41\x41\x0E\x1B\x41\x21\x1B\x42\x21\x0F"},
        BytesCase{"@mosaic 1 1 yellow\n####\n@end", "\x1F\x41\x41\x0E\x1B\x43\x23\x23\x0F"},
        BytesCase{"@mosaic 1 1\nww..rr\n@end", "\x1F\x41\x41\x0E\x23\x20\x1B\x41\x23\x0F"},
        BytesCase{"@mosaic 1 1\n\n@end", ""}));

TEST(CompilerTest, FieldIsDrawnAtTheEndWithTheCursorInIt) {
  std::string error;
  std::optional<Page> page = compile_page("Choix :\n@field 24 15 2", error);
  ASSERT_TRUE(page) << error;
  // The field is a dot followed by 0x12 0x41, which repeats it once more for a length of 2. The
  // position 0x58 0x4F is then sent again, since drawing the dots moved the cursor past the start,
  // and 0x11 turns the cursor on last.
  EXPECT_EQ(page->bytes, kStart + "Choix :\x1F\x58\x4F.\x12\x41\x1F\x58\x4F\x11");
  EXPECT_EQ(page->field, (InputField{{24, 15}, 2}));
  EXPECT_FALSE(page->identification);
}

// With a length of 1 the single dot is the whole field, so no repeat code may follow it.
TEST(CompilerTest, OneCharacterFieldNeedsNoRepeat) {
  EXPECT_EQ(compiled("@field 3 1 1"), kStart + "\x1F\x43\x41.\x1F\x43\x41\x11");
}

TEST(CompilerTest, RecordsWhereTheIdentificationGoes) {
  std::string error;
  std::optional<Page> page = compile_page("@enqrom 13 4", error);
  ASSERT_TRUE(page) << error;
  EXPECT_EQ(page->identification, (Position{13, 4}));
  EXPECT_FALSE(page->field);
}

// The state at the end of the page counts: a page that turns roll mode on and off again reports
// false, and so does one that never mentions it.
TEST(CompilerTest, RecordsWhetherThePageLeavesRollModeOn) {
  std::string error;
  EXPECT_TRUE(compile_page("@roll on\nA", error)->leaves_roll_mode);
  EXPECT_FALSE(compile_page("@roll on\n@roll off", error)->leaves_roll_mode);
  EXPECT_FALSE(compile_page("A", error)->leaves_roll_mode);
}

TEST(CompilerTest, RollModeLetsTextRunPastTheBottom) {
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "x\n";
  std::string error;
  EXPECT_FALSE(compile_page("@pos 1 1\n" + lines, error));
  EXPECT_EQ(error, "line 26: text runs past row 24");
  EXPECT_TRUE(compile_page("@roll on\n@pos 1 1\n" + lines, error)) << error;
}

struct FaultCase {
  const char* source;
  const char* error;
};

class CompilerFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CompilerFaultTest, ReportsTheFault) {
  std::string error;
  // The result must be empty as well as the message right; a page returned along with an error
  // would fail here.
  EXPECT_FALSE(compile_page(GetParam().source, error)) << GetParam().source;
  EXPECT_EQ(error, GetParam().error) << GetParam().source;
}

// The limits are missed by one where possible. Double-size letters take two columns, so from
// column 30 the letters A to E end at column 39 and F would need 40 and 41. Four pixel lines make
// two character rows, which from row 24 reach row 25. A mosaic that does not fit is reported on
// its @end line, a bad pixel on its own line, and a missing @end on the last line of the source.
INSTANTIATE_TEST_SUITE_P(
    Faults, CompilerFaultTest,
    ::testing::Values(
        FaultCase{"@pos 0 1", "line 1: position out of the page (rows 1-24, columns 1-40)"},
        FaultCase{"A\n@pos 25 1", "line 2: position out of the page (rows 1-24, columns 1-40)"},
        FaultCase{"@pos 1 41", "line 1: position out of the page (rows 1-24, columns 1-40)"},
        FaultCase{"@pos 1 x", "line 1: position out of the page (rows 1-24, columns 1-40)"},
        FaultCase{"@pos 1", "line 1: @pos takes ROW COL"},
        FaultCase{"@fg pink", "line 1: unknown colour 'pink'"},
        FaultCase{"@size huge", "line 1: unknown size 'huge'"},
        FaultCase{"@blink on", "line 1: unknown directive 'blink on'"},
        FaultCase{"@flash maybe", "line 1: unknown directive 'flash maybe'"},
        FaultCase{"@roll", "line 1: @roll takes on or off"},
        FaultCase{"@", "line 1: empty directive"}, FaultCase{"{fg red", "line 1: '{' without '}'"},
        FaultCase{"a}", "line 1: '}' without '{'"}, FaultCase{"{}", "line 1: empty {}"},
        FaultCase{"{fg}", "line 1: @fg takes one word"},
        FaultCase{"0123456789012345678901234567890123456789X", "line 1: text runs past column 40"},
        FaultCase{"@pos 1 30\n{size double}ABCDEF", "line 2: text runs past column 40"},
        FaultCase{"École", "line 1: a character the Minitel cannot show"},
        // The terminal draws a cedilla's c plain and ¼ as ½: a page cannot promise them.
        FaultCase{"ça", "line 1: a character the Minitel cannot show"},
        FaultCase{"¼", "line 1: a character the Minitel cannot show"},
        FaultCase{"\t", "line 1: a character the Minitel cannot show"},
        FaultCase{"@mosaic 1 1\n##\n#r\n@end", "line 3: two colours in one mosaic character"},
        FaultCase{"@mosaic 1 1\n#x\n@end", "line 2: unknown pixel 'x'"},
        FaultCase{"@mosaic 1 1\n##", "line 2: @mosaic without @end"},
        FaultCase{"@mosaic 1 40\n####\n@end", "line 3: mosaic runs past column 40"},
        FaultCase{"@mosaic 24 1\n#\n#\n#\n#\n@end", "line 6: mosaic runs past row 24"},
        FaultCase{"@field 24 40 2", "line 1: field length must keep the field on its row"},
        FaultCase{"@field 24 1 1\n@field 23 1 1", "line 2: a page has one input field"},
        FaultCase{"@enqrom 24 1", "line 1: the answer takes two rows"}));

TEST(CompilerTest, EveryBuiltInPageCompiles) {
  std::vector<std::string> names;
  for (const PageSource& source : page_sources()) {
    std::string error;
    EXPECT_TRUE(compile_page(source.text, error)) << source.name << ".page " << error;
    names.emplace_back(source.name);
  }
  // The loop above would also pass with an empty list, so the pages named here must be present.
  // Further pages are allowed.
  for (const char* wanted : {"sommaire", "guide", "fin", "couleurs-1", "couleurs-2", "mosaiques",
                             "tailles-1", "tailles-2", "accents", "defilement", "identification"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  }
}

}  // namespace
}  // namespace demo
