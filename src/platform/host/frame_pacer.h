// When the host draws the screen and brings in the bytes a line holds: a
// change is drawn at once after a quiet spell, at most once a frame while
// changes keep coming; bytes that stream in are brought in with the frame.
#pragma once

#include <cstdint>

namespace host {

class FramePacer {
 public:
  explicit FramePacer(uint64_t frame_us) : frame_us_(frame_us) {}

  // The screen differs from what was drawn, at `now_us`: whether to draw it
  // now. A change that must wait is drawn at due_us().
  bool draw_now(uint64_t now_us);
  // Nothing is left to draw.
  void drawn_all() { waiting_ = false; }
  // When a change that had to wait may be drawn, or UINT64_MAX.
  uint64_t due_us() const;
  // When to wake for a byte a line holds that falls due at `receive_us`:
  // with the next frame, so that a stream comes in one batch per frame.
  uint64_t batch_us(uint64_t receive_us) const;

 private:
  uint64_t next_frame_us() const { return drawn_ ? last_us_ + frame_us_ : 0; }

  uint64_t frame_us_;
  uint64_t last_us_ = 0;
  bool drawn_ = false;
  bool waiting_ = false;
};

}  // namespace host
