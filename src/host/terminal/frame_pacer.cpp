/*
 * Holds a change back only when a stream has lasted a frame's time and the last frame is more
 * recent than that.
 */
#include "host/terminal/frame_pacer.h"

#include <algorithm>

namespace host {

void FramePacer::set_streaming(bool streaming, uint64_t now_us) {
  // Only the start of a stream sets the clock; repeated calls must not put off the pacing.
  if (streaming && !streaming_) streaming_since_us_ = now_us;
  streaming_ = streaming;
  now_us_ = now_us;
}

bool FramePacer::draw_now(uint64_t now_us) {
  if (paced(now_us) && now_us < next_frame_us()) {
    waiting_ = true;
    return false;
  }
  start_frame(now_us);
  waiting_ = false;
  return true;
}

void FramePacer::drawn_all(uint64_t now_us) {
  waiting_ = false;
  if (paced(now_us) && now_us >= next_frame_us()) start_frame(now_us);
}

uint64_t FramePacer::due_us() const { return waiting_ ? next_frame_us() : UINT64_MAX; }

uint64_t FramePacer::batch_us(uint64_t receive_us) const {
  if (receive_us == UINT64_MAX || !paced(now_us_)) return receive_us;
  // With a frame begun at 100000 and 33000 a frame, a byte due at 110000 waits until 133000.
  return std::max(receive_us, next_frame_us());
}

}  // namespace host
