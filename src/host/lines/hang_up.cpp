/*
 * Runs a poll loop of its own after telling the lines to hang up, so that their goodbyes can still
 * be sent and answered.
 */
#include "host/lines/hang_up.h"

#include <algorithm>

#include "host/loop/clock.h"
#include "host/loop/poll_loop.h"

namespace host {

void hang_up_lines(std::span<HostLine* const> lines) {
  hold_clock();
  for (HostLine* line : lines) line->hang_up();
  const uint64_t give_up_us = now_us() + kHangUpWaitUs;
  const auto all_settled = [&] {
    return std::all_of(lines.begin(), lines.end(),
                       [](const HostLine* line) { return line->settled(); });
  };
  while (!all_settled() && now_us() < give_up_us) {
    // Built anew each round, as what a line watches can change at every wake-up.
    PollLoop loop;
    uint64_t wake_us = give_up_us;
    for (HostLine* line : lines) {
      line->watch(loop);
      wake_us = std::min(wake_us, line->next_timer_us());
    }
    loop.wait(wake_us);
    for (HostLine* line : lines) line->on_wake();
  }
}

}  // namespace host
