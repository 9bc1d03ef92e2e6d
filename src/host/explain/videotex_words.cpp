/*
 * Turns videotex codes into words by looking them up in constant tables. The functions keep no
 * state between calls, so they can be called in any order. A code that a table does not list gives
 * an empty view or nullopt, and the caller chooses what to say instead. The views point to
 * constant text and stay valid after the call.
 */
#include "host/explain/videotex_words.h"

#include <cstdio>

namespace host {
namespace {

// The code is the index, so the order counts and all 32 places must be filled: 0x1B is entry 27,
// "ESC".
constexpr std::string_view kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "CON", "REP", "SEP", "COF", "NAK",
    "SYN", "ETB", "CAN", "SS2", "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

struct ControlAction {
  uint8_t code;
  std::string_view words;
};
constexpr ControlAction kControlActions[] = {
    {0x07, "bell"},
    {0x08, "cursor left"},
    {0x09, "cursor right"},
    {0x0A, "cursor down"},
    {0x0B, "cursor up"},
    {0x0C, "clears the page; cursor home, attributes reset"},
    {0x0D, "cursor to the start of the row"},
    {0x0E, "mosaic set; normal size and polarity"},
    {0x0F, "text set; normal size and polarity"},
    {0x11, "cursor shown"},
    {0x14, "cursor hidden"},
    {0x18, "clears the row from the cursor to its end"},
    {0x1E, "cursor home, attributes reset"},
};

constexpr std::string_view kColourNames[8] = {"black", "red",     "green", "yellow",
                                              "blue",  "magenta", "cyan",  "white"};

// A range of bytes, both ends included, that share one attribute; a single byte has first equal to
// last.
struct EscapeByte {
  uint8_t first;
  uint8_t last;
  EscapeAttribute attribute;
};
using Colour = EscapeAttribute::Colour;
// The eight bytes of a colour range share one entry: 0x41 gives only "foreground", and the caller
// adds the colour's name. Bytes in the gaps, such as 0x4A, select nothing here.
constexpr EscapeByte kEscapeAttributes[] = {
    {0x40, 0x47, {Colour::foreground, "foreground"}},
    {0x48, 0x48, {Colour::none, "flashing"}},
    {0x49, 0x49, {Colour::none, "steady"}},
    {0x4C, 0x4C, {Colour::none, "normal size"}},
    {0x4D, 0x4D, {Colour::none, "double height"}},
    {0x4E, 0x4E, {Colour::none, "double width"}},
    {0x4F, 0x4F, {Colour::none, "double size"}},
    {0x50, 0x57, {Colour::background, "background"}},
    {0x5C, 0x5C, {Colour::none, "normal polarity"}},
    {0x5D, 0x5D, {Colour::none, "inverse polarity"}},
};

struct Named {
  uint8_t byte;
  std::string_view name;
};
constexpr Named kEscapeSequences[] = {
    {0x28, "G0 designation"}, {0x29, "G1 designation"}, {0x2A, "G2 designation"},
    {0x2B, "G3 designation"}, {0x2F, "page mode"},      {0x39, "PRO1"},
    {0x3A, "PRO2"},           {0x3B, "PRO3"},           {0x5B, "CSI"},
};

// The diacritical marks of the supplementary set, from 4/1.
constexpr Named kAccents[] = {
    {0x41, "grave accent"}, {0x42, "acute accent"}, {0x43, "circumflex"}, {0x44, "tilde"},
    {0x45, "macron"},       {0x46, "breve"},        {0x47, "dot above"},  {0x48, "diaeresis"},
};

constexpr Named kPro1Queries[] = {
    {0x7A, "identification query"},
    {0x7B, "ENQROM"},
};

struct Pro2Command {
  uint8_t command;
  uint8_t parameter;
  std::string_view name;
};
// Both bytes have to match: 0x69 with a parameter other than 0x43 has no name.
constexpr Pro2Command kPro2Commands[] = {
    {0x69, 0x43, "START ROULEAU"},
    {0x6A, 0x43, "STOP ROULEAU"},
};

// N is taken from the array itself, so a table can grow without a count to keep in step. The first
// match wins.
template <size_t N>
std::string_view name_in(const Named (&table)[N], uint8_t byte) {
  for (const Named& entry : table) {
    if (entry.byte == byte) return entry.name;
  }
  return {};
}

constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kDel = 0x7F;

}  // namespace

// Names every byte value: the tests go from the control codes up, and what is left, 0x80 and
// above, becomes two hex digits.
std::string byte_name(uint8_t byte) {
  if (byte < kSpace) return std::string(kControlNames[byte]);
  if (byte == kSpace) return "SP";
  // Has to be told apart from the characters, as DEL is not printable.
  if (byte == kDel) return "DEL";
  if (byte < kDel) return std::string(1, static_cast<char>(byte));
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", byte);
  return hex;
}

// The test keeps the index inside the table; a byte from 0x20 up gives an empty name.
std::string_view control_name(uint8_t code) { return code < kSpace ? kControlNames[code] : ""; }

std::string_view control_action(uint8_t code) {
  for (const ControlAction& entry : kControlActions) {
    if (entry.code == code) return entry.words;
  }
  return {};
}

// The mask keeps the index within the eight names: 9 & 7 is 1, "red".
std::string_view colour_name(uint8_t colour) { return kColourNames[colour & 7]; }

// The ranges do not overlap, so the order of the entries does not matter.
std::optional<EscapeAttribute> escape_attribute(uint8_t byte) {
  for (const EscapeByte& entry : kEscapeAttributes) {
    if (byte >= entry.first && byte <= entry.last) return entry.attribute;
  }
  return std::nullopt;
}

std::string_view escape_sequence_name(uint8_t byte) { return name_in(kEscapeSequences, byte); }

std::string_view accent_name(uint8_t byte) { return name_in(kAccents, byte); }

std::string_view pro1_name(uint8_t query) { return name_in(kPro1Queries, query); }

std::string_view pro2_name(uint8_t command, uint8_t parameter) {
  for (const Pro2Command& entry : kPro2Commands) {
    if (entry.command == command && entry.parameter == parameter) return entry.name;
  }
  return {};
}

}  // namespace host
