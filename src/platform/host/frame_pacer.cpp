/*
 * Measures every request against one frame after the last granted draw, so deferred changes and
 * batched bytes wake the host together.
 */
#include "platform/host/frame_pacer.h"

#include <algorithm>

namespace host {

bool FramePacer::draw_now(uint64_t now_us) {
  // Before the first draw next_frame_us() is 0, so that draw never waits.
  if (now_us < next_frame_us()) {
    waiting_ = true;
    return false;
  }
  last_us_ = now_us;
  drawn_ = true;
  waiting_ = false;
  return true;
}

uint64_t FramePacer::due_us() const { return waiting_ ? next_frame_us() : UINT64_MAX; }

uint64_t FramePacer::batch_us(uint64_t receive_us) const {
  return receive_us == UINT64_MAX ? UINT64_MAX : std::max(receive_us, next_frame_us());
}

}  // namespace host
