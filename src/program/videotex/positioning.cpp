// US positioning with its attribute reset, the row-0 excursion, and the
// clearing of the page.
#include "program/screen/palette.h"
#include "program/screen/screen.h"
#include "program/videotex/decoder.h"

namespace {

constexpr uint8_t kDecimalFirst = 0x30;  // row bytes "0" to "2": two decimal digits
constexpr uint8_t kDecimalLast = 0x32;
constexpr uint8_t kRowBase = 0x40;
constexpr uint8_t kColumnBase = 0x41;
constexpr uint8_t kWhiteText = 0x07;
constexpr uint8_t kBackgroundBits = 0x70;

constexpr char kBlankRow[41] = "                                        ";

// Only the first US of an excursion saves: the later ones keep the page's state.
void save_page_state() {
  DecoderState.saved_col = TextCursor.col;
  DecoderState.saved_row = TextCursor.row;
  DecoderState.saved_double_height = DecoderState.double_height;
  DecoderState.saved_double_width = DecoderState.double_width;
  DecoderState.saved_attr = TextCursor.attr;
  DecoderState.saved_bg = PageWindow.bg;
  DecoderState.saved_fg = PageWindow.fg;
  DecoderState.saved_inverse = DecoderState.inverse;
}

// White text on the background of the cell to the left, black at the edge.
// The cell read goes through the grid addressing, so it is safe wherever the
// position bytes put the cursor.
void take_background_from_left(uint8_t col, uint8_t row) {
  uint8_t intensity = static_cast<uint8_t>(DecoderState.intensity);
  if (col == PageWindow.left) {
    TextCursor.attr = static_cast<uint8_t>(kWhiteText | intensity);
    PageWindow.bg = kMinitelBlack;
    return;
  }
  uint8_t left_attr = scr_get_attr(static_cast<uint8_t>(col - 1), row);
  TextCursor.attr = static_cast<uint8_t>((left_attr & kBackgroundBits) | kWhiteText | intensity);
  PageWindow.bg = pc_colour_table[(left_attr >> 4) & 7];
}

}  // namespace

// No range test: the 8-bit sums may put the cursor anywhere (see decoder.h).
void vd_us_byte(uint8_t byte) {
  if (DecoderState.seq_count == 0) {
    DecoderState.seq1 = byte;
    DecoderState.seq_count = 1;
    return;
  }
  DecoderState.seq2 = byte;
  DecoderState.seq_count = 0;
  DecoderState.state = kStateNormal;
  if (DecoderState.on_row0 == 0) save_page_state();

  uint8_t first = static_cast<uint8_t>(DecoderState.seq1);
  uint8_t col;
  uint8_t row;
  if (first >= kDecimalFirst && first <= kDecimalLast) {
    row = static_cast<uint8_t>(PageWindow.top + 10 * (first - kDecimalFirst) +
                               (byte - kDecimalFirst));
    col = PageWindow.left;
  } else {
    row = static_cast<uint8_t>(PageWindow.top + (first - kRowBase));
    col = static_cast<uint8_t>(PageWindow.left + (byte - kColumnBase));
  }
  scr_set_cursor(col, row);
  DecoderState.on_row0 = row == PageWindow.top ? 1 : 0;
  PageWindow.fg = kMinitelWhite;
  take_background_from_left(col, row);
  DecoderState.mosaic = 0;
  DecoderState.inverse = 0;
  DecoderState.double_height = 0;
  DecoderState.double_width = 0;
  DecoderState.flash = 0;
}

void vd_home_and_reset() {
  scr_set_cursor(PageWindow.left, vd_first_page_row());
  TextCursor.attr = static_cast<uint8_t>(kGreyOnBlack + DecoderState.intensity);
  PageWindow.fg = kMinitelWhite;
  PageWindow.bg = kMinitelBlack;
  DecoderState.double_height = 0;
  DecoderState.double_width = 0;
  DecoderState.mosaic = 0;
  DecoderState.inverse = 0;
  DecoderState.flash = 0;
  DecoderState.on_row0 = 0;
}

// The status row stays as it is, connection mark included.
void vd_clear_page() {
  for (uint16_t r = vd_first_page_row(); r <= PageWindow.bottom; ++r) {
    scr_put_string(PageWindow.left, static_cast<uint8_t>(r), kBlankRow, kGreyOnBlack);
  }
  vd_home_and_reset();
  pal_fix_yellow();
}
