// The rig itself: the program runs on it end to end, on a virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "program/platform.h"
#include "support/rig.h"

namespace {

TEST(RigProgram, ReceivedTextReachesTheScreen) {
  rig::Rig rig;
  rig.start({"1"});
  // The literal is split because B is a hex digit and would otherwise be read as part of the \x0c
  // escape. The seven letters are expected in row 1, columns 0 to 6.
  rig.receive(
      "\x0c"
      "Bonjour");
  EXPECT_EQ(rig.row_text(1, 0, 6), "Bonjour");
}

TEST(RigProgram, AltXEndsTheRunWithStatusZero) {
  rig::Rig rig;
  // The key is pressed before run() starts, so the program finds it when it asks. With no key at
  // all the same run throws rig::Stuck, as a later test shows.
  rig.press_alt('x');
  EXPECT_EQ(rig.run({"1"}), 0);
}

TEST(RigProgram, UsageEndsWithStatus255) {
  rig::Rig rig;
  EXPECT_EQ(rig.run({}), 255);
  EXPECT_NE(rig.printed.find("Usage : KAP Port [Speed] [Format]"), std::string::npos);
}

TEST(RigProgram, WaitingForAKeyThatNeverComesFails) {
  rig::Rig rig;
  // On a virtual clock a wait that nothing can end would never return, so the rig reports it by
  // throwing instead of hanging the test.
  EXPECT_THROW(rig.run({"1"}), rig::Stuck);
}

}  // namespace

namespace {

TEST(PortTrace, RecordsTheProgramsAccessesButNotTheBiosOwn) {
  rig::Rig rig;
  std::vector<pc::PortAccess> trace;
  rig.machine().set_port_trace([&](const pc::PortAccess& a) { trace.push_back(a); });
  port_out8(0x3FB, 0x80);
  port_out16(0x3F8, 96);
  EXPECT_EQ(port_in16(0x3F8), 96);
  port_out8(0x3FB, 0x1A);
  EXPECT_EQ(port_in8(0x21), 0xB8);
  rig.press_char('a');  // handled by the BIOS's INT 9, which reads 60h and 61h
  dos_key_waiting();
  // Clearing the callback ends the trace, so the write that follows must not appear in the
  // expected list.
  rig.machine().set_port_trace(nullptr);
  port_out8(0x3FB, 0x03);
  using A = pc::PortAccess;
  const std::vector<A> expected = {
      {A::out8, 0x3FB, 0x80}, {A::out16, 0x3F8, 96}, {A::in16, 0x3F8, 96},
      {A::out8, 0x3FB, 0x1A}, {A::in8, 0x21, 0xB8},
  };
  EXPECT_EQ(trace, expected);
}

TEST(RigLines, EachComPortHasItsOwnScriptedLine) {
  rig::Rig rig;
  // The modem control register is at base + 4: 2F8h + 4 for COM2 and 2E8h + 4 for COM4. COM1 and
  // COM3 are checked too, to show that the ports share no state.
  port_out8(0x2FC, 0x01);  // COM2 DTR
  port_out8(0x2EC, 0x02);  // COM4 RTS
  EXPECT_FALSE(rig.line(1).dtr);
  EXPECT_TRUE(rig.line(2).dtr);
  EXPECT_FALSE(rig.line(3).rts);
  EXPECT_TRUE(rig.line(4).rts);
}

TEST(RigClock, RunForMsMovesTheClockExactly) {
  rig::Rig rig;
  rig.run_for_ms(250);
  EXPECT_EQ(rig.now_ms(), 250u);
}

}  // namespace
