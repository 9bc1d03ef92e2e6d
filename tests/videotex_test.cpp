// The videotex decoder, fed through the real path (line, UART, interrupt,
// ring, main loop) after a fresh start with carrier up, and judged by what the
// screen shows and what goes out on the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/devices.h"
#include "program/platform.h"
#include "program/serial/serial.h"
#include "support/rig.h"
#include "support/screen_script.h"

namespace {

using screen_script::bytes;
using screen_script::check;

// A started program with carrier up and the connection report sent.
class Terminal {
 public:
  explicit Terminal(pc::Adapter adapter = pc::Adapter::vga) : rig(adapter) {
    rig.start({"1", "9600"});
    rig.line().lines.dcd = true;
    rig.pass_until([&] { return rig.line().sent.find("\x13\x53") != std::string::npos; });
    // Takes the connection report off the line, so that `sent` statements and the comparison of
    // split runs see only what a case's own input caused.
    rig.line().take_sent();
  }
  // Takes script notation, while feed() takes the bytes themselves. Split input must go through
  // feed(), because a cut in the script text could fall inside a <NAME>.
  void receive(std::string_view script) { feed(bytes(script)); }
  // Until the decoder has every byte and its answers have left on the line.
  void feed(std::string_view input) {
    rig.receive(input);
    rig.pass_until([] { return port_table[0].tx.count == 0; });
    rig.run_for_ms(20);  // the last byte leaves the transmitter
  }
  // Idle passes and a local key turned over twice: nothing the main loop does
  // between two bytes may disturb a sequence.
  void between_bytes() {
    rig.pass(3);
    // One F3 switches between page mode and roll mode, which would change what a later LF does at
    // the bottom. The second press brings the first mode back, so only the disturbance itself
    // remains.
    for (int twice = 0; twice < 2; ++twice) {
      rig.press_scan(0x3D);  // F3
      rig.pass(2);
    }
  }
  rig::Rig rig;
};

// One row of a test table. The name appears in the trace of a failure; input and expect are both
// in script notation, and input is turned into bytes before it is split.
struct Case {
  const char* name;
  const char* input;   // after an FF, so on a blank page with the cursor at (0, 1)
  const char* expect;  // screen_script expectations
};

// Each case runs on a fresh terminal, then again with its input split at every
// position and the main loop busy in between: the screen must come out the
// same.
void run_cases(const std::vector<Case>& cases, pc::Adapter adapter = pc::Adapter::vga) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = bytes(c.input);
    std::string whole_screen;
    std::string whole_sent;
    {
      // The enclosing block ends this Terminal before the split runs create theirs, since the
      // program's state, such as port_table, is global.
      Terminal t(adapter);
      // Sent apart from the input, so that the splits fall only inside the case's own bytes and
      // never before the page is clear.
      t.receive("<FF>");
      t.feed(input);
      whole_screen = screen_script::snapshot(t.rig);
      // Copied before check(), which empties the line's sent bytes when the case has a `sent`
      // statement.
      whole_sent = t.rig.line().sent;
      EXPECT_EQ(check(t.rig, c.expect), "");
    }
    // Positions count bytes, not script characters: "<ESC>Ax" is three bytes and is split after
    // ESC and after A. An input of one byte has no split and runs only whole.
    for (size_t split = 1; split < input.size(); ++split) {
      Terminal t(adapter);
      t.receive("<FF>");
      t.feed(input.substr(0, split));
      t.between_bytes();
      t.feed(input.substr(split));
      // Compared with the whole run rather than with c.expect, so a difference in a cell that the
      // expectations do not mention is found too.
      EXPECT_EQ(screen_script::snapshot(t.rig), whole_screen) << "split at " << split;
      EXPECT_EQ(t.rig.line().sent, whole_sent) << "split at " << split;
    }
  }
}

// US takes a row byte and a column byte: the row is the first less 0x40, the column the second
// less 0x41. So EA is column 0 of row 5, and Xh is column 39 of row 24. The page is rows 1 to 24;
// row 0 is the status row. These cases run in page mode, where moves past an edge wrap.
TEST(VideotexControlCodes, MoveTheCursorByTheWindowRules) {
  // In the bottom-right HT case the cursor reaches (0, 0) without a US, so nothing was saved: the
  // LF after it just steps down to (0, 1) and does not return to a saved position.
  run_cases({
      {"BS at page top-left wraps to bottom-right", "<BS>", "cursor 39 24"},
      {"BS inside a row", "abc<BS><BS>", "cursor 1 1"},
      {"BS at the left edge goes up a row", "<US>EA<BS>", "cursor 39 4"},
      {"VT on the first page row wraps to the bottom", "<US>AE<VT>", "cursor 4 24"},
      {"VT inside the page", "<US>EE<VT>", "cursor 4 4"},
      {"HT at bottom-right goes to the status row, no excursion", "<US>EE<US>Xh<HT><LF>",
       "cursor 0 1"},
      {"HT inside a row", "<HT><HT>", "cursor 2 1"},
      {"LF at the bottom returns to the page top, left edge", "<US>XM<LF>", "cursor 0 1"},
      {"LF inside the page keeps the column", "<US>EM<LF>", "cursor 12 6"},
      {"CR keeps the row", "<US>EFabc<CR>", "cursor 0 5"},
      {"codes without an action", "a<DLE><SEP><NAK><ETB><SUB><FS><GS>b",
       "text 0 1 \"ab \"; cursor 2 1"},
      {"ENQ and ACK are shown", "<ENQ><ACK>", "text 0 1 \"<x05><x06>\"; cursor 2 1"},
      {"ESC swallows FF", "x<ESC><FF>", "text 0 1 \"x\"; cursor 1 1"},
      {"ESC swallows CR", "ab<ESC><CR>", "cursor 2 1"},
      {"DC4 hides the cursor", "<DC4>", "visible 0"},
      {"DC1 shows it again", "<DC4><DC1>", "visible 1"},
  });
}

// ESC : i C switches roll mode on, so a move past the top or bottom shifts rows 1 to 24 instead of
// wrapping. In the first case "abc" stands on row 1, BS from (0, 1) pushes it to row 2, and the
// cursor ends at the right end of the new blank row 1.
TEST(VideotexControlCodes, RollModeScrollsThePageButNeverTheStatusRow) {
  // The status row case scrolls in both directions, two LF at the bottom and one BS at the top,
  // and row 0 must still hold its text. In the last case green on blue gives the new row attribute
  // 1A in all 40 cells.
  run_cases({
      {"BS at page top-left scrolls down", "<ESC>:iCabc<US>AA<BS>",
       "blank 1; attr 0 1 0F*40; row 2 \"abc\"; cursor 39 1"},
      {"VT on the first page row scrolls down", "<ESC>:iCabc<US>AE<VT>",
       "blank 1; row 2 \"abc\"; cursor 4 1"},
      {"HT at bottom-right scrolls up", "<ESC>:iC<US>BAabc<US>Xh<HT>",
       "row 1 \"abc\"; blank 24; cursor 0 24"},
      {"LF at the bottom scrolls up, column kept", "<ESC>:iC<US>BAabc<US>XM<LF>",
       "row 1 \"abc\"; cursor 12 24"},
      {"status row stays", "<US>@Atop<LF><ESC>:iC<US>XA<LF><LF><US>AA<BS>", "text 0 0 \"top\""},
      {"scrolled-in row takes the current attribute", "<ESC>:iC<US>XA<ESC>B<ESC>T<LF>",
       "attr 0 24 1A*40"},
  });
}

// The rows are filled with x and REP 0x67, which adds 0x67 - 0x40 = 39 more, 40 in all. CAN then
// blanks from the cursor on with the current colours and leaves the cursor where it is: cell 2
// keeps 0F and cells 3 to 39 become 0A.
TEST(VideotexControlCodes, CancelBlanksToTheEndOfTheRow) {
  // Double height also occupies the row above, so CAN blanks that row from the same column. From
  // row 1 the row above would be the status row, which must keep its text.
  run_cases({
      {"CAN from column 3", "x<REP><x67><US>AD<ESC>B<CAN>",
       "text 0 1 \"xxx \"; attr 2 1 0F 0A 0A; attr 39 1 0A; cursor 3 1"},
      {"CAN in the last column blanks one cell", "x<REP><x67><US>Ah<CAN>",
       "text 37 1 \"xx \"; cursor 39 1"},
      {"CAN in double height blanks the upper half too", "<US>DAaaa<US>EAbbb<US>EB<ESC>M<CAN>",
       "text 0 4 \"a  \"; text 0 5 \"b  \"; cursor 1 5"},
      {"CAN in double height on the first page row spares the status row",
       "<US>@Axxx<LF><US>AAyyy<US>AA<ESC>M<CAN>", "text 0 0 \"xxx\"; blank 1"},
  });
}

// RS goes to (0, 1) and drops colours, inverse, mosaic set, size and flashing, but clears no cell:
// "yy" on row 2 stays. Two LF then lead to row 3, where x appears as a plain letter in 0F.
TEST(VideotexControlCodes, RecordSeparatorHomesAndResets) {
  // The excursion case would end at (10, 5), the position saved before the status row, if RS left
  // the saved state in place; instead LF moves from row 1 to row 2.
  run_cases({
      {"RS", "<US>BAyy<US>EE<ESC>A<SO><ESC>O<ESC>]<RS><LF><LF>x",
       "text 0 2 \"yy\"; text 0 3 \"x \"; attr 0 3 0F 07; cursor 1 3"},
      {"RS ends flashing", "<ESC>H<RS><ESC>Ix", "attr 0 1 0F"},
      {"flashing can start again after RS", "<ESC>H<RS><ESC>Hx", "attr 0 1 8F"},
      {"RS ends an excursion without a restore", "<US>EK<US>@A<RS><LF>", "cursor 0 2"},
  });
}

// The z after each sequence proves the exact length: with one byte too few swallowed, a parameter
// would stand in column 0, and with one too many, z would be gone.
TEST(VideotexControlCodes, SequencesWithoutActionSwallowTheirParameters) {
  // In the PRO3 case the swallowed bytes are ESC, A and A, so the inner ESC A must not turn z red.
  // The ESC / case first selects roll mode; LF at the bottom then wraps to (0, 1), which shows
  // that page mode is back.
  run_cases({
      {"ESC 0x20 skips 2", "<ESC> XYz", "row 1 \"z\"; cursor 1 1"},
      {"ESC 0x22 skips 1", "<ESC><x22>Yz", "row 1 \"z\""},
      {"ESC # skips 2", "<ESC>#XYz", "row 1 \"z\""},
      {"ESC 5 skips 1", "<ESC>5Yz", "row 1 \"z\""},
      {"ESC 6 skips 1", "<ESC>6Yz", "row 1 \"z\""},
      {"ESC [ skips 1", "<ESC>[Yz", "row 1 \"z\""},
      {"PRO3 swallows three bytes, ESC among them", "<ESC>;<ESC>AAz", "row 1 \"z\"; attr 0 1 0F"},
      {"ESC / selects page mode and swallows a byte", "<ESC>:iC<ESC>/Q<US>XM<LF>",
       "blank 1; cursor 0 1"},
      {"skipped control codes have no effect", "ab<ESC><x20><CR><FF>", "row 1 \"ab\"; cursor 2 1"},
  });
}

// Every pattern of the semi-graphic set, in the order of the received codes
// 0x20 to 0x3F, then 0x40 to 0x5F (0x60 to 0x7F give the same).
constexpr const char* kMosaicCodes20To3F =
    " <xDF><xDF><xDF><xFE><xDD><xDF><xDF><xDE><xDF><xDE><xDF><xDF><xDF><xDF><xDF>"
    "<xDC><xDD><xFE><xDF><xDD><xDD><xDD><xDB><xDC><xDB><xDE><xDB><xDC><xDB><xDB><xDB>";
constexpr const char* kMosaicCodes40To5F =
    "<xDC><xFE><xDE><xDF><xDC><xDD><xDB><xDB><xDE><xDE><xDE><xDB><xDC><xDB><xDB><xDB>"
    "<xDC><xDC><xDC><xDC><xDC><xDB><xDB><xDB><xDB><xDB><xDB><xDB><xDB><xDB><xDB><xDB>";

TEST(VideotexCharacters, MosaicSetShowsEveryPattern) {
  Terminal t;
  std::string low;
  std::string high;
  std::string top;
  for (int b = 0x20; b < 0x40; ++b) low += static_cast<char>(b);
  for (int b = 0x40; b < 0x60; ++b) high += static_cast<char>(b);
  for (int b = 0x60; b < 0x80; ++b) top += static_cast<char>(b);
  t.receive("<FF><US>AA<SO>");
  // Sent as raw bytes because the range contains 0x3C, "<", which the script notation would read
  // as the start of a name.
  t.rig.receive(low);
  // SO is needed again in each row, since US goes back to the letters.
  t.receive("<US>CA<SO>");
  t.rig.receive(high);
  t.receive("<US>EA<SO>");
  t.rig.receive(top);
  EXPECT_EQ(check(t.rig, std::string("text 0 1 \"") + kMosaicCodes20To3F + "\"; text 0 3 \"" +
                             kMosaicCodes40To5F + "\"; text 0 5 \"" + kMosaicCodes40To5F + "\""),
            "");
}

// REP shows the last character again, as often as its parameter less 0x40 says; a smaller
// parameter, such as CR, shows none and has no effect of its own. REP 0x7F after x gives 1 + 63 =
// 64 cells, 40 on row 1 and 24 on row 2.
TEST(VideotexCharacters, SubstitutionsMosaicAndRepetition) {
  // What is repeated is the glyph as shown, not the byte received. After <SO>a<SI> the letters are
  // active again, yet REP gives another mosaic, and after an accent sequence it repeats the
  // accented letter.
  run_cases({
      {"plain text", "Az", "row 1 \"Az\"; attr 0 1 0F 0F 07; cursor 2 1"},
      {"six substitutions", "A<x60><x7E><x7B><x7C><x7D><x7F>z",
       "text 0 1 \"A<xC4><xC4><xB3><xB3><xB3><xDB>z\""},
      {"mosaic samples", "<SO> <x7F>5jpAa<ENQ><ACK>",
       "text 0 1 \" <xDB><xDD><xDE><xDC><xFE><xFE><xDD><xDF>\""},
      {"SI back to letters", "<SO>a<SI>a", "text 0 1 \"<xFE>a\""},
      {"REP 0x43 shows three more", "a<REP>C", "row 1 \"aaaa\"; cursor 4 1"},
      {"REP 0x40 shows none", "a<REP>@", "row 1 \"a\"; cursor 1 1"},
      {"REP takes a control code as its count", "ab<REP><CR>", "row 1 \"ab\"; cursor 2 1"},
      {"REP of a substituted character", "<x7E><REP>B", "text 0 1 \"<xC4><xC4><xC4> \""},
      {"REP of a mosaic is not translated again", "<SO>a<SI><REP>A", "text 0 1 \"<xFE><xFE> \""},
      {"REP of an accented letter", "<SS2>Be<REP>B", "text 0 1 \"<x82><x82><x82> \""},
      {"REP 0x7F gives 63", "x<REP><x7F>",
       "text 0 1 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"; "
       "row 2 \"xxxxxxxxxxxxxxxxxxxxxxxx\"; cursor 24 2"},
  });
}

// Needs a terminal that has received no character yet: the character to repeat is then still code
// 0. Parameter B is 0x42, so two such cells appear and the cursor moves to column 2.
TEST(VideotexCharacters, RepetitionBeforeAnyCharacterShowsCodeZero) {
  Terminal t;
  t.receive("<FF><REP>B");
  EXPECT_EQ(check(t.rig, "text 0 1 \"<x00><x00> \"; attr 0 1 0F 0F; cursor 2 1"), "");
}

// Double width takes the cell to the right and double height the row above, both filled with
// blanks, so the cursor moves on by two columns or two rows. In the last column there is no right
// half: x stands alone and the q at the start of the next row survives.
TEST(VideotexCharacters, WrapAndBottomOfThePage) {
  // At bottom-right a double-height character moves on by two rows: in page mode to row 2, which
  // leaves row 1 for the upper half of the next one, and in roll mode by scrolling twice, so x
  // moves from row 24 to row 22. The status row never wraps; its last cell is overwritten.
  run_cases({
      {"last column wraps", "<US>Jhx", "text 39 10 \"x\"; cursor 0 11"},
      {"page mode: bottom-right returns to the top", "abc<US>Xhx",
       "row 1 \"abc\"; text 39 24 \"x\"; cursor 0 1"},
      {"roll mode: bottom-right scrolls one row", "<ESC>:iC<US>BAabc<US>Xhx",
       "row 1 \"abc\"; text 39 23 \"x\"; blank 24; attr 0 24 0F*40; cursor 0 24"},
      {"page mode: double height at bottom-right goes to row 2", "<US>Xh<ESC>Mx",
       "text 39 24 \"x\"; text 39 23 \" \"; cursor 0 2"},
      {"roll mode: double height at bottom-right scrolls two rows",
       "<ESC>:iC<US>CAabc<US>Xh<ESC>Mx",
       "row 1 \"abc\"; text 39 22 \"x\"; blank 23; blank 24; cursor 0 24"},
      {"double height on the first page row spares the status row", "<US>@Azz<LF><US>AA<ESC>Mx",
       "text 0 0 \"zz\"; text 0 1 \"x\"; cursor 1 1"},
      {"double height writes a blank above", "<US>DAyyy<US>EB<ESC>Mx",
       "text 0 4 \"y y\"; text 0 5 \" x \"; cursor 2 5"},
      {"double width in column 10", "<US>EAyyyyyyyyyyyyyyy<US>EK<ESC>Nx",
       "text 9 5 \"yx y\"; cursor 12 5"},
      {"double width in the last column wraps without a right half", "<US>FAq<US>Eh<ESC>Nx",
       "text 39 5 \"x\"; text 0 6 \"q\"; cursor 0 6"},
      {"double size in column 10 of row 5",
       "<US>DAyyyyyyyyyyyyyyy<US>EAyyyyyyyyyyyyyyy<US>EK<ESC>Ox",
       "text 9 4 \"y  y\"; text 9 5 \"yx y\"; attr 10 4 0F 0F; attr 10 5 0F 0F; cursor 12 5"},
      {"double size wraps two rows", "<US>Eh<ESC>Ox", "cursor 0 7"},
      {"status row stops at its last column", "<US>@hab", "text 39 0 \"b\"; cursor 39 0"},
      {"status row: double width in the next-to-last column", "<US>@g<ESC>Nxy",
       "text 39 0 \"y\"; cursor 39 0"},
  });
}

// Code page 437 results of the four combining accents on a, e, i, o, u.
TEST(VideotexAccents, EveryCombinationOfAccentAndVowel) {
  const char accents[] = {'A', 'B', 'C', 'H'};
  const char vowels[] = {'a', 'e', 'i', 'o', 'u'};
  // Rows follow `accents` and columns follow `vowels`: accent B with e is expected[1][1], 0x82. A
  // change to one of the arrays needs the same change here.
  const uint8_t expected[4][5] = {
      {0x85, 0x8A, 0x8D, 0x95, 0x97},
      {0xA0, 0x82, 0xA1, 0xA2, 0xA3},
      {0x83, 0x88, 0x8C, 0x93, 0x96},
      {0x84, 0x89, 0x8B, 0x94, 0x81},
  };
  Terminal t;
  t.receive("<FF>");
  std::string input;
  std::string shown;
  for (int a = 0; a < 4; ++a) {
    for (int v = 0; v < 5; ++v) {
      input += std::string("\x19") + accents[a] + vowels[v];
      shown += static_cast<char>(expected[a][v]);
    }
  }
  t.rig.receive(input);
  // Each sequence of three bytes shows one cell, so the 20 combinations fill columns 0 to 19 and
  // the cursor ends in column 20.
  EXPECT_EQ(t.rig.row_text(1, 0, 19), shown);
  EXPECT_EQ(t.rig.cursor_col(), 20);
}

TEST(VideotexAccents, EverySpecialCharacter) {
  const char codes[] = "#$&',-./018<=>jz";
  // Paired with `codes` by position, so both lists must keep the same length and order; "#" gives
  // 0x9C.
  const uint8_t expected[] = {0x9C, 0x24, 0x23, 0x27, 0x1B, 0x18, 0x1A, 0x19,
                              0xF8, 0xF1, 0xF6, 0xAB, 0xAB, 0xA8, 0xA8, 0xA8};
  Terminal t;
  t.receive("<FF>");
  std::string input;
  // Built without the script notation because "<" is one of the codes. The loop stops at the
  // terminating zero of the string literal.
  for (const char* c = codes; *c != '\0'; ++c) input += std::string("\x19") + *c;
  t.rig.receive(input);
  EXPECT_EQ(t.rig.row_text(1, 0, 15), std::string(expected, expected + 16));
  EXPECT_EQ(t.rig.cursor_col(), 16);
}

// A failed pair ends in one of two ways. After a real accent such as B the second byte is handled
// afresh, so a capital is shown, and ESC or SS2 starts its own sequence. After 0x44 to 0x47 the
// letter is lost.
TEST(VideotexAccents, SequencesThatDoNotCombine) {
  // Codes 0x40, 0x49 and 0x4B take no letter at all: the sequence ends with them and the next
  // letter appears unchanged.
  run_cases({
      {"acute on a capital: the letter is read again", "<SS2>BE", "row 1 \"E\"; cursor 1 1"},
      {"grave before ESC: the escape sequence still starts", "<SS2>A<ESC>Ax",
       "row 1 \"x\"; attr 0 1 0C"},
      {"accent that combines with nothing eats the letter", "<SS2>Dab", "row 1 \"b\"; cursor 1 1"},
      {"0x4B is no accent and no special", "<SS2>Kc", "row 1 \"c\"; cursor 1 1"},
      {"unknown special shows nothing", "<SS2>!x", "row 1 \"x\""},
      {"an accent waits for any byte", "<SS2>A<SS2>Be", "row 1 \"<x82>\"; cursor 1 1"},
      {"SS2 takes CR without effect", "ab<SS2><CR>", "cursor 2 1"},
      {"SYN is SS2", "<SYN>Be<SYN>#", "row 1 \"<x82><x9C>\""},
      {"accents ignore the mosaic set", "<SO><SS2>Be", "row 1 \"<x82>\""},
      {"accent after a dropped accent", "<SS2>B<SS2>Ca", "row 1 \"<x83>\""},
      {"0x45 to 0x47 eat the letter too", "<SS2>Ea<SS2>Fe<SS2>Gix", "row 1 \"x\"; cursor 1 1"},
      {"diaeresis on y: the letter is read again", "<SS2>Hy", "row 1 \"y\""},
      {"0x40 and 0x49 are no accents", "<SS2>@e<SS2>Ie", "row 1 \"ee\""},
  });
}

// In the attribute byte bits 0 to 2 are the foreground, bit 3 its intensity, bits 4 to 6 the
// background and bit 7 the blink. The received codes count red as 1 and blue as 4, the attribute
// the other way round: ESC A (red) gives 0C and ESC T (blue) gives 1 in the upper digit.
TEST(VideotexEscapes, ColoursPolarityAndFlashing) {
  // Inverse swaps the two colours and gives the intensity to the new foreground: green on blue,
  // 1A, becomes 29. Black never gets the intensity bit, so inverse red on black is 40, not 48.
  run_cases({
      {"red", "<ESC>Ax", "attr 0 1 0C"},
      {"red on blue", "<ESC>A<ESC>Tx", "attr 0 1 1C"},
      {"every foreground", "<ESC>@a<ESC>Ab<ESC>Bc<ESC>Cd<ESC>De<ESC>Ef<ESC>Fg<ESC>Gh",
       "attr 0 1 00 0C 0A 0E 09 0D 0B 0F"},
      {"every background", "<ESC>Pa<ESC>Qb<ESC>Rc<ESC>Sd<ESC>Te<ESC>Uf<ESC>Vg<ESC>Wh",
       "attr 0 1 0F 4F 2F 6F 1F 5F 3F 7F"},
      {"inverse of red is black on red", "<ESC>A<ESC>]x", "attr 0 1 40"},
      {"normal polarity again", "<ESC>A<ESC>]<ESC>\\x", "attr 0 1 0C"},
      {"inverse of green on blue", "<ESC>B<ESC>T<ESC>]x", "attr 0 1 29"},
      {"black on black", "<ESC>@x", "attr 0 1 00"},
      {"flashing twice stays on", "<ESC>H<ESC>Hx<ESC>Iy", "attr 0 1 8F 0F"},
      {"steady twice stays off", "<ESC>I<ESC>Ix", "attr 0 1 0F"},
      {"colours keep flashing", "<ESC>H<ESC>Bx<ESC>Iy", "attr 0 1 8A 0A"},
      {"ignored bytes", "<ESC>X<ESC>Y<ESC>Z<ESC>J<ESC>K<ESC>^<ESC>?x",
       "row 1 \"x\"; attr 0 1 0F; cursor 1 1"},
      {"SO keeps the colours, drops inverse", "<ESC>A<ESC>]<SO><SI>x", "attr 0 1 0C"},
      {"SO and SI end double size", "<US>DAyy<US>EA<ESC>O<SO>x<ESC>O<SI>y",
       "text 0 4 \"yy\"; text 0 5 \"<xDB>y\"; cursor 2 5"},
      {"double width during an excursion", "<US>@A<ESC>N<ESC>Mxy<LF>", "text 0 0 \"xy\""},
      {"double size during an excursion widens only", "<US>@A<ESC>Oxy<LF>", "text 0 0 \"x y\""},
      {"normal size", "<US>DAyy<US>EA<ESC>O<ESC>Lxy",
       "text 0 4 \"yy\"; text 0 5 \"xy\"; cursor 2 5"},
      {"double width ends double height", "<US>DAyy<US>EA<ESC>M<ESC>Nx",
       "text 0 4 \"yy\"; text 0 5 \"x \"; cursor 2 5"},
      {"0x58 to 0x5A are no backgrounds", "<ESC>T<ESC>X<ESC>Y<ESC>Zx", "attr 0 1 1F"},
  });
}

// ESC ( ) * + designate a character set: intermediates 0x20-0x2F, then one
// final byte 0x30-0x7E, all swallowed. Any other byte ends the designation
// and is handled as if none had been open.
TEST(VideotexEscapes, CharacterSetDesignationsAreSwallowed) {
  // Both ends of the final range are tried: "0" (0x30) and "~" (0x7E) are swallowed, while DEL,
  // one above, ends the designation and is shown as a block.
  run_cases({
      {"a gateway's reset prints nothing", "<ESC>(@<ESC>)cab", "row 1 \"ab\"; cursor 2 1"},
      {"G2 and G3", "<ESC>*B<ESC>+Cz", "row 1 \"z\"; cursor 1 1"},
      {"first and last final byte", "<ESC>(0<ESC>)~z", "row 1 \"z\""},
      {"intermediates before the final byte", "<ESC>( !/Bz", "row 1 \"z\"; cursor 1 1"},
      {"attributes are kept", "<ESC>B<ESC>(Bx", "attr 0 1 0A"},
      {"a control code ends it and acts", "ab<ESC>(<CR>c", "row 1 \"cb\"; cursor 1 1"},
      {"after intermediates too", "ab<ESC>)  <FF>c", "row 1 \"c\"; cursor 1 1"},
      {"ESC ends it and opens its own sequence", "<ESC>(<ESC>Ax", "row 1 \"x\"; attr 0 1 0C"},
      {"US ends it and positions", "<ESC>(<US>CEx", "text 4 3 \"x\"; cursor 5 3"},
      {"ENQ and DEL end it and are shown", "<ESC>(<ENQ><ESC>)<DEL>",
       "row 1 \"<x05><xDB>\"; cursor 2 1"},
  });
}
// Two digits are read as a decimal row with column 0: "15" is row 15. When the first byte is
// outside the accepted digits the letter rule applies and wraps in 8 bits: 0x33 - 0x40 is -13,
// which is row 243, and 0x2F gives 239.
TEST(VideotexPositioning, UnitSeparatorPlacesAndResets) {
  // US resets the attributes but takes the background from the cell left of the target: after a
  // red x on blue, z becomes 1F. Only the three colour bits are taken, so 9F to the left gives 1F.
  // Column 0 has no left neighbour and gets black. The case with all backgrounds works from right
  // to left because each z overwrites a cell whose background was already used.
  run_cases({
      {"top-left of the page", "<ESC>A<US>AAx", "row 1 \"x\"; attr 0 1 0F; cursor 1 1"},
      {"bottom-right", "<US>Xh", "cursor 39 24"},
      {"decimal form", "<US>15", "cursor 0 15"},
      {"decimal form: 24", "<US>24x", "text 0 24 \"x\""},
      {"row byte 0x33 is no decimal digit", "<US>3A", "cursor 0 243"},
      {"row byte 0x2F is no decimal digit", "<US>/B", "cursor 1 239"},
      {"background from the cell to the left", "<US>AD<ESC>A<ESC>Tx<US>AEz<ESC>Ay",
       "text 3 1 \"xzy\"; attr 3 1 1C 1F 1C"},
      {"flashing ends", "<ESC>H<US>AAx<ESC>Hy", "attr 0 1 0F 8F"},
      {"mosaic, inverse and size end", "<US>AAyy<SO><ESC>]<ESC>O<US>BAab",
       "row 1 \"yy\"; row 2 \"ab\"; attr 0 2 0F 0F"},
      {"both colours reset", "<ESC>A<ESC>T<US>AA<ESC>]x", "attr 0 1 70"},
      {"next to the connection mark", "<US>@hz<LF>", "attr 39 0 7F"},
      {"the blink of the cell to the left is not taken", "<ESC>H<ESC>Tx<US>ABy", "attr 0 1 9F 1F"},
      // Each US lands right of a cell of background 0 to 7, right to left;
      // inverse video then shows the background it took as a foreground.
      {"every background colour taken from the left",
       "<ESC>Pa<ESC>Qb<ESC>Rc<ESC>Sd<ESC>Te<ESC>Uf<ESC>Vg<ESC>Wh<US>AI<ESC>]z<US>AH<ESC>]z"
       "<US>AG<ESC>]z<US>AF<ESC>]z<US>AE<ESC>]z<US>AD<ESC>]z<US>AC<ESC>]z<US>AB<ESC>]z",
       "attr 1 1 70 7C 7A 7E 79 7D 7B 7F"},
  });
}

// A US from the page to row 0 saves position, colours, flashing, inverse and size, and LF on the
// status row brings them back. In the first case "ab" is shown in 0F and c returns to (10, 5) in
// red. The character set is not part of the saved state.
TEST(VideotexPositioning, StatusRowExcursion) {
  // Only the step from the page saves, so a second US within row 0 keeps the first position. A US
  // to a page row or an FF drops the saved state, and LF is then an ordinary move down. Red on
  // blue seen in inverse is 49: background 4, foreground 1 plus intensity.
  run_cases({
      {"LF restores cursor and colours", "<US>EK<ESC>A<US>@Aab<LF>c",
       "text 0 0 \"ab\"; attr 0 0 0F 0F; text 10 5 \"c\"; attr 10 5 0C; cursor 11 5"},
      {"decimal 00 starts one", "<US>EK<US>00ab<LF>", "text 0 0 \"ab\"; cursor 10 5"},
      {"LF keeps the mosaic set chosen on the status row", "<US>EK<US>@A<SO><LF>x",
       "text 10 5 \"<xDB>\"; cursor 11 5"},
      {"a second US on the status row saves nothing", "<US>EK<US>@A<US>@Bx<LF>",
       "text 1 0 \"x\"; cursor 10 5"},
      {"a US to a page row ends it without a restore", "<US>EK<US>@A<US>EA<LF>", "cursor 0 6"},
      {"VT does nothing", "<US>EK<US>@E<VT>", "cursor 4 0"},
      {"HT at the right end stays", "<US>@h<HT>", "cursor 39 0"},
      {"BS at the left edge goes to the right end", "<US>@A<BS>", "cursor 39 0"},
      {"double height is kept off", "<US>EK<US>@A<ESC>M<ESC>Mx<LF>y", "cursor 11 5"},
      {"size restored by LF", "<US>EK<ESC>N<US>@Axy<LF>z", "text 10 5 \"z \"; cursor 12 5"},
      {"flashing restored by LF", "<US>EK<ESC>H<US>@A<LF>x<ESC>Iy", "attr 10 5 8F 0F"},
      // Inverse video after the return shows both colours the page had.
      {"colours restored by LF", "<US>EK<ESC>A<ESC>T<US>@A<LF><ESC>]c", "attr 10 5 49"},
      {"inverse restored by LF", "<US>EK<ESC>T<ESC>]<US>@A<LF><ESC>Ac", "attr 10 5 49"},
      {"double height restored by LF", "<US>DAyyyyyyyyyyyy<US>EK<ESC>M<US>@A<LF>x",
       "text 9 4 \"y y\"; text 10 5 \"x\"; cursor 11 5"},
      {"FF ends it", "<US>EK<US>@A<FF><LF>", "blank 1; cursor 0 2"},
  });
}

// The cleared cells get 07, while characters written afterwards get 0F: the attribute for blanking
// and the current attribute after FF are two different values.
TEST(VideotexPositioning, ClearingThePage) {
  // REP still repeats the q received before the FF, because clearing does not touch the last
  // character.
  run_cases({
      {"FF blanks rows 1 to 24 in grey on black", "<ESC>A<ESC>T<US>AAxyz<US>Xhq<US>LMw<FF>",
       "blank 1; attr 0 1 07*40; blank 12; attr 0 12 07*40; blank 24; attr 0 24 07*40; "
       "cursor 0 1"},
      {"FF leaves the status row", "<US>@Atop<LF><FF>", "text 0 0 \"top\""},
      {"FF resets the attribute", "<ESC>A<ESC>T<ESC>H<FF>x", "attr 0 1 0F"},
      {"FF leaves REP's character", "q<FF><REP>A", "row 1 \"q\""},
      {"FF ends the mosaic set, inverse and sizes", "<SO><ESC>]<ESC>O<FF>yy<CR><LF>ab<ESC>Ac",
       "row 1 \"yy\"; row 2 \"abc\"; attr 0 2 0F 0F 0C; cursor 3 2"},
      {"FF resets both colours", "<ESC>A<ESC>T<FF><ESC>]x", "attr 0 1 70"},
  });
}

// A mode set elsewhere reloads the standard brown; each page clear makes it
// yellow again.
TEST(VideotexPositioning, ClearingThePageFixesYellowAgain) {
  Terminal t;
  // Written after the terminal has started, so that only the FF below can account for the value
  // read back.
  bios_set_palette_register(6, 0x14);
  t.receive("<FF>");
  EXPECT_EQ(t.rig.palette(6), 0x26);
}

// ESC : always takes two bytes, but only the pairs iC and jC change the mode. The effect shows in
// LF on row 24: it scrolls "abc" from row 2 to row 1 in roll mode, and in page mode leaves it and
// goes to (0, 1).
TEST(VideotexProtocol, RollModeCommands) {
  run_cases({
      {"START ROULEAU", "<ESC>:iC<US>BAabc<US>XA<LF>", "row 1 \"abc\"; cursor 0 24"},
      {"STOP ROULEAU", "<ESC>:iC<ESC>:jC<US>BAabc<US>XM<LF>", "row 2 \"abc\"; cursor 0 1"},
      {"other pairs do nothing", "<ESC>:iD<ESC>:1C<ESC>:2C<US>BAabc<US>XM<LF>",
       "row 2 \"abc\"; cursor 0 1"},
      {"parameters are consumed", "<ESC>:<CR><FF>x", "row 1 \"x\"; sent \"\""},
  });
}

// ESC 9 takes one parameter. Two values are answered, each answer framed by 0x01 and 0x04; any
// other is swallowed in silence, even FF, which must not clear the page here.
TEST(VideotexProtocol, IdentificationQueries) {
  run_cases({
      {"ENQROM", "<ESC>9{", "sent \"<x01>Br0<x04>\""},
      {"0x7A", "<ESC>9z", "sent \"<x01>ZRPW<x04>\""},
      {"other query", "<ESC>9px", "sent \"\"; row 1 \"x\""},
      {"a control code as the parameter", "ab<ESC>9<FF>", "sent \"\"; row 1 \"ab\""},
      {"two queries", "<ESC>9z<ESC>9{", "sent \"<x01>ZRPW<x04><x01>Br0<x04>\""},
  });
}

TEST(VideotexBell, BelSoundsOneBeep) {
  Terminal t;
  // Forgets tones from the start-up, so that the list holds only this bell: 1000 when it starts
  // and 0 when it stops.
  t.rig.tones.clear();
  t.receive("<BEL>x");
  EXPECT_EQ(t.rig.tones, (std::vector<uint16_t>{1000, 0}));
  // No FF is sent in this test, so x lands where the start-up left the cursor, at column 0 of row
  // 4.
  EXPECT_EQ(check(t.rig, "text 0 4 \"x\""), "");
}

constexpr uint8_t kF3 = 0x3D;
constexpr uint8_t kF4 = 0x3E;

// F4 switches the intensity that the decoder gives to non-black foregrounds.
TEST(VideotexLocalKeys, IntensityOffComposesNormalColours) {
  Terminal t;
  t.receive("<FF>");
  t.rig.press_scan(kF4);
  // The main loop must have handled the key before the next bytes arrive, or they would still be
  // composed with the old intensity.
  t.rig.pass(3);
  // US and RS must also reset to 07 instead of 0F while intensity is off; the g after RS
  // overwrites the a at (0, 1) and checks this.
  t.receive("a<ESC>Ab<ESC>]c<US>BAd<ESC>Be<US>CB<ESC>Ef<RS>g");
  EXPECT_EQ(check(t.rig, "attr 0 1 07 04 40; attr 0 2 07 02; attr 1 3 05; attr 0 1 07"), "");
  t.receive("<FF>h");
  EXPECT_EQ(check(t.rig, "row 1 \"h\"; attr 0 1 07 07"), "");
  t.rig.press_scan(kF4);
  t.rig.pass(3);
  t.receive("<ESC>Ai");
  // The h was 07 before the key and is 0F now, though no byte wrote it again: F4 changes the cells
  // already on the screen as well.
  EXPECT_EQ(check(t.rig, "attr 0 1 0F 0C"), "");
}

// LF puts back the attribute byte saved by the US, whatever the intensity
// has become since; a colour chosen afterwards with intensity 0 keeps the
// restored bit 3.
TEST(VideotexLocalKeys, ExcursionReturnRestoresTheSavedAttributeByte) {
  Terminal t;
  t.receive("<FF>");
  t.rig.press_scan(kF4);
  t.rig.pass(3);
  // US to the page sets the attribute to 07 while intensity is off, and the second US saves it. F4
  // then turns intensity on, yet x must come out as 07.
  t.receive("<US>EK<US>@A");
  t.rig.press_scan(kF4);
  t.rig.pass(3);
  t.receive("<LF>x");
  EXPECT_EQ(check(t.rig, "text 10 5 \"x\"; attr 10 5 07; cursor 11 5"), "");
  // The opposite order: 0F is saved and intensity is then switched off. LF restores 0F, and ESC A
  // replaces only the colour bits, so y is 0C where a fresh red would be 04.
  t.receive("<US>EM<US>@A");
  t.rig.press_scan(kF4);
  t.rig.pass(3);
  t.receive("<LF><ESC>Ay");
  EXPECT_EQ(check(t.rig, "text 12 5 \"y\"; attr 12 5 0C; cursor 13 5"), "");
}

TEST(VideotexLocalKeys, F3AndAltCActOnTheDecoder) {
  Terminal t;
  t.receive("<FF><US>BAabc<US>XA");
  t.rig.press_scan(kF3);
  t.rig.pass(3);
  // LF on row 24 scrolls, which shows that F3 turned roll mode on: "abc" moves from row 2 to row
  // 1.
  t.receive("<LF>");
  EXPECT_EQ(check(t.rig, "row 1 \"abc\"; cursor 0 24"), "");
  t.receive("<US>EK<US>@Atop");
  // Pressed during an excursion. Alt+C blanks the page, leaves the status row and drops the saved
  // position, so LF leads from row 1 to (0, 2) and not back to (10, 5).
  t.rig.press_alt('c');
  t.rig.pass(3);
  t.receive("<LF>x");
  EXPECT_EQ(check(t.rig, "text 0 0 \"top\"; blank 1; row 2 \"x\"; cursor 1 2"), "");
}

// Positions outside the window: the cursor may stand there, cell writes land
// where the grid's linear addressing puts them, and nothing is written
// beyond the last row of the grid.
TEST(VideotexOutsideTheWindow, HostilePositionsStayInsideTheGrid) {
  // A cell's place is row * 40 + column. Column 62 of row 1 is 102, which is column 22 of row 2;
  // column 255 gives 295, column 15 of row 7. Places from 1000 on are not written. In the case
  // that starts in row 63, x and the first repetition fall outside, and the other 62 fill row 16
  // and 22 cells of row 17.
  run_cases({
      {"column 62 of row 1 is column 22 of row 2", "<US>A<x7F>x", "text 22 2 \"x\"; cursor 0 2"},
      {"row 245 writes nothing", "<US>55xyz", "blank 1; blank 24"},
      // Below the page, each character's row comes back by the page's height.
      {"row 63, then row 40, then row 16", "<US><x7F><x7F>x<REP><x7F>",
       "blank 1; blank 15; row 16 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"; "
       "row 17 \"xxxxxxxxxxxxxxxxxxxxxx\"; blank 24; cursor 22 17"},
      {"decimal row 29", "<US>29x<CAN>", "blank 1; blank 24; cursor 0 5"},
      {"row 25 with double size", "<US>YA<ESC>Ox", "blank 24; cursor 0 1"},
      {"CAN on row 25", "<US>YA<CAN>", "blank 24"},
      {"BS from far out", "<US>55<BS><US>AAok", "row 1 \"ok\""},
      {"HT from far out lands on the status row", "<US>5h<HT>x", "cursor 1 0; text 0 0 \"x\""},
      {"LF from far out returns to the page", "<US>55<LF>x", "row 1 \"x\"; cursor 1 1"},
      {"VT from far out", "<US><x7F>A<VT><US>AAok", "row 1 \"ok\""},
      {"roll mode: a character far out blanks the page", "<ESC>:iCabc<US>55x", "blank 1; blank 24"},
      {"column 255 of row 1 is column 15 of row 7", "<US>A@x<US>AAok",
       "text 15 7 \"x\"; row 1 \"ok\""},
  });
}

// An archived page leaves the cursor far below the page in roll mode: the
// next character's scroll must blank the page on every BIOS.
TEST(VideotexOutsideTheWindow, RollFromFarBelowAsksForAWholePageScroll) {
  Terminal t;
  t.receive("<ESC>:iCabc<US>55x");
  // The cursor stood in row 245, but the BIOS must be asked for the 24 rows of the page and not
  // for the whole distance.
  EXPECT_EQ(t.rig.machine().devices().video.last_scroll_lines(), 24);
  EXPECT_EQ(check(t.rig, "blank 1; blank 24"), "");
}

TEST(VideotexOutsideTheWindow, VideoMemoryBehindTheGridStaysUntouched) {
  for (pc::Adapter adapter : {pc::Adapter::vga, pc::Adapter::mono}) {
    Terminal t(adapter);
    const pc::VideoView video = t.rig.machine().video();
    // The first byte after the 25 rows, with two bytes per cell. At 80 columns that is offset
    // 4000, so 96 bytes remain to be watched in the 4 KiB of the mono adapter.
    const uint8_t* behind = video.cells + 25 * video.columns * 2;
    // Text memory is 32 KiB at B800h and 4 KiB at B000h.
    const uint8_t* end = video.cells + (adapter == pc::Adapter::mono ? 0x1000 : 0x8000);
    // Copied once the terminal is running, so that only the bytes sent below can cause a
    // difference.
    std::vector<uint8_t> before(behind, end);
    // Combines positions far outside the page with repetition, CAN, accents and double sizes,
    // first in page mode and then, after ESC : i C, with the scrolling of roll mode.
    t.receive(
        "<US>55xyz<REP><x7F><CAN><US><x7F><x7F><ESC>O<SS2>Be<REP><x7F><CAN><US>29x<BS><HT>"
        "<US>Y<x7F>x<ESC>:iC<US>55x<US>YA<ESC>Mx<LF><VT><US>X<x7F><ESC>Ox<REP><x7F>");
    EXPECT_EQ(std::vector<uint8_t>(behind, end), before);
  }
}

// On this adapter the colour and polarity codes do not change the attribute, while flashing still
// sets bit 7.
TEST(VideotexMonochrome, AttributesFollowTheAdapter) {
  // Rows are 80 cells wide here, so column 62 of row 1 is a cell of its own, where on the VGA it
  // falls in row 2. FF blanks just the 40 columns of the page, and the x in column 62 stays.
  run_cases(
      {
          {"colours leave the attribute", "<ESC>A<ESC>T<ESC>]x", "attr 0 1 0F"},
          {"flashing still blinks", "<ESC>Hx<ESC>Iy", "attr 0 1 8F 0F"},
          {"double-size blanks in normal video", "<US>EK<ESC>Ox",
           "attr 10 5 0F 07; attr 10 4 07 07"},
          {"a page row is 80 cells wide", "<US>A<x7F>x", "text 61 1 \" x \"; cursor 0 2"},
          {"FF clears the page's 40 columns", "<US>A<x7F>x<FF>", "text 62 1 \"x\"; blank 1"},
      },
      pc::Adapter::mono);
}

}  // namespace
