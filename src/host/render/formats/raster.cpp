#include "host/render/formats/raster.h"

#include <algorithm>
#include <cstring>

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

// Which pixels of a glyph's line are the foreground's (0xFF) and which the
// background's (0), for each of the 256 lines and dots one or two pixels
// wide: a cell's line is then blended eight pixels at a time.
struct DotMasks {
  uint64_t one[256];
  uint64_t two[256][2];
};

const DotMasks& dot_masks() {
  static const DotMasks masks = [] {
    DotMasks made{};
    for (unsigned bits = 0; bits < 256; ++bits) {
      uint8_t pixels[16];
      for (unsigned dot = 0; dot < 8; ++dot) {
        const uint8_t on = (bits & (0x80 >> dot)) != 0 ? 0xFF : 0;
        pixels[dot * 2] = pixels[dot * 2 + 1] = on;
      }
      std::memcpy(made.two[bits], pixels, sizeof made.two[bits]);
      for (unsigned dot = 0; dot < 8; ++dot) pixels[dot] = pixels[dot * 2];
      std::memcpy(&made.one[bits], pixels, sizeof made.one[bits]);
    }
    return made;
  }();
  return masks;
}

uint64_t blend(uint64_t mask, uint64_t fg, uint64_t bg) { return (mask & fg) | (~mask & bg); }

uint8_t* put(uint8_t* pixel, uint64_t eight) {
  std::memcpy(pixel, &eight, sizeof eight);
  return pixel + sizeof eight;
}

// One cell's line of dots: eight from the glyph, and the ninth.
uint8_t* cell_line(uint8_t ch, const CellColours& colours, unsigned line, unsigned width,
                   uint8_t* pixel) {
  const bool underlined = colours.underline && line == kUnderlineLine;
  const uint8_t bits = underlined ? 0xFF : vga_glyph(ch)[line];
  const bool joins = underlined || (ch >= kFirstLineCode && ch <= kLastLineCode);
  const uint8_t ninth = joins && (bits & 1) != 0 ? colours.fg : colours.bg;
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  const uint64_t fg = colours.fg * kEveryByte;
  const uint64_t bg = colours.bg * kEveryByte;
  switch (width) {
    case 1:
      pixel = put(pixel, blend(dot_masks().one[bits], fg, bg));
      *pixel++ = ninth;
      return pixel;
    case 2:
      pixel = put(pixel, blend(dot_masks().two[bits][0], fg, bg));
      pixel = put(pixel, blend(dot_masks().two[bits][1], fg, bg));
      pixel[0] = pixel[1] = ninth;
      return pixel + 2;
    default:
      for (unsigned dot = 0; dot < 8; ++dot)
        pixel = std::fill_n(pixel, width, (bits & (0x80 >> dot)) != 0 ? colours.fg : colours.bg);
      return std::fill_n(pixel, width, ninth);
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
      for (unsigned col = 0; col < shot.columns; ++col)
        pixel = cell_line(shot.ch(row, col), colours[col], line, dot_pixels, pixel);
      for (unsigned copy = 1; copy < scale; ++copy) {
        std::copy_n(out, picture.width, out + static_cast<size_t>(copy) * picture.width);
      }
    }
  }
}

}  // namespace host
