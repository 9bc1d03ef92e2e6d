// How a PC text cell looks on the user's terminal: the colours and video
// attributes for a PC attribute byte, and the two glyphs that draw one cell
// of a 40-column screen over two terminal columns.
#pragma once

#include <cstdint>

namespace host {

enum class ColourDepth : uint8_t { none, basic8, basic16, indexed256 };

ColourDepth colour_depth_for(int colours);

struct CellLook {
  int16_t fg = -1;  // terminal colour numbers; -1 for the terminal's own
  int16_t bg = -1;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  bool hidden = false;  // drawn as a blank
  bool operator==(const CellLook&) const = default;
};

// `palette` holds the sixteen EGA palette registers (rgbRGB values) that the
// attribute's colours go through; `monochrome` the adapter of mode 7, whose
// attributes mean underline, bright and reverse instead of colours.
CellLook cell_look(uint8_t attr, bool monochrome, const uint8_t (&palette)[16], ColourDepth depth);

// The 256-colour terminal colour nearest an rgbRGB palette value.
int16_t indexed_colour(uint8_t rgbRGB);

// A 40-column cell drawn two terminal columns wide: the glyph and a blank,
// so that text reads as it is written, except where graphics must join
// their neighbours: blocks and the horizontal strokes of box drawing carry
// on into the second column, and an underscore followed by another (a rule
// drawn with them) joins it. `next` is the code of the cell to the right.
struct WideGlyph {
  char32_t left;
  char32_t right;
};
WideGlyph wide_glyph(uint8_t code, uint8_t next);

}  // namespace host
