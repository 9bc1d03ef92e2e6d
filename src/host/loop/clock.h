// The host's monotonic clock, shared by the machine, the terminal and every
// line.
#pragma once

#include <cstdint>

namespace host {

// Monotonic time in microseconds, the same clock the machine runs on. Once
// the poll loop has called hold_clock(), the time it read at its last
// wake-up: everything that runs until the loop sleeps again sees that time,
// and the clock is read once per wake-up.
uint64_t now_us();
// Reads the clock and holds that time for now_us() until the next call.
void hold_clock();

}  // namespace host
