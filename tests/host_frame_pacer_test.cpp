// When the host draws: at once after a quiet spell, once a frame while the
// screen keeps changing, and streamed bytes brought in with the frame.
#include <gtest/gtest.h>

#include "platform/host/frame_pacer.h"

namespace host {
namespace {

constexpr uint64_t kFrame = 20'000;

TEST(FramePacer, AChangeAfterAQuietSpellIsDrawnAtOnce) {
  FramePacer pacer(kFrame);
  EXPECT_TRUE(pacer.draw_now(1'000'000)) << "the first change";
  pacer.drawn_all();
  EXPECT_TRUE(pacer.draw_now(1'000'000 + kFrame)) << "a byte a frame later";
  EXPECT_TRUE(pacer.draw_now(5'000'000)) << "a key typed after a pause";
  EXPECT_EQ(pacer.due_us(), UINT64_MAX);
}

TEST(FramePacer, ChangesThatKeepComingAreDrawnOnceAFrame) {
  FramePacer pacer(kFrame);
  ASSERT_TRUE(pacer.draw_now(100'000));
  int frames = 1;
  // A change every 500 us for 200 ms, with a wake-up whenever one is due.
  for (uint64_t now = 100'500; now < 300'000; now += 500) {
    if (pacer.draw_now(now)) {
      ++frames;
    } else {
      EXPECT_EQ(pacer.due_us() % kFrame, 0u) << "due with the frame, at " << now;
      EXPECT_GT(pacer.due_us(), now);
    }
  }
  EXPECT_EQ(frames, 10);
  EXPECT_EQ(pacer.due_us(), 300'000u) << "the last change is still drawn";
  pacer.drawn_all();
  EXPECT_EQ(pacer.due_us(), UINT64_MAX);
}

TEST(FramePacer, StreamedBytesComeInWithTheFrame) {
  FramePacer pacer(kFrame);
  EXPECT_EQ(pacer.batch_us(UINT64_MAX), UINT64_MAX) << "nothing held";
  EXPECT_EQ(pacer.batch_us(7'000), 7'000u) << "nothing drawn yet: no reason to wait";
  ASSERT_TRUE(pacer.draw_now(10'000));
  EXPECT_EQ(pacer.batch_us(10'087), 10'000 + kFrame) << "the next byte waits for the frame";
  EXPECT_EQ(pacer.batch_us(50'000), 50'000u) << "a byte due later than the frame";
}

}  // namespace
}  // namespace host
