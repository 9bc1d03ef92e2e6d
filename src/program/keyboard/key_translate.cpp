// PC keys that stand for Minitel keys: function keys as SEP sequences,
// accented letters as SS2 sequences, a few symbols, and the display keys.
#include "program/keyboard/display_keys.h"
#include "program/keyboard/keyboard.h"
#include "program/minitel.h"
#include "program/serial/line_settings.h"
#include "program/serial/serial.h"

namespace {

struct KeyBytes {
  uint8_t length;
  uint8_t bytes[3];
};

// What a key sends while the modem reports carrier and while it does not.
struct SentKey {
  int16_t key;
  KeyBytes with_carrier;
  KeyBytes without_carrier;
};

using minitel::kSep;
using minitel::kSs2;
constexpr uint8_t kSymbol = 0x17;
constexpr uint8_t kGrave = 0x41;
constexpr uint8_t kAcute = 0x42;
constexpr uint8_t kCircumflex = 0x43;
constexpr uint8_t kDiaeresis = 0x48;
constexpr uint8_t kCedilla = 0x4B;

constexpr KeyBytes bytes(uint8_t a) { return {1, {a, 0, 0}}; }
constexpr KeyBytes bytes(uint8_t a, uint8_t b) { return {2, {a, b, 0}}; }
constexpr KeyBytes bytes(uint8_t a, uint8_t b, uint8_t c) { return {3, {a, b, c}}; }

// The same bytes whether or not a connection is up.
constexpr SentKey always(int16_t key, KeyBytes sent) { return {key, sent, sent}; }

constexpr SentKey kSentKeys[] = {
    // Minitel function keys and line control. Return and Backspace send their
    // plain codes until carrier is up, so modem commands can be typed.
    {13, bytes(kSep, minitel::kEnvoi), bytes(0x0D)},         // Enter: ENVOI
    always(10, bytes(0x0D)),                                 // Ctrl-Enter: a plain carriage return
    {8, bytes(kSep, minitel::kCorrection), bytes(0x08)},     // Backspace: CORRECTION
    {1075, bytes(kSep, minitel::kCorrection), bytes(0x08)},  // Left arrow: CORRECTION
    always(1072, bytes(kSep, minitel::kRetour)),             // Up arrow: RETOUR
    always(1080, bytes(kSep, minitel::kSuite)),              // Down arrow: SUITE
    always(1071, bytes(kSep, minitel::kSommaire)),           // Home: SOMMAIRE
    always(1083, bytes(kSep, minitel::kAnnulation)),         // Delete: ANNULATION
    always(1059, bytes(kSep, minitel::kGuide)),              // F1: GUIDE
    always(1060, bytes(kSep, minitel::kRepetition)),         // F2: REPETITION
    always(1068, bytes(kSep, minitel::kConnexionFin)),       // F10: CONNEXION/FIN
    // Accented letters of code page 437.
    always(0x85, bytes(kSs2, kGrave, 'a')),
    always(0x83, bytes(kSs2, kCircumflex, 'a')),
    always(0x84, bytes(kSs2, kDiaeresis, 'a')),
    always(0x87, bytes(kSs2, kCedilla, 'c')),
    always(0x8A, bytes(kSs2, kGrave, 'e')),
    always(0x82, bytes(kSs2, kAcute, 'e')),
    always(0x88, bytes(kSs2, kCircumflex, 'e')),
    always(0x89, bytes(kSs2, kDiaeresis, 'e')),
    always(0x8C, bytes(kSs2, kCircumflex, 'i')),
    always(0x8B, bytes(kSs2, kDiaeresis, 'i')),
    always(0x93, bytes(kSs2, kCircumflex, 'o')),
    always(0x94, bytes(kSs2, kDiaeresis, 'o')),
    always(0x97, bytes(kSs2, kGrave, 'u')),
    always(0x96, bytes(kSs2, kCircumflex, 'u')),
    // Symbols.
    always(0xAB, bytes(kSymbol, 0x3D)),  // one half
    always(0xAC, bytes(kSymbol, 0x3C)),  // one quarter
    always(0xF1, bytes(kSymbol, 0x31)),  // plus-minus
    always(0xF6, bytes(kSymbol, 0x38)),  // division
    always(0xF8, bytes(kSymbol, 0x30)),  // degree
};

struct DisplayKey {
  int16_t key;
  void (*action)();
};

constexpr DisplayKey kDisplayKeys[] = {
    {1061, kbd_toggle_page_mode},  // F3
    {1062, kbd_toggle_intensity},  // F4
};

bool same_bytes(const KeyBytes& a, const KeyBytes& b) {
  if (a.length != b.length) return false;
  for (uint8_t i = 0; i < a.length; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  return true;
}

void send(const KeyBytes& sent) {
  for (uint8_t i = 0; i < sent.length; ++i) com_put(LineSettings.port, sent.bytes[i]);
}

// Carrier is asked only for the keys whose bytes depend on it, at the moment
// the key is handled.
void send_key(const SentKey& row) {
  if (same_bytes(row.with_carrier, row.without_carrier)) {
    send(row.with_carrier);
  } else {
    send(com_carrier(LineSettings.port) ? row.with_carrier : row.without_carrier);
  }
}

}  // namespace

uint8_t kbd_translate(int16_t key) {
  for (const SentKey& row : kSentKeys) {
    if (row.key == key) {
      send_key(row);
      return 1;
    }
  }
  for (const DisplayKey& row : kDisplayKeys) {
    if (row.key == key) {
      row.action();
      return 1;
    }
  }
  return 0;
}

int16_t kbd_key_sending(const uint8_t* bytes, uint8_t length) {
  KeyBytes wanted = {length, {0, 0, 0}};
  if (length > sizeof wanted.bytes) return 0;
  for (uint8_t i = 0; i < length; ++i) wanted.bytes[i] = bytes[i];
  for (const SentKey& row : kSentKeys) {
    if (same_bytes(row.with_carrier, wanted)) return row.key;
  }
  return 0;
}
