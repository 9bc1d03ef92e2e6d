/*
 * Serves glyph rows by code page 437 code from a table ordered by Unicode character. The first
 * call translates all 256 codes and keeps the result, so later calls only index an array.
 */
#include "host/render/formats/vga_font.h"

#include <algorithm>

#include "host/terminal/cp437.h"

namespace host {
namespace {

const FontGlyph* find_glyph(char32_t ch) {
  const FontGlyph* end = kFontGlyphs + kFontGlyphCount;
  // lower_bound() gives the first entry not below `ch`, which may be a different character, hence
  // the equality check.
  const FontGlyph* found = std::lower_bound(
      kFontGlyphs, end, ch, [](const FontGlyph& g, char32_t c) { return g.ch < c; });
  return found != end && found->ch == ch ? found : nullptr;
}

struct CodePageFont {
  std::array<GlyphRows, 256> rows{};
  std::array<bool, 256> present{};
};

const CodePageFont& code_page_font() {
  static const CodePageFont font = [] {
    CodePageFont built;
    for (unsigned code = 0; code < 256; ++code) {
      const FontGlyph* glyph = find_glyph(cp437_glyph(static_cast<uint8_t>(code)));
      // The rows stay zero, and `present` tells this from a glyph that is itself blank.
      if (glyph == nullptr) continue;
      std::copy(std::begin(glyph->rows), std::end(glyph->rows), built.rows[code].begin());
      built.present[code] = true;
    }
    return built;
  }();
  return font;
}

}  // namespace

const GlyphRows& vga_glyph(uint8_t code) { return code_page_font().rows[code]; }

bool vga_font_has(uint8_t code) { return code_page_font().present[code]; }

}  // namespace host
