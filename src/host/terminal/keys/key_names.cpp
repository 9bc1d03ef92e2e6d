/*
 * Translates between names and PC keys by searching two tables, the Minitel's before the PC's, and
 * works out Ctrl-letters by arithmetic. A Minitel entry holds only the code sent after SEP: the PC
 * key for it is asked of kbd_key_sending() at each lookup, in both directions, so the names follow
 * the program's own key translation. Comparisons of names ignore case, while names given back are
 * spelled as in the tables.
 */
#include "host/terminal/keys/key_names.h"

#include <algorithm>
#include <cctype>

#include "host/terminal/keys/key_layout.h"
#include "program/keyboard/keyboard.h"
#include "program/minitel.h"

namespace host {
namespace {

struct MinitelKey {
  std::string_view name;
  uint8_t code;  // after SEP
};
constexpr MinitelKey kMinitelKeys[] = {
    {"ENVOI", minitel::kEnvoi},
    {"RETOUR", minitel::kRetour},
    {"REPETITION", minitel::kRepetition},
    {"GUIDE", minitel::kGuide},
    {"ANNULATION", minitel::kAnnulation},
    {"SOMMAIRE", minitel::kSommaire},
    {"CORRECTION", minitel::kCorrection},
    {"SUITE", minitel::kSuite},
    {"CONNEXION", minitel::kConnexionFin},
};

struct PcKeyName {
  std::string_view name;
  pc::PcKey key;
};
// Function keys count up from F1 only as far as F10 (0x3B + 9 = 0x44); F11 and F12 lie apart at
// 0x57 and 0x58. The entries with a character must equal what ascii_key() gives for it, or
// key_name() would not find them.
constexpr PcKeyName kPcKeys[] = {
    {"F1", extended_key(scan::kF1)},
    {"F2", extended_key(scan::kF1 + 1)},
    {"F3", extended_key(scan::kF1 + 2)},
    {"F4", extended_key(scan::kF1 + 3)},
    {"F5", extended_key(scan::kF1 + 4)},
    {"F6", extended_key(scan::kF1 + 5)},
    {"F7", extended_key(scan::kF1 + 6)},
    {"F8", extended_key(scan::kF1 + 7)},
    {"F9", extended_key(scan::kF1 + 8)},
    {"F10", extended_key(scan::kF1 + 9)},
    {"F11", extended_key(scan::kF11)},
    {"F12", extended_key(scan::kF12)},
    {"Up", extended_key(scan::kUp)},
    {"Down", extended_key(scan::kDown)},
    {"Left", extended_key(scan::kLeft)},
    {"Right", extended_key(scan::kRight)},
    {"Home", extended_key(scan::kHome)},
    {"End", extended_key(scan::kEnd)},
    {"PageUp", extended_key(scan::kPageUp)},
    {"PageDown", extended_key(scan::kPageDown)},
    {"Insert", extended_key(scan::kInsert)},
    {"Delete", extended_key(scan::kDelete)},
    {"Enter", {.scan = scan::kEnter, .ascii = 0x0D}},
    {"Backspace", {.scan = scan::kBackspace, .ascii = 0x08}},
    {"Tab", {.scan = scan::kTab, .ascii = 0x09}},
    {"Escape", {.scan = scan::kEscape, .ascii = 0x1B}},
};

// Ctrl and a letter: the control code 0x40 below the capital.
constexpr std::string_view kCtrlPrefix = "Ctrl-";
constexpr uint8_t kCtrlOffset = 0x40;

// The four-iterator std::equal also compares lengths, so a prefix such as "F1" does not match
// "F10". The casts keep negative chars out of std::tolower, which is undefined for them.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The PC key the program sends SEP `code` for, as the BIOS reports it.
std::optional<pc::PcKey> key_sending_sep(uint8_t code) {
  const uint8_t bytes[] = {minitel::kSep, code};
  const int16_t key = kbd_key_sending(bytes, sizeof bytes);
  // One number carries two kinds of key: from kScanCodeBase up, a scan code (kScanCodeBase + 0x3B
  // is F1); from 1 to 0x7F, a character. Anything else yields no key.
  if (key >= kScanCodeBase) return extended_key(static_cast<uint8_t>(key - kScanCodeBase));
  if (key > 0 && key < 0x80) return ascii_key(static_cast<uint8_t>(key));
  return std::nullopt;
}

std::optional<pc::PcKey> ctrl_letter(std::string_view name) {
  // The length test comes first, so that name.back() below is never read from an empty name: only
  // six characters, "Ctrl-" and one more, get through.
  if (name.size() != kCtrlPrefix.size() + 1 ||
      !same_name(name.substr(0, kCtrlPrefix.size()), kCtrlPrefix))
    return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name.back())));
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return ascii_key(static_cast<uint8_t>(letter - kCtrlOffset));
}

}  // namespace

std::optional<pc::PcKey> named_key(std::string_view name) {
  for (const MinitelKey& entry : kMinitelKeys) {
    // A Minitel name settles the search even when no PC key sends its code: the result is then
    // empty, and the PC names are not tried.
    if (same_name(entry.name, name)) return key_sending_sep(entry.code);
  }
  for (const PcKeyName& entry : kPcKeys) {
    if (same_name(entry.name, name)) return entry.key;
  }
  return ctrl_letter(name);
}

std::string key_name(const pc::PcKey& key) {
  for (const MinitelKey& entry : kMinitelKeys) {
    // An empty optional equals no key, so a Minitel key that nothing sends is passed over here.
    if (key_sending_sep(entry.code) == key) return std::string(entry.name);
  }
  for (const PcKeyName& entry : kPcKeys) {
    if (entry.key == key) return std::string(entry.name);
  }
  // Reached after the PC names, which matters where a control code has a key of its own: Ctrl-M is
  // 0x4D - 0x40 = 0x0D, for which ascii_key() gives the Enter key, so it is named "Enter";
  // likewise Ctrl-H is "Backspace" and Ctrl-I "Tab".
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (ascii_key(static_cast<uint8_t>(letter - kCtrlOffset)) == key)
      return std::string(kCtrlPrefix) + letter;
  }
  return {};
}

std::string_view minitel_key_name(uint8_t code) {
  for (const MinitelKey& entry : kMinitelKeys) {
    if (entry.code == code) return entry.name;
  }
  return {};
}

bool is_minitel_key_name(std::string_view name) {
  for (const MinitelKey& entry : kMinitelKeys) {
    if (same_name(entry.name, name)) return true;
  }
  return false;
}

std::string key_names_list() {
  std::string list;
  for (const MinitelKey& entry : kMinitelKeys) list += std::string(entry.name) + " ";
  for (const PcKeyName& entry : kPcKeys) list += std::string(entry.name) + " ";
  return list + "Ctrl-A to Ctrl-Z";
}

}  // namespace host
