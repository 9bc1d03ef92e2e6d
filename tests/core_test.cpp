// The command line, the usage text, start-up and shut-down, on the rig.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "program/core/kap.h"
#include "program/core/local_commands.h"
#include "program/core/main_loop.h"
#include "program/core/settings.h"
#include "program/keyboard/keyboard.h"
#include "program/platform.h"
#include "program/screen/screen.h"
#include "program/serial/serial.h"
#include "support/rig.h"

namespace {

using pc::Adapter;

// The few non-ASCII letters of the program's texts, from UTF-8 to code page 437.
std::string cp437(std::string_view utf8) {
  struct Letter {
    std::string_view utf8;
    char cp437;
  };
  const Letter letters[] = {
      {"à", '\x85'}, {"é", '\x82'}, {"è", '\x8A'}, {"ô", '\x93'}, {"■", '\xFE'}};
  std::string out;
  // At each position the whole UTF-8 sequence of every table letter is tried in turn. substr
  // clamps its length at the end of the text, so a comparison near the last byte stays in range.
  // The index then moves by the length of the match: "é" takes two bytes and gives the single byte
  // 0x82, "■" takes three and gives 0xFE.
  for (size_t i = 0; i < utf8.size();) {
    bool matched = false;
    for (const Letter& l : letters) {
      if (utf8.substr(i, l.utf8.size()) == l.utf8) {
        out += l.cp437;
        i += l.utf8.size();
        matched = true;
        break;
      }
    }
    // ASCII is copied byte by byte here. An accented letter without a table entry would also come
    // this way and leave its raw UTF-8 bytes in the result, so a new letter in an expected text
    // needs an entry above.
    if (!matched) out += utf8[i++];
  }
  return out;
}

// Everything after the title line, each text followed by the newline of its
// line.
std::string usage_after_title() {
  // Eight texts stand here; the title, checked apart by the test, is the ninth. A text's own
  // newlines come on top of the one appended below, so the first text ends in three and leaves two
  // blank lines before the port line.
  const char* texts[] = {
      "\n\tUsage : KAP Port [Speed] [Format]\n\n",
      "\t\t\t■ Port  : Com 1 à 4",
      "\t\t\t■ Speed : 75 bauds min",
      "\t\t\t■ Format: '7' = E 7 1",
      "\t\t\t          '8' = N 8 1\n\n",
      "\tPar défaut, Speed et Format = 1200  E 7 1.\n\n",
      "Tant qu'aucune porteuse n'est présente, les touches RETURN et BACKSPACE",
      "jouent leur vrai rôle afin d'envoyer des commandes au modem.\n\n",
  };
  std::string out;
  for (const char* t : texts) out += cp437(t) + "\n";
  return out;
}

// Each base covers eight consecutive addresses: 0x3F8 to 0x3FF match, 0x400 does not. Accesses to
// other hardware give false, which lets a port trace ignore them.
bool is_uart_port(uint16_t port) {
  const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (uint16_t base : bases) {
    if (port >= base && port < base + 8) return true;
  }
  return false;
}

class UsageTest : public ::testing::TestWithParam<std::vector<const char*>> {};

TEST_P(UsageTest, PrintsTheNineTextsAndTouchesNothing) {
  rig::Rig rig(Adapter::vga);
  int port_accesses = 0;
  rig.machine().set_port_trace([&](const pc::PortAccess&) { ++port_accesses; });
  // Vectors, video mode and palette are read before the run so that the checks at the end can
  // compare against them: a refused command line has to leave all of them as they were.
  const InterruptHandler int9 = dos_get_vector(0x09);
  const InterruptHandler int1b = dos_get_vector(0x1B);
  const uint8_t mode = rig.video_mode();
  const uint8_t palette6 = rig.palette(6);

  int status = -1;
  // A braced list has its length fixed in the source, so each argument count gets its own call.
  // The default branch passes exactly the first two arguments; a longer parameter would lose the
  // rest.
  switch (GetParam().size()) {
    case 0:
      status = rig.run({});
      break;
    case 1:
      status = rig.run({GetParam()[0]});
      break;
    default:
      status = rig.run({GetParam()[0], GetParam()[1]});
      break;
  }

  EXPECT_EQ(status, 255);
  const std::string title_start = "\n\nKAP";
  const std::string title_end = " - Mini terminal minitel texte pour modems hayes\n\n";
  ASSERT_EQ(rig.printed.substr(0, title_start.size()), title_start);
  // Only the start and the end of the title are fixed, and whatever stands between them is left
  // open. The assertion after the search has to stop the test on a miss, because the offsets below
  // are computed from this position.
  const size_t title_end_at = rig.printed.find(title_end);
  ASSERT_NE(title_end_at, std::string::npos);
  // The end text closes with two newlines, so the first of them lies at its size minus 2. The
  // search starts right after "\n\nKAP"; a line break inside the title would be found earlier and
  // the positions would differ.
  EXPECT_EQ(rig.printed.find('\n', title_start.size()), title_end_at + title_end.size() - 2)
      << "the title is one line";
  EXPECT_EQ(rig.printed.substr(title_end_at + title_end.size()), usage_after_title());
  // The trace counts accesses to all ports, not just the UARTs, so zero means that the command
  // line was refused before the program reached for any port.
  EXPECT_EQ(port_accesses, 0);
  EXPECT_EQ(rig.video_mode(), mode);
  EXPECT_EQ(rig.palette(6), palette6);
  EXPECT_EQ(dos_get_vector(0x09), int9);
  EXPECT_EQ(dos_get_vector(0x1B), int1b);
}

// The first argument is missing, below 1, above 4, negative or not a number. {"0", "2400"} shows
// that a usable speed does not rescue a bad port, and the last case puts blanks and a sign before
// a 5, which is out of range like the plain one.
INSTANTIATE_TEST_SUITE_P(
    UnusableCommandLines, UsageTest,
    ::testing::Values(std::vector<const char*>{}, std::vector<const char*>{"0"},
                      std::vector<const char*>{"5"}, std::vector<const char*>{"-1"},
                      std::vector<const char*>{"x"}, std::vector<const char*>{"0", "2400"},
                      std::vector<const char*>{"  +5"}));

struct ArgumentsCase {
  std::vector<const char*> args;
  uint8_t port;
  uint16_t speed;
  int16_t format;
};

TEST(CommandLine, SecondAndThirdPositionsTakeASpeedOrAFormat) {
  // The second position ignores 75 but takes 76, while the third takes 75 and even 0. A 7 or an 8
  // is a format in either place. As a signed 16-bit number 40000 is -25536, which the second
  // position ignores; the third keeps it as 40000. A usable third value replaces a second one of
  // the same kind, as in 2400 then 9600, and a fourth argument changes nothing. Text after the
  // leading digits is dropped, so "1.5" means port 1.
  const ArgumentsCase cases[] = {
      {{"1"}, 1, 1200, 7},
      {{"3", "8"}, 3, 1200, 8},
      {{"2", "75"}, 2, 1200, 7},
      {{"2", "76"}, 2, 76, 7},
      {{"2", "7", "75"}, 2, 75, 7},
      {{"2", "7", "0"}, 2, 0, 7},
      {{"1", "40000"}, 1, 1200, 7},
      {{"1", "7", "40000"}, 1, 40000, 7},
      {{"1", "2400", "9600"}, 1, 9600, 7},
      {{"1", "8", "7"}, 1, 1200, 7},
      {{"2", "2400", "8", "9"}, 2, 2400, 8},
      {{"2", "8", "2400"}, 2, 2400, 8},
      {{" 4x", "9600"}, 4, 9600, 7},
      {{"1.5", "-300"}, 1, 1200, 7},
  };
  for (const ArgumentsCase& c : cases) {
    rig::Rig rig(Adapter::vga);
    std::vector<const char*> argv = {"KAP"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The count includes the program name at index 0, as in main: {"2", "76"} is passed as 3.
    parse_command_line(static_cast<int16_t>(argv.size()), argv.data());
    std::string name;
    for (const char* a : c.args) name += std::string(a) + " ";
    EXPECT_EQ(LineSettings.port, c.port) << name;
    EXPECT_EQ(LineSettings.speed, c.speed) << name;
    EXPECT_EQ(LineSettings.format, c.format) << name;
  }
}

struct StartUpCase {
  std::vector<const char*> args;
  const char* status;
  pc::LineFormat line;  // as the UART of the chosen port runs
};

// The status row shows the stored settings; the port is opened with them, a
// transmit ring raised to 1024 bytes and a 2048-byte receive ring.
TEST(StartUp, OpensThePortAndShowsTheStoredSettings) {
  // The row text and the line can differ on purpose. A stored speed of 0 is shown as 0 although it
  // gives no divisor, and the line then runs at 1200. A stored 40000 is shown unchanged, while
  // 115200 / 40000 is cut to the divisor 2 and the UART runs at 57600.
  const StartUpCase cases[] = {
      {{"2", "7", "0"}, "Com 2 0 Bauds E 7 1 ■ Aide:ALT-Z", {1200, 7, pc::Parity::even, 1}},
      {{"3", "8"}, "Com 3 1200 Bauds N 8 1 ■ Aide:ALT-Z", {1200, 8, pc::Parity::none, 1}},
      {{"1"}, "Com 1 1200 Bauds E 7 1 ■ Aide:ALT-Z", {1200, 7, pc::Parity::even, 1}},
      {{"4", "9600", "8"}, "Com 4 9600 Bauds N 8 1 ■ Aide:ALT-Z", {9600, 8, pc::Parity::none, 1}},
      {{"1", "7", "40000"},
       "Com 1 40000 Bauds E 7 1 ■ Aide:ALT-Z",
       {57600, 7, pc::Parity::even, 1}},
  };
  for (const StartUpCase& c : cases) {
    rig::Rig rig(Adapter::vga);
    switch (c.args.size()) {
      case 1:
        rig.start({c.args[0]});
        break;
      case 2:
        rig.start({c.args[0], c.args[1]});
        break;
      default:
        rig.start({c.args[0], c.args[1], c.args[2]});
        break;
    }
    SCOPED_TRACE(c.status);
    std::string expected = cp437(c.status);
    // Padding comes after the conversion because "■" is three bytes in UTF-8 and one in code page
    // 437; padded earlier, the expected row would end up two characters short of the 40 columns.
    expected.resize(40, ' ');
    EXPECT_EQ(rig.row_text(2), expected);
    EXPECT_EQ(rig.attr(0, 2), 0x07);
    // The digit in "Com 2" is at index 4, so the port under test is taken from the expected text
    // and needs no field of its own. Ports count from 1 and port_table from 0, hence the minus one
    // below.
    const uint8_t port = static_cast<uint8_t>(c.status[4] - '0');
    EXPECT_EQ(rig.line(port).format, c.line);
    EXPECT_TRUE(rig.line(port).dtr);
    const PortRecord& record = port_table[port - 1];
    EXPECT_EQ(record.is_open, 1);
    EXPECT_EQ(record.tx.size, 1024);
    EXPECT_EQ(record.rx.size, 2048);
    rig.stop();
  }
}

// The speeds the README and the manual page promise for each command line:
// the line's real rate comes from the divisor 115200 / speed, the speed being
// the 16-bit number the arguments give.
TEST(StartUp, TheDocumentedSpeedTableHolds) {
  // line_bps needs 32 bits since 115200 does not fit in 16. The status text is kept apart from it
  // because the screen shows the stored number and not the rate the divisor produces.
  struct Row {
    const char* second;
    const char* third;  // nullptr: no third argument
    uint32_t line_bps;
    const char* status_speed;
  } rows[] = {
      {"300", nullptr, 300, "300"},     {"2400", nullptr, 2400, "2400"},
      {"9600", nullptr, 9600, "9600"},  {"19200", nullptr, 19200, "19200"},
      {"38400", nullptr, 1200, "1200"},  // wraps negative in the second position: ignored
      {"7", "38400", 38400, "38400"},   {"8", "57600", 57600, "57600"},
      {"7", "115200", 57600, "49664"},  // 115200 keeps its low 16 bits
      {"7", "65535", 115200, "65535"},  {"7", "75", 75, "75"},
      {"75", nullptr, 1200, "1200"},
  };
  // Traced for "7 115200": 115200 - 65536 leaves 49664, and 115200 / 49664 is cut to 2, so the
  // line runs at 57600 while the row says 49664. For 65535 the divisor is 1, which gives 115200.
  // In the second position 38400 becomes -27136 and the default of 1200 stays.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.second) + " " + (row.third ? row.third : ""));
    rig::Rig rig(Adapter::vga);
    if (row.third) {
      rig.start({"1", row.second, row.third});
    } else {
      rig.start({"1", row.second});
    }
    EXPECT_EQ(rig.line(1).format.baud, row.line_bps);
    // "Com 1 " and " Bauds" are six characters each, which makes 12 plus the digits of the speed.
    // For 9600 the first 16 characters are compared, and the format and help hint after them are
    // left to the test above.
    EXPECT_EQ(rig.row_text(2).substr(0, 12 + std::string(row.status_speed).size()),
              cp437("Com 1 " + std::string(row.status_speed) + " Bauds"));
    rig.stop();
  }
}

// max_col is the last column index, so 39 stands for a 40-column screen. yellow marks the adapter
// on which start-up is expected to change palette register 6; on the others the register must keep
// the value read before the start.
struct LifecycleCase {
  Adapter adapter;
  uint8_t start_mode;
  uint8_t run_mode;
  uint8_t max_col;
  uint8_t banner_attr;
  bool yellow;
};

class LifecycleTest : public ::testing::TestWithParam<LifecycleCase> {};

TEST_P(LifecycleTest, StartUpBringsTheTerminalUp) {
  const LifecycleCase& c = GetParam();
  rig::Rig rig(c.adapter);
  const uint8_t palette6 = rig.palette(6);
  EXPECT_EQ(rig.video_mode(), c.start_mode);
  rig.start({"1"});
  EXPECT_EQ(rig.video_mode(), c.run_mode);
  EXPECT_EQ(TextCursor.max_col, c.max_col);
  EXPECT_EQ(ScreenInfo.start_mode, c.start_mode);
  EXPECT_EQ(rig.palette(6), c.yellow ? 0x26 : palette6);
  // Comparing the vectors with the handlers' own addresses proves that the program's hooks are
  // installed, where a mere difference from the old values would not.
  EXPECT_EQ(dos_get_vector(0x09), &kbd_hook_handler);
  EXPECT_EQ(dos_get_vector(0x1B), &break_hook_handler);
  EXPECT_EQ(rig.row_text(1, 0, 3), "KAP ");
  EXPECT_EQ(rig.ch(4, 1), 0xFE);
  EXPECT_EQ(rig.ch(5, 1), ' ');
  EXPECT_EQ(rig.attr(0, 1), c.banner_attr);
  EXPECT_EQ(rig.attr(4, 1), c.banner_attr);
  EXPECT_EQ(rig.attr(0, 2), 0x07);
  // The position is checked twice, once as the machine shows it and once in the program's own
  // TextCursor. The two must agree, or the next character would be drawn away from the visible
  // cursor.
  EXPECT_EQ(rig.cursor_col(), 0);
  EXPECT_EQ(rig.cursor_row(), 4);
  EXPECT_EQ(TextCursor.col, 0);
  EXPECT_EQ(TextCursor.row, 4);
  EXPECT_TRUE(rig.cursor_visible());
  rig.stop();
}

TEST_P(LifecycleTest, ShutDownPutsTheMachineBack) {
  const LifecycleCase& c = GetParam();
  rig::Rig rig(c.adapter);
  const InterruptHandler int9 = dos_get_vector(0x09);
  const InterruptHandler int1b = dos_get_vector(0x1B);
  const uint8_t palette6 = rig.palette(6);
  rig.start({"1"});
  rig.stop();
  EXPECT_EQ(rig.video_mode(), c.start_mode);
  // On the adapter with the yellow change the register is compared with the fixed value 0x14 and
  // not with the one read before the start.
  EXPECT_EQ(rig.palette(6), c.yellow ? 0x14 : palette6);
  EXPECT_EQ(dos_get_vector(0x09), int9);
  EXPECT_EQ(dos_get_vector(0x1B), int1b);
  EXPECT_EQ(port_table[0].is_open, 0);
}

// The keyboard hooks are in place for the whole time the port is in use, and
// the port is set up in the run mode and given back before the mode changes.
TEST_P(LifecycleTest, PortIsUsedOnlyWhileHooksAndRunModeAreInPlace) {
  const LifecycleCase& c = GetParam();
  rig::Rig rig(c.adapter);
  int uart_accesses = 0;
  int out_of_order = 0;
  rig.machine().set_port_trace([&](const pc::PortAccess& access) {
    if (!is_uart_port(access.port)) return;
    ++uart_accesses;
    // The vectors and the mode are read inside the trace, at the moment of each UART access.
    // Reading them after start or stop would only show the end state and miss an access made too
    // early or too late.
    bool hooked =
        dos_get_vector(0x09) == &kbd_hook_handler && dos_get_vector(0x1B) == &break_hook_handler;
    if (!hooked || rig.video_mode() != c.run_mode) ++out_of_order;
  });
  rig.start({"1"});
  rig.stop();
  // The trace holds references to counters declared after the rig, which are destroyed before it,
  // so it is taken off while they still exist.
  rig.machine().set_port_trace(nullptr);
  // Without this check a program that never touched the UART would pass with zero accesses out of
  // order.
  EXPECT_GT(uart_accesses, 0);
  EXPECT_EQ(out_of_order, 0);
}

// VGA and CGA both go from mode 3 to the 40-column mode 1 and differ in the palette change alone.
// The monochrome adapter stays in mode 7 with 80 columns. The function at the end supplies the
// test names, and its last return covers a value outside the enumerators.
INSTANTIATE_TEST_SUITE_P(Adapters, LifecycleTest,
                         ::testing::Values(LifecycleCase{Adapter::vga, 3, 1, 39, 0x04, true},
                                           LifecycleCase{Adapter::cga, 3, 1, 39, 0x04, false},
                                           LifecycleCase{Adapter::mono, 7, 7, 79, 0x07, false}),
                         [](const ::testing::TestParamInfo<LifecycleCase>& info) {
                           switch (info.param.adapter) {
                             case Adapter::vga:
                               return std::string("vga");
                             case Adapter::cga:
                               return std::string("cga");
                             case Adapter::mono:
                               return std::string("mono");
                           }
                           return std::string("unknown");
                         });

TEST(Lifecycle, AltXEndsTheProgramWithStatusZero) {
  rig::Rig rig(Adapter::vga);
  // The key is pressed beforehand because run comes back only once the program has ended; it has
  // to be waiting when the main loop starts.
  rig.press_alt('x');
  EXPECT_EQ(rig.run({"1"}), 0);
  EXPECT_EQ(rig.video_mode(), 3);
  EXPECT_EQ(rig.printed, "");
}

class LocalCommandTest : public ::testing::Test {
 protected:
  // rig_ is built by its member initializer before this body runs. The destructor stops the
  // program even when an assertion has ended a test early.
  LocalCommandTest() { rig_.start({"1"}); }
  ~LocalCommandTest() override { rig_.stop(); }

  // The UART sees the modem's lines once the machine runs on.
  void set_carrier(bool on) {
    rig_.line().lines.dcd = on;
    rig_.run_for_ms(1);
  }
  // Raises carrier and lets the connection report go out.
  void connect() {
    set_carrier(true);
    rig_.pass();
    rig_.run_for_ms(200);
    rig_.line().take_sent();
    // The report's bytes and the earlier DTR changes are thrown away last, after the pass that
    // notices the carrier and the 200 ms that let the UART send. What a test finds afterwards
    // comes from its own command.
    rig_.line().dtr_changes.clear();
  }
  // Time is taken from the rig's clock and not from the host's, which is why tests can demand
  // exactly 0 or 500 ms.
  uint64_t timed_pass() {
    const uint64_t start = rig_.now_ms();
    rig_.pass();
    return rig_.now_ms() - start;
  }

  rig::Rig rig_{Adapter::vga};
};

TEST_F(LocalCommandTest, HangUpWithoutCarrierDoesNothing) {
  rig_.pass();
  rig_.line().dtr_changes.clear();
  rig_.press_alt('h');
  EXPECT_EQ(timed_pass(), 0u);
  EXPECT_TRUE(rig_.line().dtr);
  EXPECT_TRUE(rig_.line().dtr_changes.empty());
  // Bytes that were only queued would need time to leave the UART, so an empty result straight
  // after the pass would prove little.
  rig_.run_for_ms(200);
  EXPECT_EQ(rig_.line().take_sent(), "");
}

TEST_F(LocalCommandTest, HangUpDropsDtrForHalfASecond) {
  connect();
  rig_.press_alt('h');
  EXPECT_EQ(timed_pass(), 500u);
  // Exactly one drop and one raise are allowed. Together with the 500 ms above, this shows that
  // the command waits inside a single pass and has DTR up again before it returns.
  EXPECT_EQ(rig_.line().dtr_changes, (std::vector<bool>{false, true}));
  EXPECT_TRUE(rig_.line().dtr);
  rig_.run_for_ms(200);
  EXPECT_EQ(rig_.line().take_sent(), "");
  // The modem drops the carrier; the mark follows on the eleventh pass.
  set_carrier(false);
  rig_.pass(10);
  EXPECT_EQ(rig_.ch(38, 0), 'C');
  rig_.pass();
  EXPECT_EQ(rig_.ch(38, 0), 'F');
}

TEST_F(LocalCommandTest, AltXEndsTheLoop) {
  rig_.press_alt('x');
  rig_.pass();
  EXPECT_EQ(quit_requested, 1);
}

TEST_F(LocalCommandTest, AltCClearsThePageButNotTheMark) {
  // This pass puts the mark on the screen before the page is filled and cleared. Rows 1 and 2 then
  // hold the banner and the status text, and HELLO lands in row 4, where the cursor starts, so
  // every row checked below had something to erase.
  rig_.pass();
  rig_.receive("HELLO");
  rig_.press_alt('c');
  rig_.pass();
  EXPECT_EQ(rig_.row_text(1), std::string(40, ' '));
  EXPECT_EQ(rig_.row_text(2), std::string(40, ' '));
  EXPECT_EQ(rig_.row_text(4), std::string(40, ' '));
  EXPECT_EQ(rig_.ch(38, 0), 'F');
}

TEST_F(LocalCommandTest, OtherAltKeysDoNothing) {
  rig_.pass();
  std::vector<std::string> rows;
  for (uint8_t row = 0; row < 25; ++row) rows.push_back(rig_.row_text(row));
  // The list leaves out c, h, x and z, the letters with a command. The screen is recorded once
  // before the loop, so a change made by any of the keys shows up in the comparison at the end.
  for (char letter : std::string("abdefgijklmnopqrstuvwy")) {
    rig_.press_alt(letter);
    EXPECT_EQ(timed_pass(), 0u) << letter;
    EXPECT_EQ(quit_requested, 0) << letter;
  }
  local_command(1000);
  local_command(1200);
  local_command(32767);
  rig_.run_for_ms(200);
  EXPECT_EQ(rig_.line().take_sent(), "");
  for (uint8_t row = 0; row < 25; ++row) EXPECT_EQ(rig_.row_text(row), rows[row]) << int(row);
  EXPECT_EQ(rig_.cursor_row(), 4);
  EXPECT_TRUE(rig_.cursor_visible());
}

// A rig that looks at the screen while the help waits for its key, then
// presses the key that closes it.
class HelpRig : public rig::Rig {
 public:
  using rig::Rig::Rig;

  void close_help_with(const pc::PcKey& key) { closing_key_ = key; }
  // A key pressed at the help's first wait, before the one that closes it.
  void press_before_closing(const pc::PcKey& key) { earlier_key_ = key; }
  // The first wait presses only the earlier key, if one is set. The screen is recorded at a
  // following wait, so a recording proves that the help outlived that key. Each key is cleared
  // after use and pressed once. Any wait sets this off, whatever caused it, so the keys must be
  // set just before the pass that opens the help.
  void wait_for_events(pc::Machine& machine, uint64_t deadline_us) override {
    if (earlier_key_) {
      press(*earlier_key_);
      earlier_key_.reset();
    } else if (closing_key_) {
      const uint8_t columns = video_mode() == 7 ? 80 : 40;
      for (uint8_t row = 0; row < 25; ++row) {
        shown_rows.push_back(row_text(row, 0, static_cast<uint8_t>(columns - 1)));
        std::vector<uint8_t> attrs;
        for (uint8_t col = 0; col < columns; ++col) attrs.push_back(attr(col, row));
        shown_attrs.push_back(attrs);
      }
      cursor_shown = cursor_visible();
      press(*closing_key_);
      closing_key_.reset();
    }
    rig::Rig::wait_for_events(machine, deadline_us);
  }

  std::vector<std::string> shown_rows;
  std::vector<std::vector<uint8_t>> shown_attrs;
  // Starts as true so that a help screen that was never recorded fails the check for a hidden
  // cursor.
  bool cursor_shown = true;

 private:
  std::optional<pc::PcKey> closing_key_;
  std::optional<pc::PcKey> earlier_key_;
};

// Row 0 stays empty because the title is checked apart. Rows 17 and 20 to 23 are blank on purpose:
// after padding they demand 40 spaces, so leftovers of the page underneath would be noticed.
std::vector<std::string> help_rows() {
  std::vector<std::string> rows(25, "");
  rows[2] = " F1         : GUIDE";
  rows[3] = " F2         : REPETITION";
  rows[4] = " F3         : mode page/rouleau";
  rows[5] = " F4         : Intensité Couleur";
  rows[6] = " F10        : CONNEXION/FIN";
  rows[7] = " ENVOI      : Enter";
  rows[8] = " RETOUR     : Flèche haute";
  rows[9] = " SUITE      : Flèche basse";
  rows[10] = " SOMMAIRE   : Home";
  rows[11] = " CORRECTION : BackSpace";
  rows[12] = " ANNULATION : Delete";
  rows[13] = " ALT_C      : Efface l'écran";
  rows[14] = " ALT_H      : Raccroche le modem";
  rows[15] = " ALT_Z      : Cet écran d'aide";
  rows[16] = " ALT_X      :  Retour sous DOS";
  rows[18] = " Lorsque pas de porteuse, BackSpace et";
  rows[19] = " Enter jouent leur vrai rôle.";
  rows[24] = " Appuyez sur une touche pour continuer. ";
  for (std::string& row : rows) {
    row = cp437(row);
    row.resize(40, ' ');
  }
  return rows;
}

struct HelpCase {
  Adapter adapter;
  uint8_t body_attr;
  uint8_t columns;
};

class HelpScreenTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpScreenTest, ShowsTheKeysThenPutsTheScreenBackExactly) {
  const HelpCase& c = GetParam();
  HelpRig rig(c.adapter);
  rig.start({"1"});
  rig.pass();
  for (uint8_t row = 0; row < 25; ++row) {
    for (uint8_t col = 0; col < c.columns; ++col) {
      // Character and attribute both depend on the position, so a restore shifted by a row or a
      // column is caught. Column 5 of row 2 gets '!' + 7, which is '(', and attribute 11. The
      // remainder of 90 keeps the characters between '!' and 'z'.
      scr_put_cell(col, row, static_cast<uint8_t>('!' + (row + col) % 90),
                   static_cast<uint8_t>(row * 3 + col));
    }
  }
  rig.pass();  // the mark is put back before anything is compared
  scr_set_cursor(17, 9);
  std::vector<std::string> before_rows;
  std::vector<std::vector<uint8_t>> before_attrs;
  for (uint8_t row = 0; row < 25; ++row) {
    before_rows.push_back(rig.row_text(row, 0, static_cast<uint8_t>(c.columns - 1)));
    std::vector<uint8_t> attrs;
    for (uint8_t col = 0; col < c.columns; ++col) attrs.push_back(rig.attr(col, row));
    before_attrs.push_back(attrs);
  }
  // The byte waits on the line while the help is up. Decoded too early, it would land at the
  // cursor and overwrite the cell in column 17 of row 9.
  rig.line().deliver("Q");
  rig.press_alt('z');
  // Alt-X is the telling choice: if the help passed its closing key on, quit_requested would be
  // set.
  rig.close_help_with(pc::PcKey{0x2D, 0, false, false, true});  // Alt-X
  rig.pass();

  ASSERT_EQ(rig.shown_rows.size(), 25u);
  EXPECT_FALSE(rig.cursor_shown);
  const std::string title = rig.shown_rows[0].substr(0, 40);
  EXPECT_NE(title.find("KAP"), std::string::npos);
  EXPECT_EQ(title.substr(20), cp437(" ■ Touches Fonction "));
  const std::vector<std::string> expected = help_rows();
  for (uint8_t row = 1; row < 25; ++row) {
    EXPECT_EQ(rig.shown_rows[row].substr(0, 40), expected[row]) << int(row);
  }
  for (uint8_t row = 0; row < 25; ++row) {
    const uint8_t row_attr = (row == 0 || row == 24) ? 0x70 : c.body_attr;
    for (uint8_t col = 0; col < 40; ++col) {
      EXPECT_EQ(rig.shown_attrs[row][col], row_attr) << int(col) << "," << int(row);
    }
    // The help covers 40 columns. On the 80-column screen the right half must keep its text and
    // colours even while the help is up; on a 40-column screen this loop does not run.
    for (uint8_t col = 40; col < c.columns; ++col) {
      EXPECT_EQ(rig.shown_rows[row][col], before_rows[row][col]) << int(col) << "," << int(row);
      EXPECT_EQ(rig.shown_attrs[row][col], before_attrs[row][col]) << int(col) << "," << int(row);
    }
  }

  for (uint8_t row = 0; row < 25; ++row) {
    EXPECT_EQ(rig.row_text(row, 0, static_cast<uint8_t>(c.columns - 1)), before_rows[row]);
    for (uint8_t col = 0; col < c.columns; ++col) {
      EXPECT_EQ(rig.attr(col, row), before_attrs[row][col]) << int(col) << "," << int(row);
    }
  }
  EXPECT_TRUE(rig.cursor_visible());
  EXPECT_EQ(rig.cursor_col(), 17);
  EXPECT_EQ(rig.cursor_row(), 9);
  EXPECT_EQ(quit_requested, 0) << "the key that closes the help is thrown away";
  rig.run_for_ms(200);
  EXPECT_EQ(rig.line().take_sent(), "");
  EXPECT_EQ(rig.ch(17, 9), before_rows[9][17]) << "the waiting byte is not decoded yet";
  rig.stop();
}

INSTANTIATE_TEST_SUITE_P(Adapters, HelpScreenTest,
                         ::testing::Values(HelpCase{Adapter::vga, 0x17, 40},
                                           HelpCase{Adapter::mono, 0x07, 80}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) {
                           return std::string(info.param.adapter == Adapter::mono ? "mono" : "vga");
                         });

TEST(HelpScreen, AnyKeyClosesIt) {
  const pc::PcKey keys[] = {
      {0x1C, 0x0D, false, false, false},  // Enter
      {0x3B, 0, false, false, false},     // F1
      {0x2C, 0, false, false, true},      // Alt-Z
      {0x10, 'a', false, false, false},
  };
  for (const pc::PcKey& key : keys) {
    HelpRig rig(Adapter::vga);
    rig.start({"1"});
    // With carrier up the keys have a meaning for the remote service, so a closing key that leaked
    // out would appear among the sent bytes. The connection report is drained first to keep it out
    // of that check.
    rig.line().lines.dcd = true;
    rig.run_for_ms(1);
    rig.pass();
    rig.run_for_ms(200);
    rig.line().take_sent();
    rig.press_alt('z');
    rig.close_help_with(key);
    rig.pass();
    EXPECT_EQ(rig.shown_rows.size(), 25u) << int(key.scan);
    rig.run_for_ms(200);
    EXPECT_EQ(rig.line().take_sent(), "") << int(key.scan);
    // While the help is up, row 2 holds the F1 line. Finding "Com " there shows that the page is
    // back, and for Alt-Z also that the closing key did not open the help again.
    EXPECT_EQ(rig.row_text(2).substr(0, 4), "Com ") << int(key.scan);
    EXPECT_TRUE(rig.cursor_visible());
    rig.stop();
  }
}

// The keyboard hook still sends Ctrl-C while the help waits, and the help
// does not take it for its closing key.
TEST(HelpScreen, CtrlCGoesToTheLineAndTheHelpStays) {
  HelpRig rig(Adapter::vga);
  rig.start({"1"});
  rig.pass();
  rig.press_alt('z');
  rig.press_before_closing({0x2E, 0x03, false, true, false});  // Ctrl-C
  rig.close_help_with({0x10, 'a', false, false, false});
  rig.pass();
  ASSERT_EQ(rig.shown_rows.size(), 25u) << "the help was still up after Ctrl-C";
  EXPECT_EQ(rig.shown_rows[24], help_rows()[24]);
  rig.run_for_ms(200);
  // The single byte 0x03 proves two things: Ctrl-C went out, and the 'a' that closed the help did
  // not follow it.
  EXPECT_EQ(rig.line().take_sent(), "\x03");
  EXPECT_EQ(rig.row_text(2).substr(0, 4), "Com ");
  rig.stop();
}

}  // namespace
