// Key reading and the Minitel key translation on the emulated PC: what each
// key sends to the line with and without carrier, and what F3 and F4 do to
// the page.
#include "program/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/core/settings.h"
#include "program/screen/screen.h"
#include "program/serial/serial.h"
#include "program/videotex/videotex.h"
#include "support/rig.h"

namespace {

struct SentKeyCase {
  int16_t key;
  const char* name;
  std::string with_carrier;
  std::string without_carrier;
};

const SentKeyCase kSentKeys[] = {
    {13, "Enter", "\x13\x41", "\x0D"},
    {10, "Ctrl-Enter", "\x0D", "\x0D"},
    {8, "Backspace", "\x13\x47", "\x08"},
    {1075, "Left", "\x13\x47", "\x08"},
    {1072, "Up", "\x13\x42", "\x13\x42"},
    {1080, "Down", "\x13\x48", "\x13\x48"},
    {1071, "Home", "\x13\x46", "\x13\x46"},
    {1083, "Delete", "\x13\x45", "\x13\x45"},
    {1059, "F1", "\x13\x44", "\x13\x44"},
    {1060, "F2", "\x13\x43", "\x13\x43"},
    {1068, "F10", "\x13\x49", "\x13\x49"},
    {0x85, "a grave", "\x19\x41\x61", "\x19\x41\x61"},
    {0x83, "a circumflex", "\x19\x43\x61", "\x19\x43\x61"},
    {0x84, "a diaeresis", "\x19\x48\x61", "\x19\x48\x61"},
    {0x87, "c cedilla", "\x19\x4B\x63", "\x19\x4B\x63"},
    {0x8A, "e grave", "\x19\x41\x65", "\x19\x41\x65"},
    {0x82, "e acute", "\x19\x42\x65", "\x19\x42\x65"},
    {0x88, "e circumflex", "\x19\x43\x65", "\x19\x43\x65"},
    {0x89, "e diaeresis", "\x19\x48\x65", "\x19\x48\x65"},
    {0x8C, "i circumflex", "\x19\x43\x69", "\x19\x43\x69"},
    {0x8B, "i diaeresis", "\x19\x48\x69", "\x19\x48\x69"},
    {0x93, "o circumflex", "\x19\x43\x6F", "\x19\x43\x6F"},
    {0x94, "o diaeresis", "\x19\x48\x6F", "\x19\x48\x6F"},
    {0x97, "u grave", "\x19\x41\x75", "\x19\x41\x75"},
    {0x96, "u circumflex", "\x19\x43\x75", "\x19\x43\x75"},
    {0xAB, "one half", "\x17\x3D", "\x17\x3D"},
    {0xAC, "one quarter", "\x17\x3C", "\x17\x3C"},
    {0xF1, "plus-minus", "\x17\x31", "\x17\x31"},
    {0xF6, "division", "\x17\x38", "\x17\x38"},
    {0xF8, "degree", "\x17\x30", "\x17\x30"},
};

// The program's port, open at 9600 bit/s so the bytes leave quickly.
class KeyboardLine : public ::testing::Test {
 protected:
  void SetUp() override {
    LineSettings.port = 1;
    ASSERT_EQ(com_open(1, 9600, 0, 8, 1, 128, 2048), 1);
  }
  void TearDown() override { com_close(1); }
  void set_carrier(bool on) {
    rig_.line(1).lines.dcd = on;
    rig_.run_for_ms(1);
  }
  // What reached the far end of the line.
  std::string sent() {
    rig_.run_for_ms(20);
    return rig_.line(1).take_sent();
  }
  rig::Rig rig_;
};

TEST_F(KeyboardLine, EveryTableKeySendsItsBytesWithAndWithoutCarrier) {
  for (bool carrier : {true, false}) {
    set_carrier(carrier);
    for (const SentKeyCase& c : kSentKeys) {
      SCOPED_TRACE(testing::Message() << c.name << (carrier ? " with" : " without") << " carrier");
      EXPECT_EQ(kbd_translate(c.key), 1);
      EXPECT_EQ(sent(), carrier ? c.with_carrier : c.without_carrier);
    }
  }
}

// The carrier is asked when the key comes, not remembered from before.
TEST_F(KeyboardLine, EnterFollowsTheCarrierOfTheMoment) {
  set_carrier(false);
  kbd_translate(13);
  set_carrier(true);
  kbd_translate(13);
  kbd_translate(8);
  set_carrier(false);
  kbd_translate(1075);
  EXPECT_EQ(sent(), "\x0D\x13\x41\x13\x47\x08");
}

TEST_F(KeyboardLine, KeysOutsideTheTableAreLeftAlone) {
  const int16_t keys[] = {
      0x81,  // u diaeresis
      0x90,  // capital E acute
      0x80,  // capital C cedilla
      0xA0,  // a acute
      'a',  'c', 'p',  0x03, 0x1B, 0x7F,
      1045,  // Alt-X
      1044,  // Alt-Z
      1035,  // Alt-H
      1046,  // Alt-C
      1000,  // Ctrl-Break
      1063,  // F5
      1073,  // Page Up
      1077,  // Right
      0,    255, 1255, -1,
  };
  set_carrier(true);
  const DecoderStateRecord before = DecoderState;
  for (int16_t key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(kbd_translate(key), 0);
    EXPECT_EQ(port_table[0].tx.count, 0);
  }
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(DecoderState.page_mode, before.page_mode);
  EXPECT_EQ(DecoderState.intensity, before.intensity);
}

TEST_F(KeyboardLine, DisplayKeysSendNothing) {
  scr_detect_mode();
  EXPECT_EQ(kbd_translate(1061), 1);
  EXPECT_EQ(kbd_translate(1062), 1);
  EXPECT_EQ(sent(), "");
}

TEST(KeyboardRead, KeysComeOutAsKeyCodes) {
  struct Case {
    pc::PcKey key;
    int16_t code;
  };
  const Case cases[] = {
      {{.scan = 0x1E, .ascii = 'a'}, 'a'},
      {{.scan = 0x1C, .ascii = 0x0D}, 13},
      {{.scan = 0x0E, .ascii = 0x08}, 8},
      {{.scan = 0x3B}, 1059},                // F1
      {{.scan = 0x44}, 1068},                // F10
      {{.scan = 0x4B}, 1075},                // Left
      {{.scan = 0x2D, .alt = true}, 1045},   // Alt-X
      {{.scan = 0x12, .ascii = 0x82}, 130},  // e acute from the layout
      {{.scan = 0x1A, .ascii = 0x97}, 151},  // u grave
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    rig::Rig rig;
    rig.press(c.key);
    EXPECT_EQ(kbd_read_key(), c.code);
  }
}

TEST(KeyboardRead, CtrlBreakIsKeyCode1000) {
  rig::Rig rig;
  rig.machine().press_ctrl_break();
  EXPECT_EQ(kbd_read_key(), 1000);
}

TEST(KeyboardDisplay, F3TwiceGivesThePageModeBack) {
  rig::Rig rig;
  for (uint8_t start : {1, 0}) {
    DecoderState.page_mode = start;
    EXPECT_EQ(kbd_translate(1061), 1);
    EXPECT_EQ(DecoderState.page_mode, 1 - start);
    EXPECT_EQ(kbd_translate(1061), 1);
    EXPECT_EQ(DecoderState.page_mode, start);
  }
}

// A screen in the run mode of the given adapter, every cell of the grid set
// to `attr`.
void enter_run_mode(uint8_t attr) {
  scr_detect_mode();
  scr_set_mode(ScreenInfo.mono ? 7 : 1);
  TextCursor.max_col = ScreenInfo.mono ? 79 : 39;
  for (uint8_t row = 0; row < 25; ++row) {
    for (uint8_t col = 0; col <= TextCursor.max_col; ++col) scr_put_cell(col, row, 'x', attr);
  }
}

TEST(KeyboardDisplay, F4DimsThenBrightensThePageWindow) {
  rig::Rig rig;
  enter_run_mode(0x0F);
  struct Cell {
    uint8_t col;
    uint8_t row;
    uint8_t start;
    uint8_t after_first;
    uint8_t after_second;
  };
  const Cell cells[] = {
      {0, 0, 0x0F, 0x07, 0x0F},    // status row, first cell
      {39, 24, 0x1E, 0x16, 0x1E},  // last cell of the window
      {20, 12, 0x07, 0x07, 0x0F},  // normal white becomes bright
      {5, 5, 0x70, 0x70, 0x70},    // black on grey stays
      {6, 6, 0x14, 0x14, 0x1C},    // red on blue becomes bright
      {7, 7, 0x8F, 0x87, 0x8F},    // blink is kept
      {8, 8, 0x08, 0x00, 0x00},    // dark grey loses its brightness for good
  };
  for (const Cell& c : cells) scr_set_attr(c.col, c.row, c.start);
  TextCursor.attr = 0x0F;
  ASSERT_EQ(DecoderState.intensity, 8);

  EXPECT_EQ(kbd_translate(1062), 1);
  EXPECT_EQ(DecoderState.intensity, 0);
  EXPECT_EQ(TextCursor.attr, 0x07);
  for (uint8_t row = 0; row < 25; ++row) {
    for (uint8_t col = 0; col < 40; ++col) {
      EXPECT_EQ(rig.attr(col, row) & 0x08, 0) << "col " << int{col} << " row " << int{row};
      EXPECT_EQ(rig.ch(col, row), 'x');
    }
  }
  for (const Cell& c : cells) EXPECT_EQ(rig.attr(c.col, c.row), c.after_first);

  EXPECT_EQ(kbd_translate(1062), 1);
  EXPECT_EQ(DecoderState.intensity, 8);
  EXPECT_EQ(TextCursor.attr, 0x0F);
  for (const Cell& c : cells) EXPECT_EQ(rig.attr(c.col, c.row), c.after_second);
  EXPECT_EQ(rig.attr(30, 20), 0x0F);
}

TEST(KeyboardDisplay, F4BrightensTheCursorAttributeWhateverItsColour) {
  rig::Rig rig;
  enter_run_mode(0x07);
  DecoderState.intensity = 0;
  TextCursor.attr = 0x70;
  kbd_translate(1062);
  EXPECT_EQ(TextCursor.attr, 0x78);
}

TEST(KeyboardDisplay, F4OnMonochromeTouchesTheFortyColumnsOfThePage) {
  rig::Rig rig(pc::Adapter::mono);
  enter_run_mode(0x0F);
  ASSERT_EQ(ScreenInfo.mono, 1);
  kbd_translate(1062);
  for (uint8_t row = 0; row < 25; ++row) {
    for (uint8_t col = 0; col < 80; ++col) {
      EXPECT_EQ(rig.attr(col, row), col < 40 ? 0x07 : 0x0F)
          << "col " << int{col} << " row " << int{row};
    }
  }
}

}  // namespace
