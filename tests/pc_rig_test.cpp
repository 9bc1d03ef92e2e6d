// The rig itself: the program runs on it end to end, on a virtual clock.
#include <gtest/gtest.h>

#include "support/rig.h"

namespace {

TEST(RigProgram, ReceivedTextReachesTheScreen) {
  rig::Rig rig;
  rig.start({"1"});
  rig.receive(
      "\x0c"
      "Bonjour");
  EXPECT_EQ(rig.row_text(1, 0, 6), "Bonjour");
}

TEST(RigProgram, AltXEndsTheRunWithStatusZero) {
  rig::Rig rig;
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
  EXPECT_THROW(rig.run({"1"}), rig::Stuck);
}

}  // namespace
