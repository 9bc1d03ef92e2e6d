// Something besides the user's terminal that a live session shows its screen
// to and takes keys from: a browser's viewers, a script. The session host
// watches its descriptors with the terminal's and the lines', wakes it when it
// asks, and tells it when the screen may have changed.
#pragma once

#include <cstdint>

#include "host/loop/poll_loop.h"
#include "machine/machine.h"

namespace host {

class SessionClient {
 public:
  virtual ~SessionClient() = default;

  // Watches its descriptors for the loop's next wait, each with its handler.
  virtual void watch(PollLoop& loop) { (void)loop; }
  // When it next wants a wake-up with no descriptor ready, or UINT64_MAX.
  virtual uint64_t next_wake_us(uint64_t now_us) const {
    (void)now_us;
    return UINT64_MAX;
  }
  // After every wait, once the lines have run: what is due by time, and the
  // keys it has for the machine (machine.press_key()).
  virtual void after_wait(pc::Machine& machine, uint64_t now_us) = 0;
  // The screen may have changed (machine.video()).
  virtual void present(pc::Machine& machine, uint64_t now_us) = 0;
};

}  // namespace host
