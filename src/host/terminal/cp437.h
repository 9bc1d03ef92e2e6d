// Code page 437 and Unicode: the glyphs the PC shows for each byte, and the
// way back for characters typed on the user's terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The glyph the PC shows for a character cell, control range included
// (0x01 is ☺, 0x7F is ⌂); 0x00 and 0xFF show blank.
char32_t cp437_glyph(uint8_t code);

// The code page 437 character a typed character stands for. Only printable
// characters (0x20 to 0x7E and 0x80 to 0xFF) come back: a typed ☺ is not a
// control code.
std::optional<uint8_t> cp437_from_unicode(char32_t ch);

// The glyph as the current locale (LC_CTYPE) can show it: itself, or its
// nearest ASCII stand-in (é as e, ■ as #, a box line as - | or +).
char32_t glyph_for_locale(char32_t glyph);

// Program text in the encoding of the current locale (LC_CTYPE): newline, tab
// and carriage return pass through, every other byte becomes its glyph;
// a glyph the locale cannot show becomes its ASCII stand-in.
std::string cp437_to_locale_text(std::string_view cp437_text);

}  // namespace host
