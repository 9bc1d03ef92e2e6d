// The demo service talking to the real program on the emulated PC: its pages
// go through the UART, the serial driver and the videotex decoder, and the
// program's keys and answers come back to it.
#include <gtest/gtest.h>

#include <string>

#include "host/services/demo/demo_service.h"
#include "host/terminal/cp437.h"
#include "support/rig.h"

namespace {

class DemoRigTest : public ::testing::Test {
 protected:
  DemoRigTest()
      : pages_(demo::compile_built_in_pages()),
        service_(pages_,
                 {{{"3611", "L'annuaire"}, {"abcdefghijklmnop", std::string(40, 'x')}}, true}) {
    rig_.start({"1"});
    rig_.line().lines.dcd = true;
    EXPECT_TRUE(
        rig_.pass_until([&] { return rig_.line().sent.find("\x13\x53") != std::string::npos; }));
    exchange();
  }
  ~DemoRigTest() override { rig_.stop(); }

  // Passes what the program sent to the service and the service's answer to
  // the program, until both have nothing more to say.
  void exchange() {
    for (int round = 0; round < 10; ++round) {
      for (char c : rig_.line().take_sent()) service_.from_terminal(static_cast<uint8_t>(c));
      std::string answer = service_.take_output();
      if (answer.empty()) return;
      rig_.receive(answer);
      // Time for what the program answers to leave the UART.
      rig_.pass(50);
    }
    ADD_FAILURE() << "the program and the service never stop talking";
  }

  // A key, and what follows from it.
  void press(uint8_t cp437) {
    rig_.press_char(cp437);
    rig_.pass_until([&] { return !rig_.line().sent.empty() && rig_.line().pending.empty(); });
    rig_.pass(10);
    exchange();
  }

  demo::PageBook pages_;
  demo::DemoService service_;
  rig::Rig rig_;
};

TEST_F(DemoRigTest, WelcomePageAppearsAfterTheConnectionReport) {
  EXPECT_EQ(service_.current_page(), "sommaire");
  EXPECT_EQ(rig_.row_text(3), "           3 6 1 5   K A P              ");
  EXPECT_EQ(rig_.row_text(5), "    Bienvenue sur le service de d\x82mo    ");
  EXPECT_EQ(rig_.row_text(8, 4, 14), "1  Couleurs");
  EXPECT_EQ(rig_.row_text(24, 0, 15), "Votre choix : ..");
  EXPECT_EQ(rig_.ch(38, 0), 'C');  // the program's mark survives the page
  EXPECT_EQ(rig_.cursor_row(), 24);
  EXPECT_EQ(rig_.cursor_col(), 14);
}

TEST_F(DemoRigTest, DigitAndEnvoiOpenTheIdentificationPageWithTheAnswer) {
  press('6');
  EXPECT_EQ(rig_.row_text(24, 14, 15), "6.");
  press('\r');
  EXPECT_EQ(service_.current_page(), "identification");
  EXPECT_EQ(rig_.row_text(13, 3, 5), "Br0");
  EXPECT_EQ(rig_.row_text(14, 3, 16), "01 42 72 30 04");
}

TEST_F(DemoRigTest, AccentsPageShowsWhatItPromises) {
  press('4');
  press('\r');
  EXPECT_EQ(rig_.row_text(6, 3, 29),
            "\x82 \x8A \x88 \x89 \x85 \x83 \x84 \x8C \x8B \x93 \x94 \x97 \x96 \x81");
  EXPECT_EQ(rig_.row_text(9, 3, 3), "\x9C");
}

TEST_F(DemoRigTest, EveryCharacterAPageMayUseIsDrawnAsItself) {
  // What the page compiler accepts, sent to the terminal: each must come out
  // as that very character, or a page would promise what the user never sees.
  std::u32string usable;
  for (char32_t c = 0x20; c < 0x2200; ++c) {
    if (demo::encode_char(c)) usable += c;
  }
  ASSERT_GT(usable.size(), 95u);
  for (size_t start = 0; start < usable.size(); start += 40) {
    const auto row = static_cast<uint8_t>(1 + start / 40);
    std::string bytes = demo::position(row, 1);
    for (size_t i = start; i < std::min(start + 40, usable.size()); ++i) {
      bytes += *demo::encode_char(usable[i]);
    }
    rig_.receive("\x0c" + bytes);
    for (size_t i = start; i < std::min(start + 40, usable.size()); ++i) {
      const auto col = static_cast<uint8_t>(i - start);
      EXPECT_EQ(host::cp437_glyph(rig_.ch(col, row)), usable[i])
          << "U+" << std::hex << static_cast<uint32_t>(usable[i]);
    }
  }
}

TEST_F(DemoRigTest, DirectoryRowsShowNumberNameAndWhatItIs) {
  press('7');
  press('\r');
  ASSERT_EQ(service_.current_page(), "annuaire");
  EXPECT_EQ(rig_.row_text(4), " 1 3611             L'annuaire          ");
  // A long description stops short of the last column, so no row wraps.
  EXPECT_EQ(rig_.row_text(5), " 2 abcdefghijklmnop xxxxxxxxxxxxxxxxxxx ");
  EXPECT_EQ(rig_.row_text(22, 0, 16), "Nom ou num\x82ro : .");
  EXPECT_EQ(rig_.cursor_row(), 22);
  EXPECT_EQ(rig_.cursor_col(), 16);
  press('1');
  EXPECT_EQ(rig_.row_text(22, 16, 17), "1.");
}

TEST_F(DemoRigTest, CorrectionErasesTheEchoedCharacter) {
  press('1');
  press('2');
  EXPECT_EQ(rig_.row_text(24, 14, 15), "12");
  press(8);  // Backspace with carrier: CORRECTION
  EXPECT_EQ(rig_.row_text(24, 14, 15), "1.");
  EXPECT_EQ(service_.field_text(), "1");
}

}  // namespace
