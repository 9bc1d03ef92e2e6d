// A line behind an emulated UART on the host: a pc::Line that the host's poll
// loop drives. Before each sleep every line watches its descriptors, each
// with its own handler, and says when its earliest timer is; after it, the
// handlers of the descriptors that woke it run, then every line's on_wake().
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "host/loop/poll_loop.h"
#include "machine/line.h"

namespace host {

// Bytes a line holds for its UART before it stops reading the far end, and
// the level they must fall to before it reads again: the far end is read in
// chunks, not once for every byte the UART takes.
constexpr size_t kHeldCapacity = 4096;
constexpr size_t kHeldLowWater = 1024;

inline bool wants_more(const std::deque<uint8_t>& held, size_t low_water = kHeldLowWater) {
  return held.size() <= low_water;
}
inline size_t room_for_more(const std::deque<uint8_t>& held, size_t capacity = kHeldCapacity) {
  return held.size() < capacity ? capacity - held.size() : 0;
}

// How long a line that hangs up waits for the far end to answer its goodbye
// (a WebSocket's Close) before it lets the connection go.
constexpr uint64_t kHangUpWaitUs = 1'000'000;

// The oldest of the bytes a line holds until the UART asks for them.
inline std::optional<uint8_t> take_oldest(std::deque<uint8_t>& held) {
  if (held.empty()) return std::nullopt;
  const uint8_t byte = held.front();
  held.pop_front();
  return byte;
}

class HostLine : public pc::Line {
 public:
  // Watches its descriptors on `loop` with the events wanted now, each with
  // the handler for what poll() reports on it. The handlers run within the
  // loop's next wait(), before anything else can change the line.
  virtual void watch(PollLoop& /*loop*/) {}
  // Runs at every wake-up, after the descriptors' handlers: what is due by
  // time (guard times, time-outs, paced replay).
  virtual void on_wake() {}
  // Earliest time this line wants on_wake() without any descriptor ready,
  // or UINT64_MAX.
  virtual uint64_t next_timer_us() const { return UINT64_MAX; }

  // Ends every call as its far end's protocol wants, as the program ends:
  // the line carries nothing more, and says goodbye where its protocol has
  // one. Its descriptors and timers are still served until settled().
  virtual void hang_up() {}
  // Whether the line has nothing more to send or to wait for: true at once
  // for most, within kHangUpWaitUs of hang_up() for any.
  virtual bool settled() const { return true; }
};

}  // namespace host
