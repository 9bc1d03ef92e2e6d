#include "host/runner/watched_line.h"

#include "host/loop/clock.h"

namespace host {
namespace {

// More than a modem's reason line and result, less than a page.
constexpr size_t kKeptBytes = 4096;

}  // namespace

std::optional<uint8_t> WatchedLine::receive() {
  const std::optional<uint8_t> byte = inner_->receive();
  if (byte) {
    last_received_us_ = now_us();
    if (received_.size() >= kKeptBytes) received_.erase(0, kKeptBytes / 2);
    received_ += static_cast<char>(*byte);
  }
  return byte;
}

}  // namespace host
