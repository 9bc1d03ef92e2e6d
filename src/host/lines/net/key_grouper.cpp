#include "host/lines/net/key_grouper.h"

#include <algorithm>
#include <utility>

#include "program/minitel.h"

namespace host {
namespace {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEot = 0x04;
// SS2 and one of these is an accent, which a letter completes.
constexpr uint8_t kFirstAccent = 0x41;
constexpr uint8_t kLastAccent = 0x4B;
// A PRO1 answer without its EOT goes out once it is this long.
constexpr size_t kMaxKeyBytes = 32;
// Four character times of ten bits, never less than 20 ms.
constexpr uint64_t kCharactersHeld = 4;
constexpr uint64_t kBitsACharacter = 10;
constexpr uint64_t kMinHoldUs = 20'000;
constexpr uint32_t kUnsetBaud = 1200;

uint64_t hold_at(uint32_t baud) {
  return std::max(kMinHoldUs, kCharactersHeld * kBitsACharacter * 1'000'000 / baud);
}

bool is_whole(const std::vector<uint8_t>& key) {
  switch (key[0]) {
    case minitel::kSep:
      return key.size() >= 2;
    case minitel::kSs2:
      if (key.size() < 2) return false;
      return key[1] < kFirstAccent || key[1] > kLastAccent || key.size() >= 3;
    case kSoh:
      return key.back() == kEot || key.size() >= kMaxKeyBytes;
    default:
      return true;
  }
}

}  // namespace

KeyGrouper::KeyGrouper() : hold_us_(hold_at(kUnsetBaud)) {}

std::vector<uint8_t> KeyGrouper::add(uint8_t byte, uint64_t now_us) {
  held_.push_back(byte);
  if (is_whole(held_)) return std::exchange(held_, {});
  deadline_us_ = now_us + hold_us_;
  return {};
}

uint64_t KeyGrouper::deadline_us() const { return held_.empty() ? UINT64_MAX : deadline_us_; }

std::vector<uint8_t> KeyGrouper::take_due(uint64_t now_us) {
  if (held_.empty() || now_us < deadline_us_) return {};
  return std::exchange(held_, {});
}

void KeyGrouper::set_speed(uint32_t baud) { hold_us_ = hold_at(baud != 0 ? baud : kUnsetBaud); }

}  // namespace host
