// Bytes from the user's terminal to PC keys: escape sequences of function and
// cursor keys, Alt as an ESC prefix, characters in UTF-8 (what terminals
// send, whatever the locale says). Pure: time comes in with the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

// A key as decoded, and whether it came inside a bracketed paste (the
// terminal marks pasted text when the display asked it to).
struct Keystroke {
  pc::PcKey key;
  bool pasted = false;
  bool operator==(const Keystroke&) const = default;
};

class KeyDecoder {
 public:
  // How long an ESC waits for the rest of a sequence before it is the Esc key.
  static constexpr uint64_t kEscapeDelayUs = 50'000;

  // Decodes bytes that arrived at `now_us`; appends the keys they complete.
  void feed(std::span<const uint8_t> bytes, uint64_t now_us, std::vector<Keystroke>& keys);
  // When what is pending (a lone ESC, a cut sequence) must be settled, or
  // UINT64_MAX when nothing is.
  uint64_t deadline_us() const;
  // Settles what is pending if its deadline has come.
  void expire(uint64_t now_us, std::vector<Keystroke>& keys);

 private:
  enum class State : uint8_t { ground, escape, csi, ss3, utf8 };

  void feed_byte(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys);
  void event_ground(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys);
  void event_escape(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys);
  void event_sequence(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys);
  void event_utf8(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys);
  void enter(State state, uint64_t now_us);
  void type_character(char32_t ch, std::vector<Keystroke>& keys);
  void emit(const pc::PcKey& key, std::vector<Keystroke>& keys) const;

  State state_ = State::ground;
  uint64_t pending_since_us_ = 0;
  std::string parameters_;  // parameter and intermediate bytes of a sequence
  char32_t code_point_ = 0;
  uint8_t continuation_bytes_ = 0;
  bool pasting_ = false;  // between the start and end marks of a paste
};

}  // namespace host
