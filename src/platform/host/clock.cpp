// The host's monotonic clock, shared by the machine and every line.
#include <time.h>

#include "platform/host/host_line.h"

namespace host {

uint64_t now_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace host
