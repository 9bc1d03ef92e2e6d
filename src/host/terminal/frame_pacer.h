// When the host draws the screen and brings in the bytes a line holds: a
// change is drawn at once (a typed key, a lone byte, a short burst), but once
// bytes have streamed in for a frame's time, at most once a frame, and the
// bytes still due come in one batch with each frame, whether or not they
// change the screen (a bell holds the decoder while they go on arriving).
#pragma once

#include <cstdint>

namespace host {

// While the screen keeps changing it is drawn at most once in this time;
// bytes that stream in meanwhile are brought in one batch per frame. Thirty
// frames a second paint a page smoothly and keep a key typed meanwhile
// quick to show; the user's terminal pays for each frame it is woken for
// more than for the bytes in it, so there are no more.
constexpr uint64_t kStreamFrameUs = 33'000;

class FramePacer {
 public:
  explicit FramePacer(uint64_t frame_us) : frame_us_(frame_us) {}

  // Whether a line holds bytes that fall due soon, at `now_us`.
  void set_streaming(bool streaming, uint64_t now_us);
  // The screen differs from what was drawn, at `now_us`: whether to draw it
  // now. A change that must wait is drawn at due_us().
  bool draw_now(uint64_t now_us);
  // Nothing is left to draw at `now_us`. While a stream is paced, a frame in
  // which nothing changed passes all the same.
  void drawn_all(uint64_t now_us);
  // When a change that had to wait may be drawn, or UINT64_MAX.
  uint64_t due_us() const;
  // When to wake for a held byte that falls due at `receive_us`: with the
  // next frame once the line has streamed for a frame's time.
  uint64_t batch_us(uint64_t receive_us) const;

 private:
  uint64_t next_frame_us() const { return framed_ ? frame_start_us_ + frame_us_ : 0; }
  void start_frame(uint64_t now_us) {
    frame_start_us_ = now_us;
    framed_ = true;
  }
  bool paced(uint64_t now_us) const {
    return streaming_ && now_us - streaming_since_us_ >= frame_us_;
  }

  uint64_t frame_us_;
  uint64_t frame_start_us_ = 0;  // the last frame: a draw, or a paced one with no change
  uint64_t now_us_ = 0;
  uint64_t streaming_since_us_ = 0;
  bool streaming_ = false;
  bool framed_ = false;
  bool waiting_ = false;
};

}  // namespace host
