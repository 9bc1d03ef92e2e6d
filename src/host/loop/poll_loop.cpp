#include "host/loop/poll_loop.h"

#include <ctime>
#include <utility>

#include "host/loop/clock.h"

namespace host {

void PollLoop::watch(int fd, short events, Handler handler) {
  fds_.push_back({fd, events, 0});
  handlers_.push_back(std::move(handler));
}

int PollLoop::wait(uint64_t wake_us) {
  // Taken out first: a handler may watch for the next round, or throw.
  std::vector<pollfd> fds = std::exchange(fds_, {});
  std::vector<Handler> handlers = std::exchange(handlers_, {});
  const uint64_t now = now_us();
  const uint64_t wait_us = wake_us > now ? wake_us - now : 0;
  const timespec timeout{static_cast<time_t>(wait_us / 1'000'000),
                         static_cast<long>(wait_us % 1'000'000) * 1000};
  const int ready =
      ppoll(fds.data(), fds.size(), wake_us == UINT64_MAX ? nullptr : &timeout, nullptr);
  hold_clock();
  if (ready <= 0) return 0;  // timed out, or interrupted: only timers are due
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents != 0) handlers[i](fds[i].revents);
  }
  return ready;
}

}  // namespace host
