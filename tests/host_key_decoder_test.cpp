// Bytes a terminal sends for each key, and the key the program reads for them.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "host/terminal/keys/key_decoder.h"

namespace host {
namespace {

// What kbd_read_key makes of a key: its character, or 1000 + its scan code.
int key_code(const pc::PcKey& key) { return key.ascii != 0 ? key.ascii : 1000 + key.scan; }

// The codes leave out Shift, Ctrl, Alt and the pasted mark, so tests that care about those compare
// whole keys or read the mark themselves.
std::vector<int> key_codes(const std::vector<Keystroke>& keys) {
  std::vector<int> codes;
  for (const Keystroke& stroke : keys) codes.push_back(key_code(stroke.key));
  return codes;
}

// The span looks into the string's own storage and copies nothing. A temporary such as
// bytes.substr(0, cut) lives until the end of the statement, which is long enough for the feed
// call it is passed to.
std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Feeds the bytes in one go, then lets any pending ESC time out.
std::vector<Keystroke> decode_strokes(const std::string& bytes, KeyDecoder decoder = KeyDecoder()) {
  std::vector<Keystroke> keys;
  decoder.feed(bytes_of(bytes), 0, keys);
  // The bytes came at time 0, so this is the very moment at which a held ESC falls due.
  decoder.expire(KeyDecoder::kEscapeDelayUs, keys);
  return keys;
}

// Like decode_strokes, but keeps only the PC key of each stroke: scan code, character and
// modifiers can then be compared exactly, without the pasted mark.
std::vector<pc::PcKey> decode(const std::string& bytes, KeyDecoder decoder = KeyDecoder()) {
  std::vector<pc::PcKey> keys;
  for (const Keystroke& stroke : decode_strokes(bytes, decoder)) keys.push_back(stroke.key);
  return keys;
}

struct KeyCase {
  const char* name;
  // A \x escape takes in every hex digit that follows it, so an ESC before a letter from a to f is
  // written as two joined literals: "\x1bc" would be read as one escape, not as ESC and c.
  std::string bytes;
  // In the form key_code gives: F1 has scan code 59 and no character, so 1059, while Enter is its
  // character, 13. Empty where the bytes must give no key at all.
  std::vector<int> codes;
};

// Byte sequences as tmux and xterm-like terminals send them.
const KeyCase kKeyCases[] = {
    {"F1", "\x1bOP", {1059}},
    {"F2", "\x1bOQ", {1060}},
    {"F3", "\x1bOR", {1061}},
    {"F4", "\x1bOS", {1062}},
    {"F1 vt220", "\x1b[11~", {1059}},
    {"F4 vt220", "\x1b[14~", {1062}},
    {"F5", "\x1b[15~", {1063}},
    {"F6", "\x1b[17~", {1064}},
    {"F9", "\x1b[20~", {1067}},
    {"F10", "\x1b[21~", {1068}},
    {"F12", "\x1b[24~", {1000 + 0x58}},
    {"shifted F1 csi", "\x1b[1;2P", {1059}},
    {"shifted F10", "\x1b[21;2~", {1068}},
    {"Up", "\x1b[A", {1072}},
    {"Down", "\x1b[B", {1080}},
    {"Right", "\x1b[C", {1077}},
    {"Left", "\x1b[D", {1075}},
    {"Up keypad mode", "\x1bOA", {1072}},
    {"Left keypad mode", "\x1bOD", {1075}},
    {"ctrl Up", "\x1b[1;5A", {1072}},
    {"Home tmux", "\x1b[1~", {1071}},
    {"Home xterm", "\x1b[H", {1071}},
    {"Home keypad mode", "\x1bOH", {1071}},
    {"Home rxvt", "\x1b[7~", {1071}},
    {"End tmux", "\x1b[4~", {1079}},
    {"End xterm", "\x1b[F", {1079}},
    {"End keypad mode", "\x1bOF", {1079}},
    {"Insert", "\x1b[2~", {1082}},
    {"Delete", "\x1b[3~", {1083}},
    {"Page Up", "\x1b[5~", {1073}},
    {"Page Down", "\x1b[6~", {1081}},
    {"Backspace DEL", "\x7f", {8}},
    {"Backspace BS", "\x08", {8}},
    {"Enter", "\r", {13}},
    {"Ctrl-J", "\n", {10}},
    {"Ctrl-Enter modifyOtherKeys", "\x1b[27;5;13~", {13}},
    {"Shift-Enter modifyOtherKeys", "\x1b[27;2;13~", {13}},
    {"Ctrl-Enter CSI u", "\x1b[13;5u", {13}},
    {"other modified keys are none", "\x1b[27;5;9~\x1b[97;5u", {}},
    {"Tab", "\t", {9}},
    {"letters", "aZ", {'a', 'Z'}},
    {"digits and signs", "1!~ ", {'1', '!', '~', ' '}},
    {"Ctrl-A", "\x01", {1}},
    {"Ctrl-C", "\x03", {3}},
    {"Ctrl-P", "\x10", {0x10}},
    {"Alt-x", "\x1bx", {1045}},
    {"Alt-X", "\x1bX", {1045}},
    {"Alt-h", "\x1bh", {1035}},
    {"Alt-z", "\x1bz", {1044}},
    {"Alt-c",
     "\x1b"
     "c",
     {1046}},
    {"lone Esc", "\x1b", {27}},
    {"Esc Esc", "\x1b\x1b", {27, 27}},
    {"é", "\xc3\xa9", {130}},
    {"ç", "\xc3\xa7", {135}},
    {"à", "\xc3\xa0", {133}},
    {"è ê ë", "\xc3\xa8\xc3\xaa\xc3\xab", {138, 136, 137}},
    {"ô ù û", "\xc3\xb4\xc3\xb9\xc3\xbb", {147, 151, 150}},
    {"½ ¼ ± ÷ °", "\xc2\xbd\xc2\xbc\xc2\xb1\xc3\xb7\xc2\xb0", {171, 172, 241, 246, 248}},
    {"three-byte character", "\xe2\x96\x88", {0xDB}},
    {"character beyond the code page",
     "\xe2\x82\xac"
     "a",
     {'a'}},
    {"typed control picture", "\xe2\x98\xba", {}},
    {"unknown csi", "\x1b[99~x", {'x'}},
    {"unknown final", "\x1b[5Jx", {'x'}},
    {"private reply", "\x1b[?1;2cx", {'x'}},
    {"focus report", "\x1b[Ix", {'x'}},
    {"bracketed paste", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
    {"overlong parameters", "\x1b[1111111111111111111111~y", {'y'}},
    {"stray continuation byte",
     "\x80"
     "a",
     {'a'}},
    {"cut character",
     "\xc3"
     "a",
     {'a'}},
    {"sequence cut by a control", "\x1b[1\x03", {3}},
};

class KeyDecoderCases : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderCases, GiveTheKeyCodes) {
  EXPECT_EQ(key_codes(decode_strokes(GetParam().bytes)), GetParam().codes);
}

// Reads may cut a sequence anywhere: the keys must not change.
TEST_P(KeyDecoderCases, SurviveEverySplit) {
  const std::string& bytes = GetParam().bytes;
  // Both parts hold at least one byte: the five bytes of F5 are cut at 1 to 4, and a case of one
  // byte makes no pass.
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    KeyDecoder decoder;
    std::vector<Keystroke> keys;
    decoder.feed(bytes_of(bytes.substr(0, cut)), 0, keys);
    // The rest comes 1000 us later, which has to stay below kEscapeDelayUs: otherwise a cut right
    // after ESC would rightly give an Esc key, and the codes would differ.
    decoder.feed(bytes_of(bytes.substr(cut)), 1000, keys);
    // Counted from the second feed, since the ESC still held may have come with it, as in "Esc
    // Esc" cut at 1.
    decoder.expire(1000 + KeyDecoder::kEscapeDelayUs, keys);
    EXPECT_EQ(key_codes(keys), GetParam().codes) << "cut at " << cut;
  }
}

// GoogleTest wants unique test names of letters, digits and underscores. Other bytes become '_',
// so "é" and "ç" would both be "__"; the index at the end keeps them apart.
INSTANTIATE_TEST_SUITE_P(Terminal, KeyDecoderCases, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                           std::string name;
                           for (char c : std::string(info.param.name)) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which the bytes of "é" are where char is signed.
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name + "_" + std::to_string(info.index);
                         });

// The keyboard hook knows Ctrl-C and Ctrl-P by their keys' scan codes with a
// Ctrl key held, as a PC keyboard gives them.
TEST(KeyDecoder, CtrlCAndCtrlPComeWithCtrlOnTheirKeys) {
  // Whole keys are compared, so a modifier that is not named here must be off. Ctrl-C and a plain
  // c share scan code 0x2E and differ in character and Ctrl.
  EXPECT_EQ(decode("\x03"), (std::vector<pc::PcKey>{{.scan = 0x2E, .ascii = 3, .ctrl = true}}));
  EXPECT_EQ(decode("\x10"), (std::vector<pc::PcKey>{{.scan = 0x19, .ascii = 0x10, .ctrl = true}}));
  EXPECT_EQ(decode("c"), (std::vector<pc::PcKey>{{.scan = 0x2E, .ascii = 'c'}}));
}

TEST(KeyDecoder, ShiftedCharactersHoldShift) {
  EXPECT_EQ(decode("A"), (std::vector<pc::PcKey>{{.scan = 0x1E, .ascii = 'A', .shift = true}}));
  // '?' is on the '/' key of a US keyboard, scan code 0x35, so it needs Shift just as a capital
  // letter does.
  EXPECT_EQ(decode("?"), (std::vector<pc::PcKey>{{.scan = 0x35, .ascii = '?', .shift = true}}));
}

TEST(KeyDecoder, AltKeysHoldAltAndGiveNoCharacter) {
  // With no character set, key_code falls back to the scan code: 0x2D is 45, hence the 1045 for
  // Alt-x in the cases above.
  EXPECT_EQ(decode("\x1bx"), (std::vector<pc::PcKey>{{.scan = 0x2D, .alt = true}}));
}

// An ESC may be the Esc key or the start of a sequence, so it is held until its arrival time plus
// the delay. One microsecond earlier expire gives nothing; at the deadline itself it gives 27, and
// the deadline goes back to UINT64_MAX, which means nothing is waiting.
TEST(KeyDecoder, LoneEscWaitsForTheRestOfASequence) {
  KeyDecoder decoder;
  std::vector<Keystroke> keys;
  decoder.feed(bytes_of("\x1b"), 1'000'000, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(decoder.deadline_us(), 1'000'000 + KeyDecoder::kEscapeDelayUs);
  decoder.expire(1'000'000 + KeyDecoder::kEscapeDelayUs - 1, keys);
  EXPECT_TRUE(keys.empty());
  decoder.expire(1'000'000 + KeyDecoder::kEscapeDelayUs, keys);
  EXPECT_EQ(key_codes(keys), std::vector<int>{27});
  EXPECT_EQ(decoder.deadline_us(), UINT64_MAX);
}

TEST(KeyDecoder, RestOfSequenceWithinTheDelayCompletesIt) {
  KeyDecoder decoder;
  std::vector<Keystroke> keys;
  decoder.feed(bytes_of("\x1b"), 0, keys);
  // One microsecond before the deadline is still in time, so ESC O P is F1 and not an Esc key
  // followed by two letters.
  decoder.feed(bytes_of("OP"), KeyDecoder::kEscapeDelayUs - 1, keys);
  EXPECT_EQ(key_codes(keys), std::vector<int>{1059});
}

TEST(KeyDecoder, BytesAfterTheDelayFollowTheEscKey) {
  KeyDecoder decoder;
  std::vector<Keystroke> keys;
  decoder.feed(bytes_of("\x1b"), 0, keys);
  // No expire call comes between the two feeds: feed has to compare its own time with the deadline
  // before it takes the new byte. If it did not, ESC and x would join into Alt-x, 1045.
  decoder.feed(bytes_of("x"), KeyDecoder::kEscapeDelayUs, keys);
  EXPECT_EQ(key_codes(keys), (std::vector<int>{27, 'x'}));
}

// Unlike a lone ESC, a sequence that has begun gives no key when its time runs out. The '~' that
// comes later is then an ordinary character; had ESC [ 1 still been held, it would have completed
// Home.
TEST(KeyDecoder, CutSequenceIsDroppedAtTheDeadline) {
  KeyDecoder decoder;
  std::vector<Keystroke> keys;
  decoder.feed(bytes_of("\x1b[1"), 0, keys);
  decoder.expire(KeyDecoder::kEscapeDelayUs, keys);
  decoder.feed(bytes_of("~"), KeyDecoder::kEscapeDelayUs + 1, keys);
  EXPECT_EQ(key_codes(keys), std::vector<int>{'~'});
}

// Over ssh the locale is often C while the terminal sends UTF-8: é must
// stay é, not become Alt-C (the page cleared) and a stray Alt key.
TEST(KeyDecoder, CharactersAreUtf8WhateverTheLocale) {
  for (const char* locale : {"C", "C.UTF-8"}) {
    // setlocale returns null for a locale the system does not have, and the checks would then run
    // under the previous one.
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    EXPECT_EQ(key_codes(decode_strokes("\xc3\xa9\xc3\xa7")), (std::vector<int>{130, 135}))
        << locale;
    // A byte that begins no UTF-8 character is no key at all.
    EXPECT_EQ(key_codes(decode_strokes("\xe9x\xf8")), std::vector<int>{'x'}) << locale;
  }
  // The locale belongs to the whole process, so it is set back to the one a C program starts with
  // before other tests run.
  std::setlocale(LC_ALL, "C");
}

// Pasted text comes between ESC [ 200 ~ and ESC [ 201 ~; the marks are no
// keys, and the marks may be cut by a read like any sequence.
TEST(KeyDecoder, KeysBetweenPasteMarksArePasted) {
  const std::string bytes = "a\x1b[200~b\rc\x1b[201~d";
  // Runs up to and including the full size, so the last pass feeds everything at once and then an
  // empty span, which must change nothing.
  for (size_t cut = 1; cut <= bytes.size(); ++cut) {
    KeyDecoder decoder;
    std::vector<Keystroke> keys;
    decoder.feed(bytes_of(bytes.substr(0, cut)), 0, keys);
    decoder.feed(bytes_of(bytes.substr(cut)), 1000, keys);
    EXPECT_EQ(key_codes(keys), (std::vector<int>{'a', 'b', '\r', 'c', 'd'})) << "cut at " << cut;
    std::vector<bool> pasted;
    for (const Keystroke& stroke : keys) pasted.push_back(stroke.pasted);
    // One mark for each key, in order: a is typed, then b, Enter and c are pasted, then d is typed
    // again. The decoder has to remember between feeds that it is inside a paste, since most cuts
    // fall after the opening mark has begun.
    EXPECT_EQ(pasted, (std::vector<bool>{false, true, true, true, false})) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace host
