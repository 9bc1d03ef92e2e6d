#include "host/terminal/keys/key_decoder.h"

#include <optional>

#include "host/terminal/keys/key_layout.h"

namespace host {
namespace {

constexpr uint8_t kEsc = 0x1B;
// Longer parameter strings are no key's: the sequence is dropped.
constexpr size_t kMaxParameters = 16;

constexpr pc::PcKey function_key(int n) { return extended_key(scan::kF1 + n - 1); }

// CSI <n> ~ : the key named by the first parameter (the others are modifiers).
struct NumberedKey {
  int number;
  pc::PcKey key;
};
constexpr NumberedKey kTildeKeys[] = {
    {1, extended_key(scan::kHome)},
    {2, extended_key(scan::kInsert)},
    {3, extended_key(scan::kDelete)},
    {4, extended_key(scan::kEnd)},
    {5, extended_key(scan::kPageUp)},
    {6, extended_key(scan::kPageDown)},
    {7, extended_key(scan::kHome)},
    {8, extended_key(scan::kEnd)},
    {11, function_key(1)},
    {12, function_key(2)},
    {13, function_key(3)},
    {14, function_key(4)},
    {15, function_key(5)},
    {17, function_key(6)},
    {18, function_key(7)},
    {19, function_key(8)},
    {20, function_key(9)},
    {21, function_key(10)},
    {24, extended_key(scan::kF12)},
};

// CSI 200 ~ and CSI 201 ~ : the start and end of pasted text.
constexpr int kPasteStart = 200;
constexpr int kPasteEnd = 201;

// Enter with a modifier (Ctrl-Enter, Shift-Enter), where the terminal tells
// it from Enter: CSI 27 ; mod ; 13 ~ (xterm's modifyOtherKeys) or CSI 13 ;
// mod u (the CSI u form). It sends what Enter sends: a bare CR is what a
// service's input field takes as part of the next key.
constexpr int kModifiedKey = 27;
constexpr int kEnterCode = 13;
constexpr pc::PcKey kEnter = {.scan = scan::kEnter, .ascii = 0x0D};

// CSI <params> F and SS3 F : the key named by the final byte; parameters only
// carry modifiers, which the PC keys here do without.
struct FinalKey {
  char final_byte;
  pc::PcKey key;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', extended_key(scan::kUp)},
    {'B', extended_key(scan::kDown)},
    {'C', extended_key(scan::kRight)},
    {'D', extended_key(scan::kLeft)},
    {'H', extended_key(scan::kHome)},
    {'F', extended_key(scan::kEnd)},
    {'P', function_key(1)},
    {'Q', function_key(2)},
    {'R', function_key(3)},
    {'S', function_key(4)},
};
constexpr pc::PcKey kBackTab = {.scan = scan::kTab, .shift = true};

std::optional<pc::PcKey> final_key(char final_byte) {
  for (const FinalKey& entry : kFinalKeys) {
    if (entry.final_byte == final_byte) return entry.key;
  }
  return std::nullopt;
}

std::optional<pc::PcKey> tilde_key(int number) {
  for (const NumberedKey& entry : kTildeKeys) {
    if (entry.number == number) return entry.key;
  }
  return std::nullopt;
}

// Only digits and ';' belong to a key's sequence; private markers ('?', '<',
// '>', '='), ':' and intermediates mark replies and reports.
bool plain_parameters(const std::string& parameters) {
  for (char c : parameters) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}

// The parameter at `index` (0 for the first), or -1 when there is none.
int parameter(const std::string& parameters, int index) {
  size_t at = 0;
  for (int skipped = 0; skipped < index; ++skipped) {
    at = parameters.find(';', at);
    if (at == std::string::npos) return -1;
    ++at;
  }
  int value = 0;
  for (; at < parameters.size() && parameters[at] != ';' && value <= 999; ++at) {
    value = value * 10 + (parameters[at] - '0');
  }
  return value;
}

// A key given by its character's code, with modifiers: only Enter is one.
std::optional<pc::PcKey> modified_key(int code) {
  if (code == kEnterCode) return kEnter;
  return std::nullopt;
}

bool is_parameter(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_final(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

void KeyDecoder::feed(std::span<const uint8_t> bytes, uint64_t now_us,
                      std::vector<Keystroke>& keys) {
  expire(now_us, keys);
  for (uint8_t byte : bytes) feed_byte(byte, now_us, keys);
}

uint64_t KeyDecoder::deadline_us() const {
  return state_ == State::ground ? UINT64_MAX : pending_since_us_ + kEscapeDelayUs;
}

void KeyDecoder::expire(uint64_t now_us, std::vector<Keystroke>& keys) {
  if (now_us < deadline_us()) return;
  // An ESC the terminal sent alone is the Esc key; ESC [ and ESC O alone are
  // Alt-[ and Alt-O. A cut sequence or character is dropped.
  if (state_ == State::escape) {
    emit(ascii_key(kEsc), keys);
  } else if (state_ == State::csi && parameters_.empty()) {
    emit(alt_key('['), keys);
  } else if (state_ == State::ss3 && parameters_.empty()) {
    emit(alt_key('O'), keys);
  }
  state_ = State::ground;
}

void KeyDecoder::enter(State state, uint64_t now_us) {
  state_ = state;
  pending_since_us_ = now_us;
  parameters_.clear();
}

void KeyDecoder::feed_byte(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys) {
  switch (state_) {
    case State::ground:
      event_ground(byte, now_us, keys);
      break;
    case State::escape:
      event_escape(byte, now_us, keys);
      break;
    case State::csi:
    case State::ss3:
      event_sequence(byte, now_us, keys);
      break;
    case State::utf8:
      event_utf8(byte, now_us, keys);
      break;
  }
}

void KeyDecoder::event_ground(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys) {
  if (byte == kEsc) {
    enter(State::escape, now_us);
  } else if (byte < 0x80) {
    emit(ascii_key(byte), keys);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    enter(State::utf8, now_us);
    continuation_bytes_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    code_point_ = byte & (0x3F >> continuation_bytes_);
  }
  // Other bytes are no character's first byte in UTF-8: dropped.
}

void KeyDecoder::event_escape(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys) {
  if (byte == '[') {
    enter(State::csi, now_us);
  } else if (byte == 'O') {
    enter(State::ss3, now_us);
  } else if (byte == kEsc) {
    emit(ascii_key(kEsc), keys);
    enter(State::escape, now_us);
  } else if (byte < 0x80) {
    emit(alt_key(byte), keys);
    state_ = State::ground;
  } else {
    // No Alt form for characters beyond the layout: Esc, then the character.
    emit(ascii_key(kEsc), keys);
    state_ = State::ground;
    event_ground(byte, now_us, keys);
  }
}

void KeyDecoder::event_sequence(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys) {
  if (is_parameter(byte)) {
    if (parameters_.size() < kMaxParameters) {
      parameters_ += static_cast<char>(byte);
    } else {
      parameters_ = "?";  // too long for a key: dropped at its final byte
    }
    return;
  }
  const bool csi = state_ == State::csi;
  state_ = State::ground;
  if (!is_final(byte)) {
    // A control or a byte of another character cuts the sequence: it is
    // dropped and the byte stands for itself.
    feed_byte(byte, now_us, keys);
    return;
  }
  if (!plain_parameters(parameters_)) return;
  std::optional<pc::PcKey> key;
  if (csi && byte == '~') {
    const int number = parameter(parameters_, 0);
    if (number == kPasteStart || number == kPasteEnd) {
      pasting_ = number == kPasteStart;
      return;
    }
    key = number == kModifiedKey ? modified_key(parameter(parameters_, 2)) : tilde_key(number);
  } else if (csi && byte == 'u') {
    key = modified_key(parameter(parameters_, 0));
  } else if (csi && byte == 'Z') {
    key = kBackTab;
  } else {
    key = final_key(static_cast<char>(byte));
  }
  if (key) emit(*key, keys);
}

void KeyDecoder::event_utf8(uint8_t byte, uint64_t now_us, std::vector<Keystroke>& keys) {
  if ((byte & 0xC0) != 0x80) {
    // A character cut short: dropped, and the byte starts afresh.
    state_ = State::ground;
    feed_byte(byte, now_us, keys);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--continuation_bytes_ == 0) {
    state_ = State::ground;
    type_character(code_point_, keys);
  }
}

void KeyDecoder::type_character(char32_t ch, std::vector<Keystroke>& keys) {
  if (const std::optional<pc::PcKey> key = character_key(ch)) emit(*key, keys);
}

void KeyDecoder::emit(const pc::PcKey& key, std::vector<Keystroke>& keys) const {
  keys.push_back({key, pasting_});
}

}  // namespace host
