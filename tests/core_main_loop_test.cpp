// One pass of the main loop: carrier watch, connection mark, keys and
// received bytes, on the rig.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/core/main_loop.h"
#include "program/core/settings.h"
#include "program/screen/screen.h"
#include "program/serial/serial.h"
#include "support/rig.h"

namespace {

using pc::Adapter;

constexpr uint8_t kMarkCol = 38;
constexpr uint8_t kF1Scan = 0x3B;

// A rig that counts how often the screen is handed to the display: once per
// wait, and once when a pass had nothing to do and the program idles.
class CountingRig : public rig::Rig {
 public:
  using rig::Rig::Rig;
  void present(pc::Machine&) override { ++presents; }
  int presents = 0;
};

class MainLoopTest : public ::testing::Test {
 public:
  explicit MainLoopTest(std::initializer_list<const char*> args = {"1"}) : rig_(Adapter::vga) {
    rig_.start(args);
  }
  ~MainLoopTest() override { rig_.stop(); }

  // The UART sees the modem's lines once the machine runs on.
  void set_carrier(bool on) {
    rig_.line().lines.dcd = on;
    rig_.run_for_ms(1);
  }
  // Runs one pass; returns the virtual time it took.
  uint64_t timed_pass() {
    const uint64_t start = rig_.now_ms();
    rig_.pass();
    return rig_.now_ms() - start;
  }
  // What reached the line after the UART had time to send it.
  std::string sent() {
    rig_.run_for_ms(200);
    return rig_.line().take_sent();
  }
  // Lets the UART and the interrupt routine put the bytes into the ring.
  void into_ring(std::string_view bytes) {
    rig_.line().deliver(bytes);
    rig_.run_for_ms(static_cast<uint32_t>(20 * bytes.size() + 20));
  }

  CountingRig rig_;
};

struct CarrierStep {
  bool carrier;
  uint64_t wait_ms;
  int16_t present;
  int16_t countdown;
  const char* sent;
  char mark;
};

std::vector<CarrierStep> losing_passes(int from, int to) {
  std::vector<CarrierStep> steps;
  for (int countdown = from; countdown >= to; --countdown) {
    steps.push_back({false, 100, 1, static_cast<int16_t>(countdown), "", 'C'});
  }
  return steps;
}

TEST_F(MainLoopTest, CarrierWatchFollowsItsStateTable) {
  std::vector<CarrierStep> steps = {
      {false, 0, 0, 0, "", 'F'},            // Offline stays Offline, no wait
      {false, 0, 0, 0, "", 'F'},            //
      {true, 600, 1, 10, "\x13\x53", 'C'},  // Offline -> Online with the report
      {true, 0, 1, 10, "", 'C'},            // Online stays
      {false, 100, 1, 9, "", 'C'},          // Online -> Losing
      {false, 100, 1, 8, "", 'C'},          //
      {true, 0, 1, 10, "", 'C'},            // Losing -> Online, no report
  };
  for (const CarrierStep& s : losing_passes(9, 0)) steps.push_back(s);  // ten waits
  steps.push_back({true, 0, 1, 10, "", 'C'});                           // Lost -> Online
  for (const CarrierStep& s : losing_passes(9, 0)) steps.push_back(s);
  steps.push_back({false, 0, 0, 0, "", 'F'});            // Lost -> Offline: eleventh pass
  steps.push_back({false, 0, 0, 0, "", 'F'});            //
  steps.push_back({true, 600, 1, 10, "\x13\x53", 'C'});  // a new connection, a new report

  int index = 0;
  for (const CarrierStep& s : steps) {
    set_carrier(s.carrier);
    EXPECT_EQ(timed_pass(), s.wait_ms) << "pass " << index;
    EXPECT_EQ(carrier_present, s.present) << "pass " << index;
    EXPECT_EQ(carrier_loss_countdown, s.countdown) << "pass " << index;
    EXPECT_EQ(sent(), s.sent) << "pass " << index;
    EXPECT_EQ(rig_.ch(kMarkCol, 0), s.mark) << "pass " << index;
    EXPECT_EQ(rig_.attr(kMarkCol, 0), 0x70) << "pass " << index;
    ++index;
  }
}

TEST_F(MainLoopTest, CarrierPresentAtStartIsReportedOnce) {
  set_carrier(true);
  EXPECT_EQ(timed_pass(), 600u);
  EXPECT_EQ(sent(), "\x13\x53");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(timed_pass(), 0u);
  EXPECT_EQ(sent(), "");
}

struct IdleStep {
  const char* name;
  void (*prepare)(MainLoopTest&, CountingRig&);
  int presents;
};

TEST_F(MainLoopTest, IdlesOnlyAfterAPassThatFoundNothing) {
  const IdleStep steps[] = {
      {"nothing to do", [](MainLoopTest&, CountingRig&) {}, 1},
      {"a key", [](MainLoopTest&, CountingRig& r) { r.press_char('x'); }, 0},
      {"a received byte", [](MainLoopTest& t, CountingRig&) { t.into_ring("a"); }, 0},
      {"carrier comes", [](MainLoopTest& t, CountingRig&) { t.set_carrier(true); }, 1},
      {"online, nothing to do", [](MainLoopTest&, CountingRig&) {}, 1},
  };
  for (const IdleStep& step : steps) {
    step.prepare(*this, rig_);
    rig_.presents = 0;
    rig_.pass();
    EXPECT_EQ(rig_.presents, step.presents) << step.name;
  }
  set_carrier(false);
  for (int countdown = 9; countdown >= 0; --countdown) {
    rig_.presents = 0;
    rig_.pass();
    EXPECT_EQ(rig_.presents, 1) << "losing, countdown " << countdown << ": only the wait";
  }
  rig_.presents = 0;
  rig_.pass();
  EXPECT_EQ(carrier_present, 0);
  EXPECT_EQ(rig_.presents, 0) << "the pass that drops the connection";
  rig_.pass();
  EXPECT_EQ(rig_.presents, 1) << "offline again, nothing to do";
}

TEST_F(MainLoopTest, MarkIsRewrittenOnlyWhenItsLetterIsReplaced) {
  rig_.pass();
  ASSERT_EQ(rig_.ch(kMarkCol, 0), 'F');
  scr_put_cell(kMarkCol, 0, 'F', 0x07);
  rig_.pass();
  EXPECT_EQ(rig_.ch(kMarkCol, 0), 'F');
  EXPECT_EQ(rig_.attr(kMarkCol, 0), 0x07) << "the right letter in another attribute stays";
  scr_put_cell(kMarkCol, 0, 'x', 0x07);
  rig_.pass();
  EXPECT_EQ(rig_.ch(kMarkCol, 0), 'F');
  EXPECT_EQ(rig_.attr(kMarkCol, 0), 0x70);
  EXPECT_EQ(rig_.ch(kMarkCol - 1, 0), ' ');
  EXPECT_EQ(rig_.ch(kMarkCol + 1, 0), ' ');
}

TEST_F(MainLoopTest, PlainKeysGoToTheLineUnchanged) {
  const uint8_t keys[] = {'x', 'Q', '7', 0x1B, 0x09, 0x01};
  for (uint8_t key : keys) {
    rig_.press_char(key);
    rig_.pass();
    EXPECT_EQ(sent(), std::string(1, static_cast<char>(key))) << int(key);
  }
}

TEST_F(MainLoopTest, UntranslatedHighCharacterIsDropped) {
  rig_.press_char(0x81);  // ü
  rig_.pass();
  EXPECT_EQ(sent(), "");
}

struct KeyPassCase {
  const char* name;
  void (*press)(rig::Rig&);
  bool takes_byte;
};

TEST_F(MainLoopTest, PassThatEndsOnATranslatedOrLocalKeyTakesNoByte) {
  const KeyPassCase cases[] = {
      {"F1", [](rig::Rig& r) { r.press_scan(kF1Scan); }, false},
      {"Alt-A", [](rig::Rig& r) { r.press_alt('a'); }, false},
      {"Alt-H", [](rig::Rig& r) { r.press_alt('h'); }, false},
      {"letter", [](rig::Rig& r) { r.press_char('k'); }, true},
      {"u umlaut", [](rig::Rig& r) { r.press_char(0x81); }, true},
  };
  for (const KeyPassCase& c : cases) {
    scr_set_cursor(0, 10);
    scr_put_cell(0, 10, ' ', 0x07);
    into_ring("Q");
    ASSERT_EQ(com_rx_ready(1), 1) << c.name;
    c.press(rig_);
    rig_.pass();
    EXPECT_EQ(rig_.ch(0, 10), c.takes_byte ? 'Q' : ' ') << c.name;
    EXPECT_EQ(com_rx_ready(1), 0 + !c.takes_byte) << c.name;
    rig_.pass();
    EXPECT_EQ(rig_.ch(0, 10), 'Q') << c.name;
    sent();
  }
}

TEST_F(MainLoopTest, OneReceivedBytePerPass) {
  scr_set_cursor(0, 10);
  into_ring("abc");
  rig_.pass();
  EXPECT_EQ(rig_.row_text(10, 0, 2), "a  ");
  rig_.pass();
  EXPECT_EQ(rig_.row_text(10, 0, 2), "ab ");
  rig_.pass();
  EXPECT_EQ(rig_.row_text(10, 0, 2), "abc");
}

class EightBitLineTest : public MainLoopTest {
 protected:
  EightBitLineTest() : MainLoopTest({"1", "8"}) {}
};

// After ESC the decoder takes the next byte as the escape's own: a byte that
// reached it would turn "ESC b A Z" into a visible 'A'. Dropped, ESC A sets
// a red foreground for the 'Z'.
TEST_F(EightBitLineTest, ControlBytesBelowFiveAndTopBitBytesNeverReachTheDecoder) {
  std::vector<uint8_t> dropped = {0x00, 0x01, 0x02, 0x03, 0x04};
  for (int b = 0x80; b <= 0xFF; ++b) dropped.push_back(static_cast<uint8_t>(b));
  for (uint8_t b : dropped) {
    scr_set_cursor(0, 10);
    const std::string bytes = {'\x1B', static_cast<char>(b), 'A', 'Z', '\x1B', 'G'};
    rig_.receive(bytes);
    EXPECT_EQ(rig_.ch(0, 10), 'Z') << int(b);
    EXPECT_EQ(rig_.attr(0, 10) & 0x07, 4) << int(b);
    EXPECT_EQ(rig_.ch(1, 10), ' ') << int(b);
  }
}

TEST_F(EightBitLineTest, ByteFiveAndUpReachTheDecoder) {
  scr_set_cursor(0, 10);
  rig_.receive(std::string{'\x1B', 'B', 'A', 'Z'});
  EXPECT_EQ(rig_.row_text(10, 0, 1), "AZ") << "ESC B took 'B'; 'A' and 'Z' are text";
  EXPECT_EQ(rig_.attr(0, 10) & 0x07, 2);
}

}  // namespace
