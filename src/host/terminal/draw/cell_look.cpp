#include "host/terminal/draw/cell_look.h"

#include <array>

#include "host/terminal/cp437.h"

namespace host {
namespace {

// The terminal's eight basic colours in PC order (blue and red swap places).
constexpr int16_t kBasicForPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The xterm colour cube level nearest each of the EGA's four channel levels
// (0, 1/3, 2/3, full).
constexpr int kCubeLevel[4] = {0, 1, 3, 5};

CellLook monochrome_look(uint8_t attr) {
  CellLook look;
  const uint8_t fg = attr & 0x07;
  const uint8_t bg = (attr >> 4) & 0x07;
  look.bold = (attr & 0x08) != 0;
  look.blink = (attr & 0x80) != 0;
  if (bg == 0x07 && fg == 0) {
    look.reverse = true;
  } else if (bg == 0 && fg == 0) {
    look.hidden = true;
  } else if (fg == 1) {
    look.underline = true;
  }
  return look;
}

}  // namespace

ColourDepth colour_depth_for(int colours) {
  if (colours >= 256) return ColourDepth::indexed256;
  if (colours >= 16) return ColourDepth::basic16;
  if (colours >= 8) return ColourDepth::basic8;
  return ColourDepth::none;
}

int16_t indexed_colour(uint8_t rgbRGB) {
  const auto level = [rgbRGB](int strong_bit, int weak_bit) {
    return kCubeLevel[((rgbRGB >> strong_bit) & 1) * 2 + ((rgbRGB >> weak_bit) & 1)];
  };
  return static_cast<int16_t>(16 + 36 * level(2, 5) + 6 * level(1, 4) + level(0, 3));
}

CellLook cell_look(uint8_t attr, bool monochrome, const uint8_t (&palette)[16], ColourDepth depth) {
  if (monochrome) return monochrome_look(attr);
  const uint8_t fg = attr & 0x0F;
  const uint8_t bg = (attr >> 4) & 0x07;
  CellLook look;
  look.blink = (attr & 0x80) != 0;
  switch (depth) {
    case ColourDepth::indexed256:
      look.fg = indexed_colour(palette[fg]);
      look.bg = indexed_colour(palette[bg]);
      break;
    case ColourDepth::basic16:
      look.fg = static_cast<int16_t>(kBasicForPc[fg & 7] + (fg & 8));
      look.bg = kBasicForPc[bg];
      break;
    case ColourDepth::basic8:
      look.fg = kBasicForPc[fg & 7];
      look.bg = kBasicForPc[bg];
      look.bold = (fg & 8) != 0;
      break;
    case ColourDepth::none:
      look.bold = (fg & 8) != 0;
      look.reverse = bg != 0;
      break;
  }
  return look;
}

namespace {

struct WideOverride {
  uint8_t code;
  WideGlyph glyphs;
};
// Blocks fill both columns; half blocks fill the half of the cell they
// stand for; box drawing with a stroke to the right carries it on.
constexpr WideOverride kWideOverrides[] = {
    {0xB0, {U'░', U'░'}}, {0xB1, {U'▒', U'▒'}}, {0xB2, {U'▓', U'▓'}}, {0xDB, {U'█', U'█'}},
    {0xDC, {U'▄', U'▄'}}, {0xDF, {U'▀', U'▀'}}, {0xDD, {U'█', U' '}}, {0xDE, {U' ', U'█'}},
};
constexpr uint8_t kUnderscore = 0x5F;
constexpr uint8_t kSingleStrokeRight[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
                                          0xD0, 0xD2, 0xD3, 0xD6, 0xD7, 0xDA};
constexpr uint8_t kDoubleStrokeRight[] = {0xC6, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD,
                                          0xCE, 0xCF, 0xD1, 0xD4, 0xD5, 0xD8};

// Every code's two glyphs, made once: the display asks for each cell of the
// page every frame. The underscore's depend on its neighbour.
const std::array<WideGlyph, 256>& wide_glyphs() {
  static const std::array<WideGlyph, 256> table = [] {
    std::array<WideGlyph, 256> glyphs;
    for (unsigned code = 0; code < glyphs.size(); ++code) {
      glyphs[code] = {cp437_glyph(static_cast<uint8_t>(code)), U' '};
    }
    for (uint8_t code : kSingleStrokeRight) glyphs[code].right = U'─';
    for (uint8_t code : kDoubleStrokeRight) glyphs[code].right = U'═';
    for (const WideOverride& entry : kWideOverrides) glyphs[entry.code] = entry.glyphs;
    return glyphs;
  }();
  return table;
}

}  // namespace

WideGlyph wide_glyph(uint8_t code, uint8_t next) {
  if (code == kUnderscore) return {U'_', next == kUnderscore ? U'_' : U' '};
  return wide_glyphs()[code];
}

}  // namespace host
