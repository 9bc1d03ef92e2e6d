/*
 * Turns a small text notation into bytes for a rig and into checks of its screen, and writes the
 * screen out as text. check() cuts the expectations into statements, which Checker splits into
 * words and compares with the rig; mismatches gather in one report, empty when all holds. Quoted
 * text in a statement uses the same <NAME> notation as the input scripts. An unknown verb or byte
 * name throws instead of adding to the report, which keeps a mistake in the script apart from a
 * wrong screen.
 */
#include "support/screen_script.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace screen_script {
namespace {

// The position is the byte's value, so the order must not change: ESC is entry 27, 0x1B.
constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "SS2", "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

struct Alias {
  std::string_view name;
  uint8_t byte;
};
// REP, SEP and EM are second names for bytes the table above calls DC2, DC3 and SS2; DEL lies
// beyond its range.
constexpr Alias kAliases[] = {{"REP", 0x12}, {"SEP", 0x13}, {"EM", 0x19}, {"DEL", 0x7F}};

// Code page 437 as Unicode; the control range has its glyphs too.
constexpr std::array<std::string_view, 256> kGlyphs = {
    "␀", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  "►",  "◄", "↕",
    "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",  "$", "%",
    "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4", "5",  "6",  "7", "8",
    "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G", "H",  "I",  "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[",  "\\", "]", "^",
    "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",  "o",  "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂", "Ç", "ü",  "é",  "â", "ä",
    "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö",  "ò",  "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  "¿",  "⌐", "¬",
    "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║",  "╗",  "╝", "╜",
    "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═",  "╬",  "╧", "╨",
    "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α",  "ß",  "Γ", "π",
    "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±", "≥", "≤",  "⌠",  "⌡", "÷",
    "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

// Accepts "lt", an x with two hex digits, or a name from the tables, in exact case. "lt" exists
// because a plain < opens a name; "x1B" gives 27.
uint8_t named_byte(std::string_view name) {
  if (name == "lt") return '<';
  if (name.size() == 3 && name[0] == 'x')
    return static_cast<uint8_t>(std::stoi(std::string(name.substr(1)), nullptr, 16));
  for (size_t i = 0; i < kControlNames.size(); ++i) {
    if (kControlNames[i] == name) return static_cast<uint8_t>(i);
  }
  for (const Alias& a : kAliases) {
    if (a.name == name) return a.byte;
  }
  throw std::invalid_argument("unknown byte name <" + std::string(name) + ">");
}

std::string hex(uint8_t b) {
  // Two digits and the terminating zero.
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// Writes bytes in the notation bytes() reads, so text from a report can go back into a script.
// That is why < itself comes out as <x3C>.
std::string printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F && b != '<') {
      out += c;
    } else {
      out += "<x" + hex(b) + ">";
    }
  }
  return out;
}

// One statement split into words; a quoted word keeps its spaces.
std::vector<std::string> words(std::string_view statement) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < statement.size()) {
    if (statement[i] == ' ') {
      ++i;
    } else if (statement[i] == '"') {
      size_t end = statement.find('"', i + 1);
      if (end == std::string_view::npos) throw std::invalid_argument("unclosed quote");
      // The quotes stay on the word so that unquote() can tell quoted text from a bare word. A
      // quote inside the text has to be written <x22>.
      out.emplace_back(statement.substr(i, end - i + 1));
      i = end + 1;
    } else {
      size_t end = statement.find(' ', i);
      if (end == std::string_view::npos) end = statement.size();
      out.emplace_back(statement.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

// The length test comes first so that a single quote character is not taken as both the opening
// and the closing one.
std::string unquote(const std::string& word) {
  if (word.size() < 2 || word.front() != '"' || word.back() != '"') {
    throw std::invalid_argument("expected quoted text, got " + word);
  }
  return bytes(std::string_view(word).substr(1, word.size() - 2));
}

// Decimal, and cut to 8 bits: "300" becomes 44.
uint8_t number(const std::string& word) { return static_cast<uint8_t>(std::stoi(word)); }

// Runs statements one at a time against the rig. A mismatch is noted and the next statement still
// runs, so one report can show several.
class Checker {
 public:
  explicit Checker(rig::Rig& rig) : rig_(rig) {}

  void statement(std::string_view text) {
    std::vector<std::string> w = words(text);
    // Empty statements come from a closing separator or a blank line and are skipped.
    if (w.empty()) return;
    const std::string& verb = w[0];
    // The verb and the number of words are tested together, so a known verb with a word too few or
    // too many ends in the exception below.
    if (verb == "cursor" && w.size() == 3) {
      cursor(number(w[1]), number(w[2]));
    } else if (verb == "text" && w.size() == 4) {
      cells(number(w[1]), number(w[2]), unquote(w[3]));
    } else if (verb == "row" && w.size() == 3) {
      std::string text = unquote(w[2]);
      // Shorter text is padded with blanks, so the rest of the row must be blank too; longer text
      // is cut at 40 columns.
      text.resize(40, ' ');
      cells(0, number(w[1]), text);
    } else if (verb == "blank" && w.size() == 2) {
      cells(0, number(w[1]), std::string(40, ' '));
    } else if (verb == "attr" && w.size() >= 4) {
      attrs(number(w[1]), number(w[2]), {w.begin() + 3, w.end()});
    } else if (verb == "sent" && w.size() == 2) {
      sent(unquote(w[1]));
    } else if (verb == "visible" && w.size() == 2) {
      // "1" expects the cursor to be shown, and any other word expects it hidden.
      if (rig_.cursor_visible() != (w[1] == "1")) fail("cursor visible is not " + w[1]);
    } else {
      throw std::invalid_argument("bad statement: " + std::string(text));
    }
  }

  std::string report() const { return report_.str(); }

 private:
  void fail(const std::string& what) { report_ << what << "\n"; }

  static std::string at(int col, int row) {
    std::ostringstream text;
    text << "(" << col << "," << row << ")";
    return text.str();
  }

  void cursor(uint8_t col, uint8_t row) {
    if (rig_.cursor_col() != col || rig_.cursor_row() != row) {
      fail("cursor at " + at(rig_.cursor_col(), rig_.cursor_row()) + ", expected " + at(col, row));
    }
  }

  // Reads the whole run before comparing, so a mismatch gives one line with both texts in full,
  // not one per cell.
  void cells(uint8_t col, uint8_t row, const std::string& text) {
    std::string seen;
    for (size_t i = 0; i < text.size(); ++i) seen += static_cast<char>(rig_.ch(col + i, row));
    if (seen != text) {
      fail("text at " + at(col, row) + " is \"" + printable(seen) + "\", expected \"" +
           printable(text) + "\"");
    }
  }

  // Each item is a hex attribute with an optional decimal repeat, laid out from col onwards. "attr
  // 5 0 07*3 70" expects 07 in columns 5 to 7 of row 0 and 70 in column 8. Each wrong cell gets
  // its own line in the report.
  void attrs(uint8_t col, uint8_t row, const std::vector<std::string>& items) {
    std::vector<uint8_t> expected;
    for (const std::string& item : items) {
      size_t star = item.find('*');
      // Without a star, find() returns npos and substr() then takes the whole item.
      auto value = static_cast<uint8_t>(std::stoi(item.substr(0, star), nullptr, 16));
      int repeat = star == std::string::npos ? 1 : std::stoi(item.substr(star + 1));
      expected.insert(expected.end(), repeat, value);
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      uint8_t seen = rig_.attr(static_cast<uint8_t>(col + i), row);
      if (seen != expected[i]) {
        fail("attr at " + at(col + i, row) + " is " + hex(seen) + ", expected " + hex(expected[i]));
      }
    }
  }

  void sent(const std::string& expected) {
    // Taking the bytes also clears them, so a later "sent" sees only what COM1 sent after this
    // one.
    std::string seen = rig_.line().take_sent();
    if (seen != expected) {
      fail("sent \"" + printable(seen) + "\", expected \"" + printable(expected) + "\"");
    }
  }

  rig::Rig& rig_;
  std::ostringstream report_;
};

}  // namespace

// Copies plain characters and replaces each <NAME> by its byte: "<ESC>]" gives 0x1B 0x5D. A >
// outside a name is plain text, while a < without its > throws.
std::string bytes(std::string_view script) {
  std::string out;
  size_t i = 0;
  while (i < script.size()) {
    if (script[i] != '<') {
      out += script[i++];
      continue;
    }
    size_t end = script.find('>', i);
    if (end == std::string_view::npos) throw std::invalid_argument("unclosed <");
    out += static_cast<char>(named_byte(script.substr(i + 1, end - i - 1)));
    i = end + 1;
  }
  return out;
}

std::string check(rig::Rig& rig, std::string_view expectations) {
  Checker checker(rig);
  size_t start = 0;
  // The start may equal the length, so empty expectations or a closing separator yield one last
  // empty statement; the step past the end then stops the loop.
  while (start <= expectations.size()) {
    // The cut is made before quotes are looked at, so a semicolon inside quoted text has to be
    // written <x3B>.
    size_t end = expectations.find_first_of(";\n", start);
    if (end == std::string_view::npos) end = expectations.size();
    checker.statement(expectations.substr(start, end - start));
    start = end + 1;
  }
  return checker.report();
}

std::string cp437_glyph(uint8_t c) { return std::string(kGlyphs[c]); }

// Lays out the first 40 columns of 25 rows twice, first as glyphs and then as two hex digits per
// cell, with the row number padded to two places so that the columns line up.
std::string dump(const rig::Rig& rig) {
  std::ostringstream out;
  out << "characters\n";
  for (uint8_t row = 0; row < 25; ++row) {
    out << (row < 10 ? " " : "") << int(row) << " |";
    for (uint8_t col = 0; col < 40; ++col) out << cp437_glyph(rig.ch(col, row));
    out << "|\n";
  }
  out << "attributes (background and foreground digit per cell)\n";
  for (uint8_t row = 0; row < 25; ++row) {
    out << (row < 10 ? " " : "") << int(row) << " |";
    for (uint8_t col = 0; col < 40; ++col) out << hex(rig.attr(col, row));
    out << "|\n";
  }
  out << "cursor " << int(rig.cursor_col()) << " " << int(rig.cursor_row()) << "\n";
  return out.str();
}

std::string snapshot(const rig::Rig& rig) {
  // machine() has no const form, hence the cast; the screen is only read.
  const pc::VideoView video = const_cast<rig::Rig&>(rig).machine().video();
  // Copies characters and attributes as raw bytes over the mode's full width, so the result is for
  // comparing and not for printing. The mode and the palette are not part of it.
  std::string out(video.cells, video.cells + 25 * video.columns * 2);
  out += "cursor " + std::to_string(rig.cursor_col()) + " " + std::to_string(rig.cursor_row());
  out += rig.cursor_visible() ? " shown" : " hidden";
  return out;
}

}  // namespace screen_script
