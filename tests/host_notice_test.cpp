// The host's messages made safe for the user's terminal, whatever bytes the
// names and texts in them came with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/loop/clock.h"
#include "host/terminal/notice.h"
#include "support/terminal_text.h"

namespace host {
namespace {

using terminal_text::shows_as_it_is;

struct SanitizeCase {
  std::string text;
  std::string safe;
};

void PrintTo(const SanitizeCase& c, std::ostream* out) { *out << testing::PrintToString(c.text); }

class Sanitize : public testing::TestWithParam<SanitizeCase> {};

TEST_P(Sanitize, GivesWhatATerminalShowsAsText) {
  EXPECT_EQ(sanitize_notice(GetParam().text), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Sanitize,
    testing::Values(
        SanitizeCase{"calling 127.0.0.1:8080", "calling 127.0.0.1:8080"},
        SanitizeCase{"fermé à clé · €5 · 😀", "fermé à clé · €5 · 😀"},
        // Controls: C0, DEL and C1 (U+009B is CSI to a terminal that takes 8-bit controls).
        SanitizeCase{"a\x1b[2Jb\tc\r\nd\x7f", "a?[2Jb?c??d?"},
        SanitizeCase{std::string("nul\0here", 8), "nul?here"},
        SanitizeCase{"\xc2\x9b"
                     "2J\xc2\x85\xc2\xa0",
                     "?2J?\xc2\xa0"},
        // A lead byte whose next byte is no continuation takes one '?' and
        // leaves that byte to be read on its own: the ESC after it is caught.
        SanitizeCase{"\xc3\x1b[7m", "??[7m"}, SanitizeCase{"\xe2\x82\x1b", "??"},
        SanitizeCase{"\xf0\x9f\x98\x1b", "??"},
        // Stray continuation bytes, and bytes that begin no sequence.
        SanitizeCase{"\x80\xbf\xfe\xff", "????"}, SanitizeCase{"\xf5\x80", "??"},
        // Overlong forms of ESC and CSI, surrogates, beyond U+10FFFF.
        SanitizeCase{"\xc0\x9b\xc1\x9b", "????"}, SanitizeCase{"\xe0\x80\x9b", "???"},
        SanitizeCase{"\xf0\x80\x80\x9b", "????"}, SanitizeCase{"\xed\xa0\x80", "???"},
        SanitizeCase{"\xf4\x90\x80\x80", "????"},
        // The last character cut short by whoever sent the text.
        SanitizeCase{"page \xc3", "page ?"}, SanitizeCase{"page \xf0\x9f\x98", "page ?"}));

TEST(Sanitize, CutsOnACharacterBoundary) {
  EXPECT_EQ(sanitize_notice("ééé", 5), "éé");
  EXPECT_EQ(sanitize_notice("abc", 2), "ab");
  EXPECT_EQ(sanitize_notice("a\x1b"
                            "b",
                            2),
            "a?");
  EXPECT_EQ(sanitize_notice("😀x", 3), "");
  EXPECT_EQ(sanitize_notice(std::string(300, 'x')).size(), 200u);
}

// Every string of one or two bytes, and of three bytes after the lead bytes
// whose second byte has narrower ranges, against the C library's decoder.
TEST(Sanitize, AnyBytesGiveWellFormedTextWithoutControlsAndKeepWhatWasFine) {
  std::vector<std::string> texts;
  for (unsigned first = 0; first < 0x100; ++first) {
    texts.push_back(std::string(1, static_cast<char>(first)));
    for (unsigned second = 0; second < 0x100; ++second) {
      const std::string two{static_cast<char>(first), static_cast<char>(second)};
      texts.push_back(two);
      for (const char lead : {'\xe0', '\xed', '\xf0', '\xf4'}) texts.push_back(lead + two);
    }
  }
  for (const std::string& text : texts) {
    const std::string safe = sanitize_notice(text);
    ASSERT_TRUE(shows_as_it_is(safe)) << testing::PrintToString(text);
    if (shows_as_it_is(text)) {
      ASSERT_EQ(safe, text);
    }
    ASSERT_LE(safe.size(), text.size());
  }
}

// The page name of a hostile folder: each ESC hides behind a lead byte.
TEST(PrintMessage, NamesCannotDrawOnTheTerminal) {
  const std::string name = "p\303\033[2J\303\033[H\303\033[7mALL PAGES RENDERED OK\303\033[8m.vdt";
  testing::internal::CaptureStderr();
  print_message(name + ": cannot read it: No such file or directory");
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed,
            "kap: p??[2J??[H??[7mALL PAGES RENDERED OK??[8m.vdt: cannot read it: No such file or "
            "directory\n");
}

TEST(PrintMessage, KeepsALongMessageWhole) {
  const std::string path = "/" + std::string(4000, 'd') + "/é.vdt";
  testing::internal::CaptureStderr();
  print_message(path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kap: " + path + "\n");
}

TEST(Notice, IsShownSafe) {
  post_notice("closed: \xc3\x1b]2;owned\x07");
  EXPECT_EQ(current_notice(now_us()), "closed: ??]2;owned?");
}

}  // namespace
}  // namespace host
