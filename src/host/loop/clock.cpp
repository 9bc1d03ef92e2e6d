/*
 * Reads CLOCK_MONOTONIC in microseconds: now_us() reads it live until the first hold_clock(), and
 * from then on returns the time held last.
 */
#include "host/loop/clock.h"

#include <time.h>

namespace host {
namespace {

bool held = false;
uint64_t held_us = 0;

uint64_t read_clock_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

uint64_t now_us() { return held ? held_us : read_clock_us(); }

void hold_clock() {
  held_us = read_clock_us();
  held = true;
}

}  // namespace host
