/*
 * Paces keys by a time allowance: add() queues or cancels, take() tops up the allowance and spends
 * one interval per key, and next_due_us() reckons from the last top-up. While urgent_ is set, the
 * front key is a local command and goes without spending any.
 */
#include "host/terminal/keys/key_queue.h"

#include <algorithm>

#include "program/core/local_commands.h"
#include "program/keyboard/keyboard.h"

namespace host {

bool is_local_command(const pc::PcKey& key) {
  return key.alt && key.ascii == 0 &&
         local_command_key(static_cast<KeyCode>(kScanCodeBase + key.scan)) != 0;
}

size_t KeyQueue::add(std::span<const Keystroke> keys) {
  size_t dropped = 0;
  for (const Keystroke& stroke : keys) {
    if (is_local_command(stroke.key)) {
      if (stroke.pasted) continue;
      keys_.assign(1, stroke);
      urgent_ = true;
      continue;
    }
    // A waiting local command is never a pasted key, so it survives this and urgent_ still speaks
    // of the front key.
    if (!stroke.pasted) {
      std::erase_if(keys_, [](const Keystroke& queued) { return queued.pasted; });
    }
    if (keys_.size() >= kMaxPending) {
      ++dropped;
      continue;
    }
    keys_.push_back(stroke);
  }
  return dropped;
}

void KeyQueue::refill(uint64_t now_us) {
  // A clock reading earlier than the last adds nothing instead of wrapping round. With 20,000 in
  // hand and 40,000 us gone by, credit is 60,000: one key goes, 10,000 stays, and the next is due
  // 40,000 us later. The cap is 150,000, three keys.
  credit_us_ =
      std::min(credit_us_ + (now_us - std::min(now_us, credit_at_us_)), kKeyBurst * kKeyIntervalUs);
  credit_at_us_ = now_us;
}

std::optional<pc::PcKey> KeyQueue::take(uint64_t now_us) {
  refill(now_us);
  if (keys_.empty()) return std::nullopt;
  if (urgent_) {
    urgent_ = false;
  } else if (credit_us_ >= kKeyIntervalUs) {
    credit_us_ -= kKeyIntervalUs;
  } else {
    return std::nullopt;
  }
  const pc::PcKey key = keys_.front().key;
  keys_.pop_front();
  return key;
}

uint64_t KeyQueue::next_due_us() const {
  if (keys_.empty()) return UINT64_MAX;
  if (urgent_) return credit_at_us_;
  return credit_at_us_ + (kKeyIntervalUs - std::min(credit_us_, kKeyIntervalUs));
}

}  // namespace host
