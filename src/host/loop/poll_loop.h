// The host's poll() loop: whoever owns a descriptor watches it with the
// events it wants and a handler, and the loop hands what poll() reports
// straight back to that handler. Nobody keeps track of slots.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace host {

class PollLoop {
 public:
  using Handler = std::function<void(short revents)>;

  // Watches `fd` for `events` (poll() adds errors and hang-ups) during the
  // next wait(). Watches hold for one wait only: owners watch again, with
  // the events they want then, before each one.
  void watch(int fd, short events, Handler handler);

  // Sleeps until a watched descriptor has something to report or the clock
  // reaches `wake_us` (UINT64_MAX: no limit), holds the clock (hold_clock()),
  // then calls the handler of each descriptor that reported, in the order
  // they were watched. An interrupted sleep calls none. Every watch is gone
  // once it returns, even when a handler throws. Returns how many reported.
  int wait(uint64_t wake_us);

  // Descriptors watched for the next wait().
  size_t watching() const { return fds_.size(); }

 private:
  std::vector<pollfd> fds_;
  std::vector<Handler> handlers_;
};

}  // namespace host
