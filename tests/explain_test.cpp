// The stream inspector: what it says for a table of sequences, that the
// cursor it gives after each item is where the screen has it, that what it
// calls ignored changes nothing the terminal shows, and how it names what
// the terminal sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/explain/explain_command.h"
#include "host/explain/stream_explainer.h"
#include "host/render/page_player.h"
#include "host/render/screen_shot.h"

namespace host {
namespace {

using std::string_literals::operator""s;

// One expected item. A case that is only about the wording leaves the cursor empty, and the table
// test then skips the position check for that item.
struct Said {
  std::string words;
  std::string cursor;  // "R,C" with C counted from 1; empty: not checked
};

// The adapter is the same one screen_after() plays on, so that the explainer's cursor and the
// player's screen can be compared.
std::vector<ExplainedItem> explain(const std::string& bytes) {
  return explain_stream(bytes, pc::Adapter::vga);
}

// The row is printed as it is, because row 0 is the status row, while the column is held from 0
// and printed from 1. A cursor held as row 5, column 2 reads "5,3", the place the position bytes
// 4/5 4/3 name.
std::string cursor_of(const ExplainedItem& item) {
  if (!item.cursor) return "none";
  return std::to_string(item.cursor->first) + "," + std::to_string(item.cursor->second + 1);
}

// A row of the table: the bytes sent to a new explainer run and the items expected back, in order.
// Bytes that contain a NUL need the s suffix on their literal, since a plain literal would end the
// string at the NUL. A literal is split in two where the next character could be read as one more
// hex digit of an escape.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<Said> said;
};

// Expected words and positions come from what the terminal must do with
// each sequence: the position bytes' arithmetic, the colour numbers, the
// identification bytes, the accents of the supplementary set.
const Case kCases[] = {
    {"TextRunsAsOneItem",
     "\x0c"
     "HELLO",
     {{"FF \u2014 clears the page; cursor home, attributes reset", "1,1"}, {"\"HELLO\"", "1,6"}}},
    {"PositionInTheStandardForm",
     "\x1f\x45\x43",
     {{"US 4/5 4/3 \u2014 cursor to row 5, column 3", "5,3"}}},
    {"PositionInTheDecimalForm",
     "\x1f\x31\x35",
     {{"US 3/1 3/5 \u2014 cursor to row 15, column 1", "15,1"}}},
    {"PositionOnTheStatusRow",
     "\x1f\x40\x41"
     "ab\x0a",
     {{"US 4/0 4/1 \u2014 cursor to row 0, column 1, on the status row", "0,1"},
      {"\"ab\"", "0,3"},
      {"LF \u2014 back from the status row, attributes as they were", "4,1"}}},
    {"ForegroundColour", "\x1b\x41", {{"ESC A \u2014 foreground red", ""}}},
    {"BackgroundColour", "\x1b\x54", {{"ESC T \u2014 background blue", ""}}},
    {"SizesAndPolarity",
     "\x1b\x4e\x1b\x5d\x1b\x48",
     {{"ESC N \u2014 double width", ""},
      {"ESC ] \u2014 inverse polarity", ""},
      {"ESC H \u2014 flashing", ""}}},
    {"NoDoubleHeightOnTheStatusRow",
     "\x1f\x40\x41\x1b\x4d",
     {{"US 4/0 4/1 \u2014 cursor to row 0, column 1, on the status row", "0,1"},
      {"ESC M \u2014 double height (no double height on the status row)", "0,1"}}},
    {"IgnoredEscape", "\x1b\x58", {{"ESC X \u2014 ignored", ""}}},
    {"EscapeThenAControlCode", "\x1b\x0d", {{"ESC CR \u2014 ignored", ""}}},
    {"Enqrom", "\x1b\x39\x7b", {{"ESC 9 { \u2014 ENQROM: answers 01 42 72 30 04", ""}}},
    {"IdentificationQuery",
     "\x1b\x39\x7a",
     {{"ESC 9 z \u2014 identification query: answers 01 5a 52 50 57 04", ""}}},
    {"UnknownQuery", "\x1b\x39\x70", {{"ESC 9 p \u2014 PRO1 query p: no answer", ""}}},
    {"RollMode", "\x1b\x3a\x69\x43", {{"ESC : i C \u2014 START ROULEAU: roll mode", ""}}},
    {"PageMode",
     "\x1b\x3a\x69\x43\x1b\x3a\x6a\x43",
     {{"ESC : i C \u2014 START ROULEAU: roll mode", ""},
      {"ESC : j C \u2014 STOP ROULEAU: page mode", ""}}},
    {"UnknownPro2", "\x1b\x3a\x69\x44", {{"ESC : i D \u2014 PRO2: ignored", ""}}},
    {"Pro3Swallowed",
     "\x1b\x3b\x1b\x0c\x41",
     {{"ESC ; ESC FF A \u2014 PRO3; 3 bytes swallowed", ""}}},
    {"PageModeThenSwallowed", "\x1b\x2f\x41", {{"ESC / A \u2014 page mode; 1 byte swallowed", ""}}},
    {"AccentedLetter",
     "\x0c\x19\x42\x65",
     {{"FF \u2014 clears the page; cursor home, attributes reset", "1,1"},
      {"SS2 B e \u2014 \"\u00e9\": acute accent on e", "1,2"}}},
    {"AccentDroppedLetterReadAgain",
     "\x0c\x19\x42\x45",
     {{"FF \u2014 clears the page; cursor home, attributes reset", "1,1"},
      {"SS2 B \u2014 the acute accent is dropped: E is read again", "1,1"},
      {"\"E\"", "1,2"}}},
    {"AccentOnNothing",
     "\x19\x44\x61",
     {{"SS2 D a \u2014 nothing shown: the tilde goes on no letter; the a is lost", ""}}},
    {"SpecialCharacter", "\x19\x23", {{"SS2 # \u2014 \"\u00a3\"", ""}}},
    {"NoSuchCharacter", "\x19\x4b", {{"SS2 K \u2014 nothing shown: no such character", ""}}},
    {"SynAsSs2", "\x16\x43\x6f", {{"SYN C o \u2014 as SS2: \"\u00f4\": circumflex on o", ""}}},
    {"Repetition",
     "\x0c"
     "A\x12\x43",
     {{"FF \u2014 clears the page; cursor home, attributes reset", "1,1"},
      {"\"A\"", "1,2"},
      {"REP C \u2014 \"A\" 3 more times", "1,5"}}},
    {"RepetitionOfNothing", "A\x12\x0d", {{"\"A\"", ""}, {"REP CR \u2014 repeats nothing", ""}}},
    {"Mosaic",
     "\x0c\x0e\x35\x6a\x0f",
     {{"FF \u2014 clears the page; cursor home, attributes reset", "1,1"},
      {"SO \u2014 mosaic set; normal size and polarity", "1,1"},
      {"mosaic \"\u258c\u2590\"", "1,3"},
      {"SI \u2014 text set; normal size and polarity", "1,3"}}},
    {"Substitutions",
     "\x0c\x60\x7b",
     {{"FF \u2014 clears the page; cursor home, attributes reset", "1,1"},
      {"\"\u2500\u2502\"", "1,3"}}},
    {"Designation",
     "\x1b\x28\x40\x1b\x29\x20\x63"s,
     {{"ESC ( @ \u2014 G0 designation: swallowed (the terminal has no other character sets)", ""},
      {"ESC ) SP c \u2014 G1 designation: swallowed (the terminal has no other character sets)",
       ""}}},
    {"DesignationBrokenOff",
     "\x0c"
     "AB\x1b\x28\x0d\x1b\x2a\x1b\x41"s,
     {{"FF \u2014 clears the page; cursor home, attributes reset", "1,1"},
      {"\"AB\"", "1,3"},
      {"ESC ( \u2014 G0 designation, broken off: the CR after it is read as it stands", "1,3"},
      {"CR \u2014 cursor to the start of the row", "1,1"},
      {"ESC * \u2014 G2 designation, broken off: the ESC after it is read as it stands", "1,1"},
      {"ESC A \u2014 foreground red", "1,1"}}},
    {"EighthBitOnALineOfSevenDataBits",
     "\x0c\xc8\xc9!\x9b\x41"s,
     {{"FF \u2014 clears the page; cursor home, attributes reset", "1,1"},
      {"\"HI!\" (sent as c8 c9: the line has 7 data bits)", "1,4"},
      {"ESC A \u2014 foreground red (sent as 9b: the line has 7 data bits)", "1,4"}}},
    {"ControlCodesThatDoNothing",
     "\x10\x13\x1c",
     {{"DLE \u2014 ignored", ""}, {"SEP \u2014 ignored", ""}, {"FS \u2014 ignored", ""}}},
    {"BytesThatNeverReachTheDecoder",
     "\x1b\x00\x41"
     "B"s,
     {{"NUL \u2014 ignored: not for the decoder", ""},
      {"ESC A \u2014 foreground red", ""},
      {"\"B\"", ""}}},
    {"CursorMoves",
     "\x0c\x09\x09\x0a\x08\x0b\x0d",
     {{"FF \u2014 clears the page; cursor home, attributes reset", "1,1"},
      {"HT \u2014 cursor right", "1,2"},
      {"HT \u2014 cursor right", "1,3"},
      {"LF \u2014 cursor down", "2,3"},
      {"BS \u2014 cursor left", "2,2"},
      {"VT \u2014 cursor up", "1,2"},
      {"CR \u2014 cursor to the start of the row", "1,1"}}},
};

class ExplainSequences : public testing::TestWithParam<Case> {};

TEST_P(ExplainSequences, SaysWhatTheTerminalDoes) {
  const Case& c = GetParam();
  const std::vector<ExplainedItem> items = explain(c.bytes);
  // The sizes must agree before the loop, which uses one index for both lists. The lambda behind
  // the message runs only when the check fails, and then prints the whole explanation, as a wrong
  // count usually means that a sequence was split in another place.
  ASSERT_EQ(items.size(), c.said.size()) << [&] {
    std::string all;
    for (const ExplainedItem& item : items) all += format_item(item) + "\n";
    return all;
  }();
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].words, c.said[i].words) << "item " << i;
    if (!c.said[i].cursor.empty()) {
      EXPECT_EQ(cursor_of(items[i]), c.said[i].cursor) << "item " << i;
    }
  }
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, ExplainSequences, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Explain, ItemsCoverEveryByteInOrder) {
  // The stream mixes complete sequences, an accent that is dropped, swallowed bytes and a sequence
  // cut short at the end. The literal is broken before "abcZ" because a, b and c are hex digits
  // and would otherwise be taken into the \x3b escape.
  const std::string bytes =
      "\x0c\x1f\x45\x43HELLO\x1b\x41\x19\x42\x45 \x12\x42\x1b\x3b"
      "abcZ\x1b\x3a\x69"s;
  const std::vector<ExplainedItem> items = explain(bytes);
  std::string covered;
  uint64_t offset = 0;
  for (const ExplainedItem& item : items) {
    // Each item must start exactly where the one before it ended. With the comparison of the
    // joined bytes after the loop, this rules out gaps, overlaps and bytes reported twice.
    EXPECT_EQ(item.offset, offset) << item.words;
    covered.append(item.bytes.begin(), item.bytes.end());
    offset += item.bytes.size();
    // The letter an accent is dropped before is read again: its own item.
    if (item.words.find("read again") != std::string::npos) {
      // For 19 42 45 the item holds only 19 42. The 45 opens the next item as an ordinary E, so
      // counting it here as well would shift every later offset by one.
      EXPECT_EQ(item.bytes.size(), 2U);
    }
  }
  EXPECT_EQ(covered, bytes);
  // ESC : i needs a fourth byte, as in ESC : i C. The explainer still has to report the three
  // bytes it holds when the input ends, or the coverage check above would come up short.
  EXPECT_EQ(items.back().words, "ESC : i \u2014 unfinished: the stream ends inside it");
}

// The screen after `bytes`: what a newly started terminal shows.
struct Screen {
  std::vector<uint8_t> cells;
  uint8_t row;
  uint8_t col;
  bool cursor_visible;
  // The cursor counts as part of the screen: two screens with equal cells still differ when the
  // cursor has moved or has been hidden. Without that, a byte that only moves the cursor could
  // pass for an ignored one.
  bool operator==(const Screen&) const = default;
};

// Every call starts a new player, so no colour, mode or half-read sequence carries over from an
// earlier one. The bytes are queued with send(), played by run(), and only then is the video state
// read. The cells go into a vector of the Screen's own, which stays valid once the player is gone.
Screen screen_after(const std::string& bytes) {
  PagePlayer player(pc::Adapter::vga, 1200);
  player.send(bytes);
  player.run();
  const pc::VideoView view = player.video();
  return {take_screen_shot(view).cells, view.cursor_row, view.cursor_col, view.cursor_visible};
}

TEST(Explain, CursorAfterEachItemIsTheScreensCursor) {
  // Wraps, scrolls, the status row, sizes, an accent given back, repeats.
  std::string bytes =
      "\x0c\x1f\x58\x66"
      "ABCDEF\x1b\x3a\x69\x43\x0a\x0a"
      "xy\x1f\x40\x45"
      "status\x0a"
      "\x1b\x4f"
      "BIG\x1b\x4c\x19\x41\x45\x12\x45\x08\x08\x0b\x09\x1f\x32\x34"
      "end"s;
  const std::vector<ExplainedItem> items = explain(bytes);
  ASSERT_FALSE(items.empty());
  for (const ExplainedItem& item : items) {
    ASSERT_TRUE(item.cursor) << item.words;
    // Replays the stream from its first byte up to the end of this item. The opening FF gives a
    // prefix of 1 byte, and the three-byte position after it a prefix of 4. The explainer has seen
    // the whole stream by then, so this also shows that later bytes do not alter the cursor given
    // for earlier items.
    const Screen screen = screen_after(bytes.substr(0, item.offset + item.bytes.size()));
    EXPECT_EQ(item.cursor->first, screen.row) << format_item(item);
    // Both columns count from 0 here, so they are compared without the 1 that cursor_of() adds.
    EXPECT_EQ(item.cursor->second, screen.col) << format_item(item);
  }
}

// What the inspector calls ignored must change nothing: the same bytes
// with and without it give the same screen, from pages in several states.
TEST(Explain, WhatItCallsIgnoredChangesNothingShown) {
  // One starting page is not enough to show that a byte does nothing. CR leaves the cursor where
  // it is on the home page, for instance, but moves it to the start of the row from mid-page.
  const std::string starts[] = {
      "\x0c\x1f\x45\x45"
      "AB"s,    // mid-page
      "\x0c"s,  // home
      "\x0c\x1b\x3a\x69\x43\x1f\x58\x68"
      "Z"s,                 // roll mode at the bottom right
      "\x0c\x1f\x40\x45"s,  // on the status row
      "\x0c\x14"s,          // the cursor hidden
      // Mosaic, double size, inverse, flashing, red on blue.
      "\x0c\x1f\x45\x45\x0e\x1b\x4f\x1b\x5d\x1b\x48\x1b\x41\x1b\x54"s,
  };
  // Printed after the byte: a sequence the byte opened would swallow or
  // change part of it.
  const std::string probe = "XY\x1b\x41Z";
  constexpr int kBel = 0x07;  // it sounds, and shows nothing
  // Bytes below this one are dropped ahead of the decoder. After an ESC they would leave it
  // waiting: ESC 00 followed by the probe would be read as ESC X, and the X would vanish from the
  // screen. They are therefore tested only on their own.
  constexpr int kFirstDecoded = 0x05;
  // Bytes from 0x80 up are left out, since the line carries 7 data bits and they are read as their
  // lower halves: c8 arrives as 48, an H.
  for (int byte = 0x00; byte <= 0x7F; ++byte) {
    for (const bool after_esc : {false, true}) {
      // A byte that never reaches the decoder leaves the ESC before it open.
      if (byte == kBel || (after_esc && byte < kFirstDecoded)) continue;
      // The string is built from a count and a character so that byte 0x00 gives a string of
      // length one. Built from a C string it would be empty.
      const std::string code =
          after_esc ? "\x1b"s + static_cast<char>(byte) : std::string(1, static_cast<char>(byte));
      const std::vector<ExplainedItem> items = explain(code);
      // Two wordings count: a text that ends in "ignored", and "ignored:" with a reason after it,
      // as for NUL. An unfinished sequence, such as a lone ESC, matches neither, and rightly so,
      // because it swallows part of the probe.
      const bool ignored =
          items.size() == 1 && (items[0].words.ends_with("ignored") ||
                                items[0].words.find("ignored:") != std::string::npos);
      bool changes = false;
      for (const std::string& start : starts) {
        // A difference from a single starting page is enough, and once one is found the remaining
        // pages are not played. The probe follows in both streams, so a changed colour, set or
        // size shows up even when the byte itself draws nothing.
        changes = changes || screen_after(start + code + probe) != screen_after(start + probe);
      }
      // The check works both ways: a byte called ignored must change nothing, and a byte that
      // changes nothing must be called ignored.
      EXPECT_EQ(ignored, !changes) << (after_esc ? "ESC " : "") << "byte " << byte << ": "
                                   << (items.empty() ? "(no item)" : items[0].words);
    }
  }
}

TEST(ExplainSent, NamesWhatTheKeysSend) {
  std::vector<std::string> said;
  // The callback writes into said by reference, so said is declared first and outlives the
  // explainer.
  SentExplainer explainer([&](const ExplainedItem& item) { said.push_back(item.words); });
  // Each pass is handed over in one call and must give one item: eight passes, eight texts. These
  // are bytes going out from the terminal, and they are read by rules of their own: SS2 K c is a ç
  // here, while SS2 K coming in is no character at all.
  const std::string passes[] = {"\x13\x41"s, "\x13\x53"s, "\x19\x42\x65"s, "\x19\x4b\x63"s,
                                "\x17\x3d"s, "abc"s,      "\x0d"s,         "\x01\x42\x72\x30\x04"s};
  for (const std::string& pass : passes) {
    explainer.sent({reinterpret_cast<const uint8_t*>(pass.data()), pass.size()});
  }
  const std::vector<std::string> wanted = {
      "SEP A \u2014 ENVOI",
      "SEP S \u2014 connection report",
      "SS2 B e \u2014 \"\u00e9\"",
      "SS2 K c \u2014 \"\u00e7\"",
      "ETB = \u2014 \"\u00bd\"",
      "\"abc\"",
      "CR",
      "SOH \u2026 EOT \u2014 the answer to ENQROM",
  };
  EXPECT_EQ(said, wanted);
}

}  // namespace
}  // namespace host
