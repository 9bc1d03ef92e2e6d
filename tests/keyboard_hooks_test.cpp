// The keyboard and Ctrl-Break hooks on the emulated PC: Ctrl-C and Ctrl-P go
// to the line and never reach the BIOS, everything else does, and the
// vectors are given back. Also the hook entering com_put while the main
// program is inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/devices.h"
#include "program/core/settings.h"
#include "program/keyboard/keyboard.h"
#include "program/platform.h"
#include "program/serial/serial.h"
#include "support/rig.h"

namespace {

constexpr uint8_t kKeyboardVector = 0x09;
constexpr uint8_t kCtrlBreakVector = 0x1B;

const pc::PcKey kCtrlC = {.scan = 0x2E, .ascii = 0x03, .ctrl = true};
const pc::PcKey kCtrlP = {.scan = 0x19, .ascii = 0x10, .ctrl = true};

// What the handler in place before the hook gets: a spy that notes the scan
// code and chains to the machine's own INT 9 handler.
InterruptHandler bios_keyboard = nullptr;
std::vector<uint8_t> scans_seen_by_bios;
void keyboard_spy() {
  scans_seen_by_bios.push_back(port_in8(0x60));
  cpu_call_interrupt_handler(bios_keyboard);
}

int break_calls = 0;
void break_spy() { ++break_calls; }

class KeyboardHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    scans_seen_by_bios.clear();
    break_calls = 0;
    bios_keyboard = dos_get_vector(kKeyboardVector);
    dos_set_vector(kKeyboardVector, keyboard_spy);
    LineSettings.port = 1;
    ASSERT_EQ(com_open(1, 9600, 0, 8, 1, 128, 2048), 1);
    kbd_hook(1);
    break_hook(0);
  }
  void TearDown() override {
    com_close(1);
    kbd_hook(0);
    break_hook(1);
  }
  std::string sent() {
    rig_.run_for_ms(20);
    return rig_.line(1).take_sent();
  }
  std::string keys_waiting() {
    std::string keys;
    while (dos_key_waiting()) keys.push_back(static_cast<char>(kbd_read_key()));
    return keys;
  }
  rig::Rig rig_;
};

TEST_F(KeyboardHooks, CtrlCAndCtrlPGoToTheLineOnly) {
  rig_.press(kCtrlC);
  rig_.press(kCtrlP);
  EXPECT_EQ(sent(), "\x03\x10");
  EXPECT_EQ(dos_key_waiting(), 0);
  // The BIOS saw the Ctrl key and the releases, never the two presses.
  for (uint8_t scan : scans_seen_by_bios) {
    EXPECT_NE(scan, 0x2E);
    EXPECT_NE(scan, 0x19);
  }
  EXPECT_NE(std::count(scans_seen_by_bios.begin(), scans_seen_by_bios.end(), 0xAE), 0);
  EXPECT_NE(std::count(scans_seen_by_bios.begin(), scans_seen_by_bios.end(), 0x99), 0);
}

TEST_F(KeyboardHooks, AnyCtrlCombinationCounts) {
  rig_.press({.scan = 0x2E, .ascii = 0x03, .shift = true, .ctrl = true});
  rig_.press({.scan = 0x19, .ascii = 0, .ctrl = true, .alt = true});
  EXPECT_EQ(sent(), "\x03\x10");
  EXPECT_EQ(dos_key_waiting(), 0);
}

// Holding Ctrl-C down: the keyboard repeats the press code until the key is
// let go, and each repeat is caught.
TEST_F(KeyboardHooks, EveryTypematicRepeatIsCaughtAgain) {
  pc::KeyboardController& keyboard = rig_.machine().devices().keyboard;
  keyboard.queue(0x1D, 0);  // Ctrl down
  for (int i = 0; i < 5; ++i) keyboard.queue(0x2E, 0x2E03);
  keyboard.queue(0xAE, 0);
  keyboard.queue(0x9D, 0);
  EXPECT_EQ(sent(), "\x03\x03\x03\x03\x03");
  EXPECT_EQ(dos_key_waiting(), 0);
}

TEST_F(KeyboardHooks, PlainLettersPassToTheBios) {
  rig_.press_char('c');
  rig_.press_char('p');
  rig_.press({.scan = 0x2E, .ascii = 'C', .shift = true});
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(keys_waiting(), "cpC");
  EXPECT_NE(std::count(scans_seen_by_bios.begin(), scans_seen_by_bios.end(), 0x2E), 0);
  EXPECT_NE(std::count(scans_seen_by_bios.begin(), scans_seen_by_bios.end(), 0x19), 0);
}

TEST_F(KeyboardHooks, OtherCtrlKeysPassToTheBios) {
  rig_.press({.scan = 0x1F, .ascii = 0x13, .ctrl = true});  // Ctrl-S
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(keys_waiting(), "\x13");
}

TEST_F(KeyboardHooks, CtrlBreakIsIgnored) {
  rig_.machine().press_ctrl_break();
  EXPECT_EQ(kbd_read_key(), 1000);
  EXPECT_EQ(sent(), "");
}

// A caught key: acknowledged to the keyboard, the interrupt ended with
// interrupts off, and only then, with interrupts on again, queued.
TEST_F(KeyboardHooks, CaughtKeyIsAcknowledgedAndEndedBeforeItIsQueued) {
  struct Access {
    pc::PortAccess access;
    bool interrupts_on;
    bool operator==(const Access&) const = default;
  };
  std::vector<Access> accesses;
  const pc::Cpu& cpu = rig_.machine().devices().cpu;
  rig_.machine().set_port_trace([&](const pc::PortAccess& a) {
    accesses.push_back({a, cpu.interrupts_enabled()});
  });
  rig_.press(kCtrlP);
  EXPECT_EQ(sent(), "\x10");
  rig_.machine().set_port_trace(nullptr);

  auto press = std::find_if(accesses.begin(), accesses.end(), [](const Access& a) {
    return a.access == pc::PortAccess{pc::PortAccess::in8, 0x60, 0x19};
  });
  ASSERT_NE(press, accesses.end());
  const std::ptrdiff_t from = press - accesses.begin();
  ASSERT_GE(accesses.size(), static_cast<size_t>(from) + 7);
  const uint8_t control = static_cast<uint8_t>(accesses[from + 1].access.value);
  using K = pc::PortAccess;
  const std::vector<Access> expected = {
      {{K::in8, 0x60, 0x19}, false},
      {{K::in8, 0x61, control}, false},
      {{K::out8, 0x61, static_cast<uint8_t>(control | 0x80)}, false},
      {{K::out8, 0x61, control}, false},
      {{K::out8, 0x20, 0x20}, false},
      {{K::in8, 0x3F9, 0x0D}, true},  // com_put's transmitter test
      {{K::out8, 0x3F9, 0x0F}, true},
  };
  EXPECT_EQ(std::vector<Access>(press, press + 7), expected);
}

TEST(KeyboardHookVectors, InstalledThenGivenBack) {
  rig::Rig rig;
  dos_set_vector(kCtrlBreakVector, break_spy);
  const InterruptHandler keyboard_before = dos_get_vector(kKeyboardVector);
  kbd_hook(1);
  break_hook(0);
  EXPECT_EQ(dos_get_vector(kKeyboardVector), kbd_hook_handler);
  EXPECT_EQ(dos_get_vector(kCtrlBreakVector), break_hook_handler);
  EXPECT_EQ(kbd_old_vector, keyboard_before);
  EXPECT_EQ(break_old_vector, break_spy);

  // The BIOS calls INT 1Bh on Ctrl-Break; the hook ends it there.
  break_calls = 0;
  rig.machine().press_ctrl_break();
  rig.run_for_ms(1);
  EXPECT_EQ(break_calls, 0);

  kbd_hook(0);
  break_hook(1);
  EXPECT_EQ(dos_get_vector(kKeyboardVector), keyboard_before);
  EXPECT_EQ(dos_get_vector(kCtrlBreakVector), break_spy);
  rig.machine().press_ctrl_break();
  rig.run_for_ms(1);
  EXPECT_EQ(break_calls, 1);
}

// The key arrives while the main program has interrupts off inside com_put:
// the hook runs at com_put's enable, after the main byte is counted and
// before its transmitter test.
TEST_F(KeyboardHooks, CtrlCDuringTheEnqueueWindow) {
  cpu_disable_interrupts();
  rig_.press(kCtrlC);
  com_put(1, 'A');
  cpu_enable_interrupts();
  EXPECT_EQ(sent(), "A\x03");
  EXPECT_EQ(port_table[0].lost, 0);
}

// Ctrl-C pressed, and taken, at com_put's transmitter test while the main
// program queues a line of text: every byte goes out once, in order, with
// one 03h a key.
TEST_F(KeyboardHooks, CtrlCInsideComPutLosesAndDoublesNothing) {
  const std::string text = "3615 TELETEL, le service de demonstration";
  int presses = 0;
  bool in_main_put = false;
  rig_.machine().set_port_trace([&](const pc::PortAccess& access) {
    if (in_main_put && access.port == 0x3F9 && access.kind == pc::PortAccess::in8) {
      in_main_put = false;  // the hook's own com_put must not press again
      ++presses;
      rig_.machine().press_key(kCtrlC);
      rig_.machine().advance();
    }
  });
  for (char c : text) {
    in_main_put = true;
    com_put(1, static_cast<uint8_t>(c));
    in_main_put = false;
  }
  rig_.machine().set_port_trace(nullptr);
  rig_.run_for_ms(200);
  const std::string got = rig_.line(1).take_sent();
  ASSERT_EQ(presses, static_cast<int>(text.size()));
  // Each 03h is queued right behind the byte whose com_put it interrupted.
  std::string expected;
  for (char c : text) expected += std::string{c, '\x03'};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(port_table[0].lost, 0);
  EXPECT_EQ(dos_key_waiting(), 0);
}

}  // namespace
