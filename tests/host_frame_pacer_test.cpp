// When the host draws: at once for a key, a lone byte or a short burst; once
// a frame while a stream comes in, with the stream's bytes brought in with
// each frame.
#include <gtest/gtest.h>

#include "host/terminal/frame_pacer.h"

namespace host {
namespace {

constexpr uint64_t kFrame = 20'000;

TEST(FramePacer, KeysLoneBytesAndShortBurstsAreDrawnAtOnce) {
  FramePacer pacer(kFrame);
  pacer.set_streaming(false, 1'000'000);
  EXPECT_TRUE(pacer.draw_now(1'000'000)) << "the first change";
  pacer.drawn_all(1'000'000);
  pacer.set_streaming(false, 1'000'500);
  EXPECT_TRUE(pacer.draw_now(1'000'500)) << "a lone byte just after it";
  // A two-byte burst: the second byte is still held when the first is drawn.
  pacer.set_streaming(true, 1'001'000);
  EXPECT_TRUE(pacer.draw_now(1'001'000)) << "the burst's first byte";
  EXPECT_EQ(pacer.batch_us(1'001'174), 1'001'174u) << "the second byte comes in on time";
  pacer.set_streaming(false, 1'001'174);
  EXPECT_TRUE(pacer.draw_now(1'001'174));
  EXPECT_EQ(pacer.due_us(), UINT64_MAX);
}

TEST(FramePacer, AStreamIsDrawnOnceAFrameAndItsBytesComeWithTheFrame) {
  FramePacer pacer(kFrame);
  int frames = 0;
  // A change every 500 us for 200 ms while a line keeps bytes held.
  for (uint64_t now = 100'000; now < 300'000; now += 500) {
    pacer.set_streaming(true, now);
    if (pacer.draw_now(now)) {
      ++frames;
    } else {
      EXPECT_GT(pacer.due_us(), now) << "at " << now;
      EXPECT_LE(pacer.due_us(), now + kFrame);
      EXPECT_EQ(pacer.batch_us(now + 87), pacer.due_us()) << "the next byte waits for the frame";
    }
  }
  // At once for the first frame's time, then once a frame.
  EXPECT_EQ(frames, 40 + (200'000 - kFrame) / kFrame);
  pacer.set_streaming(true, 300'000);
  EXPECT_FALSE(pacer.draw_now(300'000));
  EXPECT_EQ(pacer.due_us(), 319'500u) << "the last change is still to be drawn";
  pacer.set_streaming(false, 300'200);
  EXPECT_TRUE(pacer.draw_now(300'200)) << "the stream has ended: at once";
  EXPECT_EQ(pacer.batch_us(UINT64_MAX), UINT64_MAX) << "nothing held";
}

// While a bell holds the decoder the bytes go on streaming in and the screen
// stays as it was: they still come in once a frame, not one wake-up each.
TEST(FramePacer, AStreamThatChangesNothingStillComesInOnceAFrame) {
  FramePacer pacer(kFrame);
  constexpr uint64_t kByteUs = 87;  // 115200 bit/s
  constexpr uint64_t kStart = 100'000;
  constexpr uint64_t kBellUs = 500'000;
  pacer.set_streaming(true, kStart);
  EXPECT_TRUE(pacer.draw_now(kStart));
  // The bell starts a frame after the stream did, and nothing is drawn again.
  uint64_t due = kStart;  // the next byte the line holds
  uint64_t woke = 0;
  int wakes = 0;
  for (uint64_t now = kStart + kFrame; now < kStart + kFrame + kBellUs; ++wakes) {
    while (due <= now) due += kByteUs;  // every byte due comes in at the wake
    pacer.set_streaming(true, now);
    pacer.drawn_all(now);
    woke = now;
    now = pacer.batch_us(due);
    ASSERT_GT(now, woke);
    EXPECT_LE(now, woke + kFrame) << "no byte waits longer than a frame";
  }
  EXPECT_LE(wakes, static_cast<int>(kBellUs / kFrame) + 1);
  // A frame with no change counts as one: a change just after it waits for the next.
  pacer.set_streaming(true, woke + 1'000);
  EXPECT_FALSE(pacer.draw_now(woke + 1'000));
  EXPECT_EQ(pacer.due_us(), woke + kFrame);
}

}  // namespace
}  // namespace host
