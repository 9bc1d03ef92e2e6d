// When the host draws the screen and brings in the bytes a line holds: a
// change is drawn at once (a typed key, a lone byte, a short burst), but once
// bytes have streamed in for a frame's time, at most once a frame, and the
// bytes still due come in one batch with each frame.
#pragma once

#include <cstdint>

namespace host {

class FramePacer {
 public:
  explicit FramePacer(uint64_t frame_us) : frame_us_(frame_us) {}

  // Whether a line holds bytes that fall due soon, at `now_us`.
  void set_streaming(bool streaming, uint64_t now_us);
  // The screen differs from what was drawn, at `now_us`: whether to draw it
  // now. A change that must wait is drawn at due_us().
  bool draw_now(uint64_t now_us);
  // Nothing is left to draw.
  void drawn_all() { waiting_ = false; }
  // When a change that had to wait may be drawn, or UINT64_MAX.
  uint64_t due_us() const;
  // When to wake for a held byte that falls due at `receive_us`: with the
  // next frame once the line has streamed for a frame's time.
  uint64_t batch_us(uint64_t receive_us) const;

 private:
  uint64_t next_frame_us() const { return drawn_ ? last_us_ + frame_us_ : 0; }
  bool paced(uint64_t now_us) const {
    return streaming_ && now_us - streaming_since_us_ >= frame_us_;
  }

  uint64_t frame_us_;
  uint64_t last_us_ = 0;
  uint64_t now_us_ = 0;
  uint64_t streaming_since_us_ = 0;
  bool streaming_ = false;
  bool drawn_ = false;
  bool waiting_ = false;
};

}  // namespace host
