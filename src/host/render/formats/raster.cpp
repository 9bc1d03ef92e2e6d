#include "host/render/formats/raster.h"

#include <algorithm>

#include "host/render/formats/vga_font.h"

namespace host {
namespace {

constexpr unsigned kDotsPerCell = 9;
constexpr unsigned kLinesPerCell = 16;
constexpr unsigned kRasterWidth = 720;
// The VGA repeats the eighth dot into the ninth for the line-drawing codes,
// so that their lines join.
constexpr uint8_t kFirstLineCode = 0xC0;
constexpr uint8_t kLastLineCode = 0xDF;
constexpr unsigned kUnderlineLine = 15;

// One cell's dots on one line of the glyph, 9 of them.
void cell_line(uint8_t ch, const CellColours& colours, unsigned line,
               uint8_t (&dots)[kDotsPerCell]) {
  const uint8_t bits = colours.underline && line == kUnderlineLine ? 0xFF : vga_glyph(ch)[line];
  for (unsigned dot = 0; dot < 8; ++dot)
    dots[dot] = (bits & (0x80 >> dot)) != 0 ? colours.fg : colours.bg;
  const bool joins = ch >= kFirstLineCode && ch <= kLastLineCode;
  dots[8] = joins || (colours.underline && line == kUnderlineLine) ? dots[7] : colours.bg;
}

// A line of dots `width` pixels each: the common widths as plain stores.
uint8_t* put_dots(const uint8_t (&dots)[kDotsPerCell], unsigned width, uint8_t* pixel) {
  switch (width) {
    case 1:
      for (uint8_t dot : dots) *pixel++ = dot;
      return pixel;
    case 2:
      for (uint8_t dot : dots) {
        pixel[0] = dot;
        pixel[1] = dot;
        pixel += 2;
      }
      return pixel;
    default:
      for (uint8_t dot : dots) pixel = std::fill_n(pixel, width, dot);
      return pixel;
  }
}

}  // namespace

void rasterize(const ScreenShot& shot, unsigned scale, Picture& picture) {
  scale = std::max(scale, 1u);
  const unsigned dot_width = kRasterWidth / (shot.columns * kDotsPerCell);
  picture.width = kRasterWidth * scale;
  picture.height = shot.rows * kLinesPerCell * scale;
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  const unsigned dot_pixels = dot_width * scale;
  for (unsigned row = 0; row < shot.rows; ++row) {
    CellColours colours[kMaxColumns];
    for (unsigned col = 0; col < shot.columns; ++col)
      colours[col] = cell_colours(shot, shot.attr(row, col));
    for (unsigned line = 0; line < kLinesPerCell; ++line) {
      uint8_t* out =
          &picture
               .pixels[static_cast<size_t>((row * kLinesPerCell + line) * scale) * picture.width];
      uint8_t* pixel = out;
      for (unsigned col = 0; col < shot.columns; ++col) {
        uint8_t dots[kDotsPerCell];
        cell_line(shot.ch(row, col), colours[col], line, dots);
        pixel = put_dots(dots, dot_pixels, pixel);
      }
      for (unsigned copy = 1; copy < scale; ++copy) {
        std::copy_n(out, picture.width, out + static_cast<size_t>(copy) * picture.width);
      }
    }
  }
}

}  // namespace host
