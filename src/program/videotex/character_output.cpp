// Displayable characters: the semi-graphic set, the substitutions, double
// height and width, wrapping and scrolling at the page's edges, and REP.
#include "program/screen/screen.h"
#include "program/videotex/decoder.h"

namespace {

constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kHorizontalLine = 0xC4;
constexpr uint8_t kVerticalLine = 0xB3;

constexpr uint8_t kMosaicBase = 0x20;
constexpr uint8_t kMosaicFold = 0x40;
constexpr uint8_t kRepCountBase = 0x40;

// Codes never shown as their own glyph.
struct Substitution {
  uint8_t in;
  uint8_t shown;
};
constexpr Substitution kSubstitutions[] = {
    {0x60, kHorizontalLine}, {0x7B, kVerticalLine},   {0x7C, kVerticalLine},
    {0x7D, kVerticalLine},   {0x7E, kHorizontalLine}, {0x7F, kFullBlock},
};

// The pairs above spread over all 256 codes at compile time, so a character
// costs one lookup.
struct ShownCodes {
  uint8_t of[256];
};
constexpr ShownCodes make_shown_codes() {
  ShownCodes shown{};
  for (uint16_t c = 0; c < 256; ++c) shown.of[c] = static_cast<uint8_t>(c);
  for (const Substitution& s : kSubstitutions) shown.of[s.in] = s.shown;
  return shown;
}
constexpr ShownCodes kShownCodes = make_shown_codes();

uint8_t substitute(uint8_t c) { return kShownCodes.of[c]; }

// The blank half of a double-size character.
void put_blank(uint8_t col, uint8_t row) { scr_put_string(col, row, " ", TextCursor.attr); }

}  // namespace

// Indexed by the 2 x 3 block pattern: bit 0 top-left, 1 top-right, 2
// middle-left, 3 middle-right, 4 bottom-left, 5 bottom-right. Each pattern is
// drawn by the nearest of space (0x20), full block (0xDB), lower, left, right
// and upper half blocks (0xDC to 0xDF) and small square (0xFE).
constinit const uint8_t mosaic_table[64] = {
    0x20, 0xDF, 0xDF, 0xDF, 0xFE, 0xDD, 0xDF, 0xDF,  // 0-7
    0xDE, 0xDF, 0xDE, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF,  // 8-15
    0xDC, 0xDD, 0xFE, 0xDF, 0xDD, 0xDD, 0xDD, 0xDB,  // 16-23
    0xDC, 0xDB, 0xDE, 0xDB, 0xDC, 0xDB, 0xDB, 0xDB,  // 24-31
    0xDC, 0xFE, 0xDE, 0xDF, 0xDC, 0xDD, 0xDB, 0xDB,  // 32-39
    0xDE, 0xDE, 0xDE, 0xDB, 0xDC, 0xDB, 0xDB, 0xDB,  // 40-47
    0xDC, 0xDC, 0xDC, 0xDC, 0xDC, 0xDB, 0xDB, 0xDB,  // 48-55
    0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB,  // 56-63
};

// 0x20-0x3F and both 0x40-0x5F and 0x60-0x7F share the 64 patterns; 0x05 and
// 0x06 index the table as they are.
void vd_show_byte(uint8_t byte) {
  if (DecoderState.mosaic == 0) {
    vd_put_char(byte);
    return;
  }
  uint8_t index = byte;
  if (index >= kMosaicBase) index = static_cast<uint8_t>(index - kMosaicBase);
  if (index >= kMosaicFold) index = static_cast<uint8_t>(index - kMosaicBase);
  // Only 0x05 to 0x7F reach the decoder; the mask keeps any other byte inside
  // the table too.
  vd_put_char(mosaic_table[index & 0x3F]);
}

namespace {

// After a double-size character or at the window's edges; the cursor is
// where the character was put. Column and row arithmetic is 8-bit
// throughout, also for a cursor a US has put outside the window.
[[gnu::noinline]] void advance_past_char(uint8_t col, uint8_t row) {
  bool upper_half = DecoderState.double_height && row > vd_first_page_row();
  if (upper_half) put_blank(col, static_cast<uint8_t>(row - 1));
  if (DecoderState.double_width && col < PageWindow.right) {
    uint8_t right_half = static_cast<uint8_t>(col + 1);
    put_blank(right_half, row);
    if (upper_half) put_blank(right_half, static_cast<uint8_t>(row - 1));
    col = right_half;
  }
  col = static_cast<uint8_t>(col + 1);

  if (DecoderState.on_row0 && col > PageWindow.right) {
    // The status row does not wrap: the last cell takes every further character.
    scr_set_cursor(PageWindow.right, row);
    return;
  }
  if (col > PageWindow.right) {
    col = PageWindow.left;
    row = static_cast<uint8_t>(row + (DecoderState.double_height ? 2 : 1));
  }
  if (row > PageWindow.bottom) {
    if (DecoderState.page_mode == 0) {
      vd_scroll_page_up(static_cast<uint8_t>(row - PageWindow.bottom));
      row = PageWindow.bottom;
    } else {
      // Back to the top of the page, overwriting it.
      col = PageWindow.left;
      row = static_cast<uint8_t>(row - PageWindow.bottom + PageWindow.top);
    }
  }
  scr_set_cursor(col, row);
}

}  // namespace

// The character stays in the cursor's cell; double height blanks the cell
// above, double width the cell to the right. Most characters are of normal
// size with room after them on the row: the cursor just moves on.
void vd_put_char(uint8_t c) {
  c = substitute(c);
  DecoderState.last_char = c;
  const uint8_t col = TextCursor.col;
  const uint8_t row = TextCursor.row;
  scr_put_cell(col, row, c, TextCursor.attr);
  if (DecoderState.double_height == 0 && DecoderState.double_width == 0 && col < PageWindow.right &&
      row <= PageWindow.bottom) {
    scr_set_cursor(static_cast<uint8_t>(col + 1), row);
    return;
  }
  advance_past_char(col, row);
}

// The count byte, whatever it is, ends the sequence; up to 0x40 repeats nothing.
void vd_repeat(uint8_t byte) {
  int16_t count = static_cast<int16_t>(byte - kRepCountBase);
  DecoderState.seq1 = static_cast<uint16_t>(count);
  DecoderState.seq_count = 0;
  DecoderState.state = kStateNormal;
  for (int16_t shown = 0; shown < count; ++shown) vd_put_char(DecoderState.last_char);
}
