#include "host/lines/record/timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace host {
namespace {

constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;
// Longer pauses than a year, or counts this large, are rubbish, not a recording.
constexpr uint64_t kMaxSeconds = 366ull * 24 * 3600;
constexpr uint64_t kMaxCount = uint64_t{1} << 48;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at `pos` into `value`, up to `limit`; false without any.
bool read_number(std::string_view line, size_t& pos, uint64_t limit, uint64_t& value) {
  const size_t start = pos;
  value = 0;
  while (pos < line.size() && is_digit(line[pos])) {
    value = value * 10 + static_cast<uint64_t>(line[pos] - '0');
    if (value > limit) return false;
    ++pos;
  }
  return pos > start;
}

bool parse_line(std::string_view line, TimingChunk& chunk) {
  size_t pos = 0;
  uint64_t seconds = 0;
  if (!read_number(line, pos, kMaxSeconds, seconds)) return false;
  uint64_t fraction_us = 0;
  if (pos < line.size() && line[pos] == '.') {
    ++pos;
    // Six places are microseconds; further places are below the clock's grain.
    uint64_t scale = kMicrosecondsPerSecond;
    while (pos < line.size() && is_digit(line[pos])) {
      scale /= 10;
      fraction_us += static_cast<uint64_t>(line[pos] - '0') * scale;
      ++pos;
    }
  }
  if (pos == line.size() || line[pos] != ' ') return false;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (!read_number(line, pos, kMaxCount, chunk.bytes)) return false;
  chunk.delay_us = seconds * kMicrosecondsPerSecond + fraction_us;
  return pos == line.size();
}

}  // namespace

std::optional<TimingChunk> TimingReader::next() {
  while (!ended_) {
    const std::string_view unread(buffer_.data() + start_, end_ - start_);
    if (const size_t newline = unread.find('\n'); newline != std::string_view::npos) {
      start_ += newline + 1;
      TimingChunk chunk;
      if (parse_line(unread.substr(0, newline), chunk)) return chunk;
      ended_ = true;
      continue;
    }
    // The line goes on beyond what was read: keep its start and read more.
    std::memmove(buffer_.data(), unread.data(), unread.size());
    start_ = 0;
    end_ = unread.size();
    const size_t got = end_ < buffer_.size() ? source_(std::span(buffer_).subspan(end_)) : 0;
    end_ += std::min(got, buffer_.size() - end_);
    // Nothing more: the file ended, or the line is too long to be one.
    ended_ = got == 0;
  }
  return std::nullopt;
}

std::string format_timing_line(const TimingChunk& chunk) {
  char line[64];
  const int length =
      std::snprintf(line, sizeof line, "%llu.%06llu %llu\n",
                    static_cast<unsigned long long>(chunk.delay_us / kMicrosecondsPerSecond),
                    static_cast<unsigned long long>(chunk.delay_us % kMicrosecondsPerSecond),
                    static_cast<unsigned long long>(chunk.bytes));
  return std::string(line, static_cast<size_t>(length));
}

}  // namespace host
