// The keyboard controller and the BIOS keyboard: make and break codes one
// per IRQ 1, the shift flags, the key buffer, Ctrl-Break.
#include <gtest/gtest.h>

#include <vector>

#include "program/platform.h"
#include "support/rig.h"

namespace {

// A hook on INT 9 that logs what it sees and chains to the BIOS.
InterruptHandler bios_int9 = nullptr;
struct Seen {
  uint8_t code;
  uint8_t shift_flags;  // as the BIOS had them before this code
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen;
int breaks_called = 0;

void logging_hook() {
  // The flags are read before the chain, so an entry shows the effect of earlier codes only:
  // Ctrl's own make code 1Dh is logged with 00h, the 2Eh after it with 04h.
  seen.push_back({port_in8(0x60), bios_shift_flags()});
  cpu_call_interrupt_handler(bios_int9);
}

void counting_break_handler() { ++breaks_called; }

class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() {
    seen.clear();
    breaks_called = 0;
    // rig_ is already constructed when this body runs, so the vector saved here is the one in
    // place before hook() replaces it.
    bios_int9 = dos_get_vector(0x09);
  }
  void hook() { dos_set_vector(0x09, logging_hook); }
  rig::Rig rig_;
};

TEST_F(KeyboardTest, AKeyComesAsModifierMakesKeyMakeKeyBreakModifierBreaks) {
  hook();
  rig_.press({0x2E, 0x03, false, true, false});  // Ctrl-C
  rig_.press({0x1E, 'A', true, false, false});   // Shift-A
  EXPECT_TRUE(dos_key_waiting());
  // A break code is the make code plus 80h, so 2Eh is released as AEh. A modifier's break still
  // shows its flag, because the BIOS clears it only after the entry is logged.
  const std::vector<Seen> expected = {
      {0x1D, 0x00}, {0x2E, 0x04}, {0xAE, 0x04}, {0x9D, 0x04},
      {0x2A, 0x00}, {0x1E, 0x02}, {0x9E, 0x02}, {0xAA, 0x02},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(bios_shift_flags(), 0x00);
  // The scan code is in the high byte and the character in the low one: 2Eh and 03h for Ctrl-C.
  EXPECT_EQ(bios_wait_key(), 0x2E03);
  EXPECT_EQ(bios_wait_key(), 0x1E41);
  EXPECT_FALSE(dos_key_waiting());
}

TEST_F(KeyboardTest, ShiftFlagBitsFollowTheModifierKeys) {
  struct Case {
    pc::PcKey key;
    uint8_t flags_during_key;
  };
  const Case cases[] = {
      {{0x10, 'Q', true}, 0x02},
      {{0x10, 0x11, false, true}, 0x04},
      {{0x10, 0, false, false, true}, 0x08},
      {{0x10, 0, true, true, true}, 0x0E},
  };
  hook();
  for (const Case& c : cases) {
    seen.clear();
    rig_.press(c.key);
    dos_key_waiting();
    bool found = false;
    // The entry after make code 10h is logged with the modifiers still down, so its flags are the
    // ones to check; the loop bound keeps that successor in range. Shift, Ctrl and Alt together
    // give 02h + 04h + 08h = 0Eh.
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
      if (seen[i].code == 0x10) {
        EXPECT_EQ(seen[i + 1].shift_flags, c.flags_during_key);
        found = true;
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(bios_shift_flags(), 0);
  }
}

TEST_F(KeyboardTest, RightShiftIsBitZero) {
  // The BIOS's own handler sees the code through port 60h.
  hook();
  seen.clear();
  rig_.press({0x36, 0});  // right shift pressed and released on its own
  dos_key_waiting();
  // Make 36h and break B6h; the second entry still sees the flag that the first one set.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].shift_flags, 0x01);
  EXPECT_FALSE(dos_key_waiting()) << "a modifier alone stores no key";
}

TEST_F(KeyboardTest, KeyWaitingDoesNotTakeTheKey) {
  rig_.press_char('a');
  EXPECT_TRUE(dos_key_waiting());
  EXPECT_TRUE(dos_key_waiting());
  EXPECT_EQ(bios_wait_key(), 0x1E61);
}

TEST_F(KeyboardTest, TheBufferHoldsFifteenKeysAndDropsTheRest) {
  // These are 'a' to 'q': 'a' to 'o' fill the buffer, 'p' and 'q' are lost.
  for (int i = 0; i < 17; ++i) rig_.press_char(static_cast<uint8_t>('a' + i));
  dos_key_waiting();
  for (int i = 0; i < 15; ++i) EXPECT_EQ(bios_wait_key() & 0xFF, 'a' + i);
  EXPECT_FALSE(dos_key_waiting());
}

TEST_F(KeyboardTest, KeysComeOnlyWhileIrq1IsServed) {
  // Bit 1 of the mask holds back IRQ 1; the read first keeps the other inputs as they were.
  port_out8(0x21, port_in8(0x21) | 0x02);
  rig_.press_char('z');
  EXPECT_FALSE(dos_key_waiting());
  port_out8(0x21, port_in8(0x21) & ~0x02);
  EXPECT_TRUE(dos_key_waiting());
}

TEST_F(KeyboardTest, CtrlBreakCallsInt1BhAndStoresKeyZero) {
  dos_set_vector(0x1B, counting_break_handler);
  rig_.machine().press_ctrl_break();
  EXPECT_TRUE(dos_key_waiting());
  EXPECT_EQ(breaks_called, 1);
  EXPECT_EQ(bios_wait_key(), 0x0000);
  EXPECT_EQ(bios_shift_flags(), 0);
}

TEST_F(KeyboardTest, DefaultCtrlBreakHandlerDoesNothing) {
  rig_.machine().press_ctrl_break();
  EXPECT_EQ(bios_wait_key(), 0x0000);
}

TEST_F(KeyboardTest, AHookThatSwallowsAKeyAcknowledgesIt) {
  dos_set_vector(0x09, [] {
    port_in8(0x60);
    const uint8_t control = port_in8(0x61);
    // Bit 7 of port 61h goes high and back to acknowledge the code, with the other bits unchanged.
    port_out8(0x61, control | 0x80);
    port_out8(0x61, control);
    // Without this end of interrupt IRQ 1 would stay in service and block the keys that follow.
    port_out8(0x20, 0x20);
  });
  rig_.press_char('q');
  rig_.press_char('w');
  EXPECT_FALSE(dos_key_waiting());
  dos_set_vector(0x09, bios_int9);
  rig_.press_char('e');
  EXPECT_EQ(bios_wait_key(), 0x1265) << "the keyboard goes on after swallowed keys";
}

TEST_F(KeyboardTest, WaitingForAKeyThatNeverComesFailsTheTest) {
  EXPECT_THROW(bios_wait_key(), rig::Stuck);
}

TEST_F(KeyboardTest, RigKeysCarryTheirScanCodes) {
  struct Case {
    uint8_t ch;
    uint16_t word;
  };
  // 'a' and 'A' share scan code 1Eh and differ only in the low byte; 82h comes with scan code 0.
  const Case cases[] = {{'a', 0x1E61},  {'A', 0x1E41},  {'1', 0x0231},  {' ', 0x3920},
                        {'\r', 0x1C0D}, {0x08, 0x0E08}, {0x1B, 0x011B}, {0x03, 0x2E03},
                        {0x10, 0x1910}, {'~', 0x297E},  {0x82, 0x0082}};
  for (const Case& c : cases) {
    rig_.press_char(c.ch);
    EXPECT_EQ(bios_wait_key(), c.word) << int{c.ch};
  }
  rig_.press_alt('x');
  EXPECT_EQ(bios_wait_key(), 0x2D00);
  rig_.press_scan(0x3B);
  EXPECT_EQ(bios_wait_key(), 0x3B00);
}

}  // namespace
