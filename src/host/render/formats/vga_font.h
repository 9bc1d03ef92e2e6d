// The VGA's 8x16 code page 437 font, built into the program from a Debian
// console font (see tools/psf_glyph_table.py), so rendering needs no font
// file at run time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

// One glyph of the font and the Unicode character it draws; the table is
// sorted by character.
struct FontGlyph {
  char32_t ch;
  uint8_t rows[16];  // top row first; bit 7 is the leftmost dot
};
extern const FontGlyph kFontGlyphs[];
extern const size_t kFontGlyphCount;

using GlyphRows = std::array<uint8_t, 16>;

// The rows of the glyph the PC shows for a code page 437 code, found through
// the font's Unicode table; blank for a character the font does not have.
const GlyphRows& vga_glyph(uint8_t code);

// Whether the font has a glyph of its own for the code (tests use it).
bool vga_font_has(uint8_t code);

}  // namespace host
