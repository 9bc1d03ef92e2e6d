// Keys on their way from the user's terminal to the machine's keyboard. They
// go no faster than a fast typist types, so a paste cannot overflow the BIOS
// buffer; but the program's own Alt-key commands never wait behind what is
// queued, and a key typed during a paste stops the rest of the paste.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "host/terminal/keys/key_decoder.h"

namespace host {

// What the user is told when typed keys found no room in the queue.
inline constexpr char kTypedAheadNotice[] =
    "Too much typed ahead: the rest of the paste is dropped";

class KeyQueue {
 public:
  // A few keys at once, then one each 50 ms: the BIOS buffer (15 keys) then
  // never fills while the program is in one of its waits (600 ms at most) or
  // slowed to a key per 100 ms.
  static constexpr uint64_t kKeyIntervalUs = 50'000;
  static constexpr uint64_t kKeyBurst = 3;
  // Keys waiting beyond this are dropped (a paste of more takes minutes).
  static constexpr size_t kMaxPending = 4096;

  // Queues keys decoded at `now_us`. A typed local command (Alt-X, Alt-Z,
  // Alt-C, Alt-H) cancels every key queued before it and goes first; one
  // inside a paste is dropped, as pasted text commands nothing. Any other
  // typed key cancels the pasted keys still queued. Returns how many keys did
  // not fit.
  size_t add(std::span<const Keystroke> keys);
  // The next key due at `now_us`, if any; call until it gives none.
  std::optional<pc::PcKey> take(uint64_t now_us);
  // When the next key is due, or UINT64_MAX when none waits.
  uint64_t next_due_us() const;
  size_t pending() const { return keys_.size(); }

 private:
  void refill(uint64_t now_us);

  std::deque<Keystroke> keys_;
  bool urgent_ = false;  // the front key is a local command: it goes at once
  // Typing allowance: microseconds' worth of keys that may go at once.
  uint64_t credit_us_ = 0;
  uint64_t credit_at_us_ = 0;
};

// Whether `key` is one of the program's Alt-key commands.
bool is_local_command(const pc::PcKey& key);

}  // namespace host
