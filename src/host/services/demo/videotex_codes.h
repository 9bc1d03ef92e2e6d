// The Minitel codes the demo service writes and reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "program/minitel.h"

namespace demo {

namespace code {
constexpr char kLineFeed = 0x0A;
constexpr char kClearPage = 0x0C;
constexpr char kReturn = 0x0D;
constexpr char kShiftOut = 0x0E;  // mosaics
constexpr char kShiftIn = 0x0F;   // text
constexpr char kCursorOn = 0x11;
constexpr char kRepeat = 0x12;
constexpr char kSep = minitel::kSep;
constexpr char kCursorOff = 0x14;
constexpr char kSs2 = minitel::kSs2;
constexpr char kEsc = 0x1B;
constexpr char kUs = 0x1F;
constexpr char kSoh = 0x01;
constexpr char kEot = 0x04;
}  // namespace code

// The byte after SEP for each function key, and SEP 0x53, the terminal's
// report that the connection is up.
enum class Key : uint8_t {
  envoi = minitel::kEnvoi,
  retour = minitel::kRetour,
  repetition = minitel::kRepetition,
  guide = minitel::kGuide,
  annulation = minitel::kAnnulation,
  sommaire = minitel::kSommaire,
  correction = minitel::kCorrection,
  suite = minitel::kSuite,
  connexion_fin = minitel::kConnexionFin,
  connected = minitel::kConnectionReport,
};

// Minitel colour numbers.
std::optional<uint8_t> colour_number(std::string_view name);

// Cursor to (row, column), rows 0 to 24, columns 1 to 40.
std::string position(uint8_t row, uint8_t col);

// `count` more copies of the character just written (1 to 63).
std::string repeat(uint8_t count);

// The videotex bytes of one character of UTF-8 text: itself for plain ASCII,
// an SS2 sequence for the accented letters and G2 signs; nothing when the
// terminal would not draw it as that character.
std::optional<std::string> encode_char(char32_t c);

// UTF-8 text as videotex; characters the Minitel cannot show are left out.
std::string encode_text(std::string_view text);

// Decodes one UTF-8 character at `text[i]`, advancing i; U+FFFD when malformed.
char32_t next_utf8(std::string_view text, size_t& i);

}  // namespace demo
