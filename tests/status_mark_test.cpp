// The page without the terminal's connection mark: what the mark's cell
// shows in renders, --view and screenshots is what the page put there (or
// the blank of a fresh screen), while the program goes on showing its mark.
// The program runs on the rig, carrier up, as in a live call.
#include "host/render/status_mark.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/rig.h"

namespace {

constexpr uint8_t kMarkCol = 38;
constexpr uint8_t kUs = 0x1F;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kMarkAttr = 0x70;
constexpr uint8_t kBrightWhite = 0x0F;  // text after a US, colour intensity on

// US to a column of row 0 (the status row): row byte 0x40, column 0x41 + col.
std::string to_row0(uint8_t col) { return {char(kUs), 0x40, static_cast<char>(0x41 + col)}; }
const std::string kInverse = {char(kEsc), 0x5D};
const std::string kBackToThePage = {char(kLf)};

struct Cell {
  uint8_t ch;
  uint8_t attr;
  bool operator==(const Cell&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  return out << "'" << cell.ch << "' attr 0x" << std::hex << int(cell.attr) << std::dec;
}

// A rig that presses a key when the program waits for one (the help
// screen's), once it has let the test look at the screen.
class KeyAtWaitRig : public rig::Rig {
 public:
  void press_at_wait(
      const pc::PcKey& key, std::function<void()> look = [] {}) {
    key_ = key;
    look_ = std::move(look);
  }
  void wait_for_events(pc::Machine& machine, uint64_t deadline_us) override {
    if (key_) {
      look_();
      press(*key_);
      key_.reset();
    }
    rig::Rig::wait_for_events(machine, deadline_us);
  }

 private:
  std::optional<pc::PcKey> key_;
  std::function<void()> look_;
};

constexpr pc::PcKey kSpace{0x39, ' '};

class StatusMarkTest : public testing::Test {
 protected:
  void SetUp() override {
    rig.start({"1"});
    rig.line().lines.dcd = true;
    ASSERT_TRUE(rig.pass_until([&] { return rig.ch(kMarkCol, 0) == 'C'; }));
    rig.line().take_sent();
  }

  Cell page_cell(uint8_t col, uint8_t row) {
    const pc::VideoView view = mark.page_view(rig.machine().video());
    const size_t at = (row * view.columns + col) * 2u;
    return {view.cells[at], view.cells[at + 1]};
  }
  Cell shown_cell(uint8_t col, uint8_t row) const { return {rig.ch(col, row), rig.attr(col, row)}; }

  // Every cell but the mark's is the same in the page and on the screen.
  void expect_the_rest_as_shown() {
    for (uint8_t row = 0; row < 25; ++row) {
      for (uint8_t col = 0; col < 40; ++col) {
        if (row == 0 && col == kMarkCol) continue;
        ASSERT_EQ(page_cell(col, row), shown_cell(col, row)) << int(col) << "," << int(row);
      }
    }
  }

  KeyAtWaitRig rig;
  host::StatusMark mark{rig.machine()};  // watches from before the program starts
};

// Whatever the page does to the mark's cell, the program keeps its mark on
// the screen and the page keeps what it put there.
TEST_F(StatusMarkTest, ThePageKeepsWhatItPutInTheMarksCell) {
  struct Case {
    const char* what;
    std::string bytes;
    Cell page;
  };
  const Case cases[] = {
      {"nothing", "", {' ', kBrightWhite}},
      {"a letter", to_row0(kMarkCol) + "X" + kBackToThePage, {'X', kBrightWhite}},
      {"a word across it", to_row0(30) + "ABCDEFGHIJ" + kBackToThePage, {'I', kBrightWhite}},
      {"the mark's own letter and colours",
       to_row0(kMarkCol) + kInverse + "C" + kBackToThePage,
       {'C', kMarkAttr}},
      {"a letter then a blank over it",
       to_row0(kMarkCol) + "X" + kBackToThePage + to_row0(kMarkCol) + " " + kBackToThePage,
       {' ', kBrightWhite}},
      {"a letter, then the row cleared from before it",
       to_row0(kMarkCol) + "X" + kBackToThePage + to_row0(35) + char(kCan) + kBackToThePage,
       {' ', kBrightWhite}},
      // A page that clears itself leaves row 0 alone, the page's letter too.
      {"a letter, then the page cleared",
       to_row0(kMarkCol) + "X" + kBackToThePage + char(kFf) + "PAGE",
       {'X', kBrightWhite}},
  };
  // A fresh screen is blank in light grey.
  EXPECT_EQ(shown_cell(kMarkCol, 0), (Cell{'C', kMarkAttr}));
  EXPECT_EQ(page_cell(kMarkCol, 0), (Cell{' ', 0x07}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Row 0 blanked first, the page then as the case has it.
    rig.receive(to_row0(0) + std::string(40, ' ') + kBackToThePage + c.bytes);
    rig.pass(3);
    EXPECT_EQ(shown_cell(kMarkCol, 0), (Cell{'C', kMarkAttr}));
    EXPECT_EQ(page_cell(kMarkCol, 0), c.page);
    expect_the_rest_as_shown();
  }
}

// The terminal's own screens and keys change nothing of the page: the help
// screen puts back what it covered (the mark included), F4 brightens the
// colours but the mark is black, and a lost carrier changes the letter.
TEST_F(StatusMarkTest, TheTerminalsOwnDoingsLeaveThePageAsItWas) {
  rig.receive(to_row0(kMarkCol) + "X" + kBackToThePage);
  rig.pass(3);
  ASSERT_EQ(page_cell(kMarkCol, 0), (Cell{'X', kBrightWhite}));

  rig.press_alt('z');
  rig.press_at_wait(kSpace);
  rig.pass(3);
  EXPECT_EQ(shown_cell(kMarkCol, 0), (Cell{'C', kMarkAttr}));
  EXPECT_EQ(page_cell(kMarkCol, 0), (Cell{'X', kBrightWhite}));

  rig.press_scan(0x3E);  // F4
  rig.pass(3);
  EXPECT_EQ(shown_cell(kMarkCol, 0), (Cell{'C', kMarkAttr}));
  EXPECT_EQ(page_cell(kMarkCol, 0).ch, 'X');

  rig.line().lines.dcd = false;
  ASSERT_TRUE(rig.pass_until([&] { return rig.ch(kMarkCol, 0) == 'F'; }));
  rig.pass(3);
  EXPECT_EQ(page_cell(kMarkCol, 0).ch, 'X');
  expect_the_rest_as_shown();
}

// While the help screen is up, it is what shows, in the mark's cell too.
TEST_F(StatusMarkTest, TheHelpScreenShowsAsItIs) {
  rig.receive(to_row0(kMarkCol) + "X" + kBackToThePage);
  rig.pass(3);
  rig.press_alt('z');
  Cell during{};
  rig.press_at_wait(kSpace, [&] { during = page_cell(kMarkCol, 0); });
  rig.pass();
  EXPECT_EQ(during, (Cell{'n', kMarkAttr}));
  EXPECT_EQ(page_cell(kMarkCol, 0), (Cell{'X', kBrightWhite}));
}

}  // namespace
