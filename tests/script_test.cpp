// Scripts: what a script's lines become, the lines that are refused with
// where and why, the strings a recorder writes read back as written, the
// keys by name, and the TAP a run reports.
#include "host/script/script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/runner/tap_report.h"
#include "host/terminal/keys/key_names.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using Command = ScriptStep::Command;

// The temporary directory stands in as the script's folder, against which relative file names are
// resolved. The default check is empty, so no dial target is questioned.
std::optional<Script> parse(const std::string& text, std::string& error,
                            const DialCheck& check = {}) {
  return parse_script(text, "test.kap", testing::TempDir(), check, error);
}

Script parse_ok(const std::string& text) {
  std::string error;
  std::optional<Script> script = parse(text, error);
  // A fatal assertion cannot be used in a function that returns a value, so a failure is recorded
  // here and an empty script is returned.
  EXPECT_TRUE(script) << error;
  return script ? *script : Script{};
}

std::string parse_error(const std::string& text, const DialCheck& check = {}) {
  std::string error;
  // Prints the script itself if it was accepted against expectation; the caller then compares
  // whatever is in the error string.
  EXPECT_FALSE(parse(text, error, check)) << text;
  return error;
}

TEST(ScriptParse, EachCommandWithItsArguments) {
  const Script script = parse_ok(
      "# a visit\n"
      "\n"
      "dial ws://127.0.0.1:8080/ws protocol=tty   # the service\n"
      "wait \"Bonjour \\\"toi\\\"\"\n"
      "wait /Page [0-9]+\\/[0-9]+/ 2.5\n"
      "quiet\n"
      "quiet 1\n"
      "type \"ab\\n\"\n"
      "key ENVOI suite F12\n"
      "expect row 24 \"Votre choix\"\n"
      "shot out/page.png\n"
      "sleep 0.25\n"
      "hangup\n");
  ASSERT_EQ(script.steps.size(), 11U);
  const std::vector<ScriptStep>& s = script.steps;
  EXPECT_EQ(s[0].command, Command::dial);
  // The target keeps everything after the command, options included, but neither the comment nor
  // the spaces before it.
  EXPECT_EQ(s[0].text, "ws://127.0.0.1:8080/ws protocol=tty");
  EXPECT_EQ(s[0].line, 3U);
  EXPECT_EQ(s[0].source, "dial ws://127.0.0.1:8080/ws protocol=tty");
  EXPECT_EQ(s[1].text, "Bonjour \"toi\"");
  EXPECT_EQ(s[1].duration_us, kDefaultWaitUs);
  ASSERT_TRUE(s[2].regex);
  // The search may match anywhere in a text of several lines, and the escaped slash in the script
  // stands for a plain one that does not end the pattern.
  EXPECT_TRUE(s[2].regex->search("row\nPage 2/12\n"));
  EXPECT_FALSE(s[2].regex->search("Page 2"));
  // Seconds become microseconds, so 2.5 is 2,500,000. A wait or quiet without a number takes its
  // own default.
  EXPECT_EQ(s[2].duration_us, 2'500'000U);
  EXPECT_EQ(s[3].duration_us, kDefaultQuietUs);
  EXPECT_EQ(s[4].duration_us, 1'000'000U);
  // Two letters and the new line make three keys, as do the three names on the key line, where one
  // step holds them all.
  EXPECT_EQ(s[5].keys.size(), 3U);
  EXPECT_EQ(s[6].keys.size(), 3U);
  EXPECT_EQ(s[7].command, Command::expect_row);
  EXPECT_EQ(s[7].row, 24);
  EXPECT_EQ(s[7].text, "Votre choix");
  EXPECT_EQ(s[8].command, Command::shot);
  // The path is already joined to the script's folder at parsing, so a run does not depend on the
  // current directory.
  EXPECT_EQ(fs::path(s[8].text), fs::path(testing::TempDir()) / "out/page.png");
  EXPECT_EQ(s[9].duration_us, 250'000U);
  EXPECT_EQ(s[10].command, Command::hangup);
}

TEST(ScriptParse, TypeSendsTheKeysTheKeyboardWould) {
  const Script script = parse_ok("type \"Aé\\n\"\n");
  const std::vector<pc::PcKey>& keys = script.steps[0].keys;
  // Text is taken by character and not by byte: the é occupies two bytes in UTF-8 but becomes one
  // key.
  ASSERT_EQ(keys.size(), 3U);
  // A capital on its key with Shift; é as code page 437's 0x82, from no key
  // of the US layout; a new line as the Return key.
  EXPECT_EQ(keys[0], (pc::PcKey{.scan = 0x1E, .ascii = 'A', .shift = true}));
  EXPECT_EQ(keys[1], (pc::PcKey{.scan = 0, .ascii = 0x82}));
  EXPECT_EQ(keys[2], (pc::PcKey{.scan = 0x1C, .ascii = 0x0D}));
}

TEST(ScriptParse, CommentsBeginAWordOutsideStrings) {
  // A # opens a comment only at the start of a word and outside quotes, so the one inside
  // host:23#frag belongs to the target.
  const Script script = parse_ok("type \"#1 # not a comment\" # a comment\ndial host:23#frag\n");
  EXPECT_EQ(script.steps[0].text, "#1 # not a comment");
  EXPECT_EQ(script.steps[0].source, "type \"#1 # not a comment\"");
  EXPECT_EQ(script.steps[1].text, "host:23#frag");
}

TEST(ScriptParse, ExpectScreenReadsItsFileBeside) {
  const fs::path file = fs::path(testing::TempDir()) / "screen.txt";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the parser opens it.
  std::ofstream(file) << "row 0\nrow 1\n";
  const Script script = parse_ok("expect screen screen.txt\n");
  EXPECT_EQ(script.steps[0].command, Command::expect_screen);
  // The step holds the file's contents, not its name, because the file is read while parsing.
  EXPECT_EQ(script.steps[0].screen, "row 0\nrow 1\n");
  fs::remove(file);
}

struct BadLine {
  const char* text;
  const char* error;
};

class ScriptParseRefuses : public testing::TestWithParam<BadLine> {};

TEST_P(ScriptParseRefuses, SaysWhereAndWhy) {
  // The whole message is compared, so the script's name, the line number and the wording are all
  // part of what callers can rely on.
  EXPECT_EQ(parse_error(GetParam().text), GetParam().error);
}

// The first entry fails on its second line to prove that the number is counted. The last has no
// number, because a script without commands is not the fault of one line. In the UTF-8 case 0xC3
// announces a second byte that 0x28 cannot be.
const BadLine kBadLines[] = {
    {"wait \"x\"\nfly away\n",
     "test.kap:2: unknown command fly; the commands are dial, wait, quiet, type, key, expect, "
     "shot, sleep, hangup"},
    {"wait x\n", "test.kap:1: wait needs \"TEXT\" or /REGEX/"},
    {"wait \"x\n", "test.kap:1: a string without its closing quote"},
    {"wait \"a\\tb\"\n", "test.kap:1: \\t in a string: the escapes are \\\", \\\\ and \\n"},
    {"wait /x(/\n", "test.kap:1: wait /x(/: missing closing parenthesis at character 3"},
    {"wait /x\n", "test.kap:1: a pattern without its closing /"},
    {"wait \"x\" soon\n", "test.kap:1: \"soon\": a number of seconds (like 2 or 0.5) is needed"},
    {"wait \"x\" 1 2\n", "test.kap:1: wait: too many arguments"},
    {"sleep\n", "test.kap:1: a number of seconds (like 2 or 0.5) is needed"},
    {"sleep -1\n", "test.kap:1: \"-1\": a number of seconds (like 2 or 0.5) is needed"},
    {"type \"\u20ac\"\n", "test.kap:1: type: \u20ac is no key of the PC's keyboard"},
    {"type x\n", "test.kap:1: type needs \"TEXT\""},
    {"key\n",
     "test.kap:1: key needs the name of a key: ENVOI RETOUR REPETITION GUIDE ANNULATION SOMMAIRE "
     "CORRECTION SUITE CONNEXION F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 Up Down Left Right Home "
     "End PageUp PageDown Insert Delete Enter Backspace Tab Escape Ctrl-A to Ctrl-Z"},
    {"expect row 25 \"x\"\n", "test.kap:1: expect row needs a row number from 0 to 24"},
    {"expect column 2\n", "test.kap:1: expect needs row N \"TEXT\" or screen FILE"},
    {"expect screen nowhere.txt\n",
     "test.kap:1: expect screen nowhere.txt: cannot read it: No such file or directory"},
    {"shot page.bmp\n",
     "test.kap:1: shot page.bmp: unknown format; the formats are png, gif, html, txt or ans"},
    {"hangup now\n", "test.kap:1: hangup: too many arguments"},
    {"dial\n", "test.kap:1: dial needs a target: a name, a number, host:port or a URL"},
    {"type \"\x1b[2J\"\n", "test.kap:1: a control character (0x1B): write keys by name (key NAME)"},
    {"type \"\xc3\x28\"\n", "test.kap:1: not UTF-8 text"},
    {"# nothing but comments\n\n", "test.kap: no command to run"},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptParseRefuses, testing::ValuesIn(kBadLines));

TEST(ScriptParse, DialAsksWhatTheLineCanDial) {
  // A check answers with an empty string to accept a target or with the reason to refuse it, which
  // the parser appends to the line's position and command.
  const DialCheck check = [](std::string_view target) -> std::string {
    return target == "nosuch" ? "no service of that name" : "";
  };
  EXPECT_EQ(parse_error("dial nosuch\n", check),
            "test.kap:1: dial nosuch: no service of that name");
  std::string error;
  EXPECT_TRUE(parse("dial 3615\n", error, check)) << error;
}

// The texts cover the three escapes a script string knows, quote, backslash and new line, plus a #
// that must not start a comment once quoted.
TEST(ScriptParse, StringsAsTheRecorderWritesThemReadBack) {
  for (const std::string text : {"plain", "a \"quote\"", "back\\slash", "new\nline", "é # x"}) {
    const Script script = parse_ok("wait " + script_string(text) + "\n");
    EXPECT_EQ(script.steps[0].text, text);
  }
}

// A run of 5000 letters can be split between the nested repeats in exponentially many ways, and
// the final b makes them all fail. The search has to stop at a limit and report no match instead
// of hanging.
TEST(ScriptRegex, APatternThatBacktracksForeverGivesUp) {
  std::string error;
  const std::optional<ScriptRegex> regex = ScriptRegex::compile("(a+)+$", error);
  ASSERT_TRUE(regex) << error;
  EXPECT_FALSE(regex->search(std::string(5000, 'a') + "b"));
}

// The Minitel's keys on the PC keys that send them while connected.
struct NamedKey {
  const char* name;
  pc::PcKey key;
};
// Entries that give no ascii leave it at zero, as the PC keyboard does for keys that produce no
// character.
const NamedKey kMinitelKeys[] = {
    {"ENVOI", {.scan = 0x1C, .ascii = 0x0D}},
    {"RETOUR", {.scan = 0x48}},
    {"REPETITION", {.scan = 0x3C}},
    {"GUIDE", {.scan = 0x3B}},
    {"ANNULATION", {.scan = 0x53}},
    {"SOMMAIRE", {.scan = 0x47}},
    {"CORRECTION", {.scan = 0x0E, .ascii = 0x08}},
    {"SUITE", {.scan = 0x50}},
    {"CONNEXION", {.scan = 0x44}},
};

TEST(KeyNames, MinitelKeysAreThePcKeysTheProgramTranslates) {
  for (const NamedKey& entry : kMinitelKeys) {
    EXPECT_EQ(named_key(entry.name), entry.key) << entry.name;
    // The Minitel name wins over the PC name on the way back: scan code 0x3B is also F1, yet it is
    // named GUIDE.
    EXPECT_EQ(key_name(entry.key), entry.name);
  }
  // Names are found in either case, but they are given back in the spelling of the table.
  EXPECT_EQ(named_key("envoi"), named_key("ENVOI"));
}

TEST(KeyNames, PcKeysAndControlLetters) {
  EXPECT_EQ(named_key("F12"), (pc::PcKey{.scan = 0x58}));
  EXPECT_EQ(named_key("pageup"), (pc::PcKey{.scan = 0x49}));
  // The character of a control letter is its place in the alphabet, 3 for C, while the scan code
  // remains that of the letter's key. Digits have no such form.
  EXPECT_EQ(named_key("Ctrl-C"), (pc::PcKey{.scan = 0x2E, .ascii = 0x03, .ctrl = true}));
  EXPECT_EQ(key_name(pc::PcKey{.scan = 0x2E, .ascii = 0x03, .ctrl = true}), "Ctrl-C");
  EXPECT_FALSE(named_key("Ctrl-1"));
  EXPECT_FALSE(named_key("F13"));
  // A key without a name yields an empty string, so callers have to test for it.
  EXPECT_EQ(key_name(pc::PcKey{.scan = 0x2D, .alt = true}), "");
}

TEST(TapReport, VersionPlanResultsAndTheFirstFailure) {
  Script script = parse_ok("wait \"A\"\nkey ENVOI # send\nwait \"B\"\n");
  char* text = nullptr;
  size_t size = 0;
  // The buffer and its size are only valid once the stream is flushed or closed, and the buffer is
  // then the caller's to free.
  std::FILE* out = open_memstream(&text, &size);
  {
    // The report lives in its own scope so that it is gone before the stream it writes to is
    // closed.
    TapReport report(out, script);
    report.passed(0);
    // Steps are counted from 0 but TAP numbers from 1, so index 1 is reported as test 2.
    report.failed(1, "it \"broke\"", {{"wanted", "B"}}, "  first\n\nthird\n");
    report.skipped(2, "after the failure of step 2");
  }
  std::fclose(out);
  const std::string tap(text, size);
  std::free(text);
  // The 2 in the block marker fixes the indentation, because the first screen line starts with
  // spaces of its own that would otherwise be taken for it. The plus keeps the trailing line ends,
  // and an empty line gets no indentation.
  EXPECT_EQ(tap,
            "TAP version 14\n"
            "1..3\n"
            "ok 1 - wait \"A\"\n"
            "not ok 2 - key ENVOI\n"
            "  ---\n"
            "  message: \"it \\\"broke\\\"\"\n"
            "  file: \"test.kap\"\n"
            "  line: 2\n"
            "  wanted: \"B\"\n"
            "  screen: |2+\n"
            "      first\n"
            "\n"
            "    third\n"
            "  ...\n"
            "ok 3 - wait \"B\" # SKIP after the failure of step 2\n");
}

}  // namespace
}  // namespace host
