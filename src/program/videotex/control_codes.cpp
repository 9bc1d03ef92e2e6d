// The control codes of the normal state: cursor movement, blanking, set
// selection, home and the entries into the multi-byte sequences.
#include "program/minitel.h"
#include "program/screen/palette.h"
#include "program/screen/screen.h"
#include "program/videotex/decoder.h"

namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kHt = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kVt = 0x0B;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
constexpr uint8_t kDc1 = 0x11;
constexpr uint8_t kRep = 0x12;
constexpr uint8_t kDc4 = 0x14;
constexpr uint8_t kSyn = 0x16;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kRs = 0x1E;
constexpr uint8_t kUs = 0x1F;

// From the left edge the cursor goes on at the right edge of the row above. With no page row
// above, the status row keeps its row, page mode wraps to the bottom and scroll mode moves the
// page down a line.
void cursor_left() {
  uint8_t col = TextCursor.col;
  uint8_t row = TextCursor.row;
  if (col > PageWindow.left) {
    col = static_cast<uint8_t>(col - 1);
  } else {
    col = PageWindow.right;
    if (row > vd_first_page_row()) {
      row = static_cast<uint8_t>(row - 1);
    } else if (DecoderState.on_row0 == 1) {
      // The right end of the status row.
    } else if (DecoderState.page_mode) {
      row = PageWindow.bottom;
    } else {
      vd_scroll_page_down();
      row = vd_first_page_row();
    }
  }
  scr_set_cursor(col, row);
}

void cursor_right() {
  uint8_t col = static_cast<uint8_t>(TextCursor.col + 1);
  uint8_t row = TextCursor.row;
  // Tested before the wrap, so that the status row holds the cursor in its last column instead of
  // running on into the page.
  if (DecoderState.on_row0 == 1 && col > PageWindow.right) {
    col = PageWindow.right;
  } else if (col > PageWindow.right) {
    col = PageWindow.left;
    row = static_cast<uint8_t>(row + 1);
    if (row > PageWindow.bottom) {
      if (DecoderState.page_mode) {
        // The status row itself, though no excursion starts.
        row = PageWindow.top;
      } else {
        vd_scroll_page_up(1);
        row = PageWindow.bottom;
      }
    }
  }
  scr_set_cursor(col, row);
}

// Ends a row-0 excursion: the page's cursor and attributes come back exactly
// as the US that started it saved them; the set stays as selected.
void return_from_row0() {
  DecoderState.double_height = DecoderState.saved_double_height;
  DecoderState.double_width = DecoderState.saved_double_width;
  PageWindow.bg = DecoderState.saved_bg;
  PageWindow.fg = DecoderState.saved_fg;
  DecoderState.inverse = DecoderState.saved_inverse;
  TextCursor.attr = DecoderState.saved_attr;
  // Blink is bit 7 of the saved attribute, so the flag is derived from it: 0x87 gives 1, 0x07
  // gives 0.
  DecoderState.flash = static_cast<uint8_t>(DecoderState.saved_attr >> 7);
  scr_set_cursor(DecoderState.saved_col, DecoderState.saved_row);
  DecoderState.on_row0 = 0;
}

// On the status row LF is the way back to the page, not a move down. Elsewhere, with the bottom at
// row 24, LF on row 24 computes 25: page mode then goes to the left of the first page row, while
// scroll mode scrolls one line and keeps the column on row 24.
void line_feed() {
  if (DecoderState.on_row0 == 1) {
    return_from_row0();
    return;
  }
  uint8_t col = TextCursor.col;
  uint8_t row = static_cast<uint8_t>(TextCursor.row + 1);
  if (row > PageWindow.bottom) {
    if (DecoderState.page_mode) {
      col = PageWindow.left;
      row = vd_first_page_row();
    } else {
      vd_scroll_page_up(1);
      row = PageWindow.bottom;
    }
  }
  scr_set_cursor(col, row);
}

// The column is kept in every case, also when page mode wraps from the first page row to the
// bottom.
void cursor_up() {
  if (DecoderState.on_row0 == 1) return;
  uint8_t row = TextCursor.row;
  if (row > vd_first_page_row()) {
    row = static_cast<uint8_t>(row - 1);
  } else if (DecoderState.page_mode) {
    row = PageWindow.bottom;
  } else {
    vd_scroll_page_down();
    row = vd_first_page_row();
  }
  scr_set_cursor(TextCursor.col, row);
}

// Choosing either set also ends double size and inverse. The colours stay, but are set again once
// inverse is cleared.
void select_set(uint8_t mosaic) {
  DecoderState.mosaic = mosaic;
  DecoderState.double_height = 0;
  DecoderState.double_width = 0;
  DecoderState.inverse = 0;
  vd_set_colours(PageWindow.fg, PageWindow.bg);
}

void blank_row_from(uint8_t col, uint8_t row) {
  // The counter is wider than a column so that the loop ends even with a right edge of 255, where
  // an 8-bit counter would wrap to 0. A start column past the right edge blanks nothing.
  for (uint16_t c = col; c <= PageWindow.right; ++c) {
    scr_put_string(static_cast<uint8_t>(c), row, " ", TextCursor.attr);
  }
}

// The cursor stays; with double height the upper half of the line goes too.
void cancel_to_end_of_row() {
  blank_row_from(TextCursor.col, TextCursor.row);
  // On the first page row the line above is the status row, which must not be blanked.
  if (DecoderState.double_height == 1 && TextCursor.row > vd_first_page_row()) {
    blank_row_from(TextCursor.col, static_cast<uint8_t>(TextCursor.row - 1));
  }
}

void home_and_reset() {
  vd_home_and_reset();
  vd_set_colours(PageWindow.fg, PageWindow.bg);
}

}  // namespace

// Starting at the first page row keeps the status row still. The count is how far the row ran past
// the bottom: double height wrapping from row 24 to 26, with the bottom at 24, passes 2.
void vd_scroll_page_up(uint8_t lines) {
  scr_scroll_up(lines, PageWindow.left, vd_first_page_row(), PageWindow.right, PageWindow.bottom);
}

void vd_scroll_page_down() {
  scr_scroll_down(1, PageWindow.left, vd_first_page_row(), PageWindow.right, PageWindow.bottom);
}

// DLE, SEP, NAK, ETB, SUB, FS and GS do nothing.
void vd_control(uint8_t code) {
  switch (code) {
    case kBel:
      bell(1);
      break;
    case kBs:
      cursor_left();
      break;
    case kHt:
      cursor_right();
      break;
    case kLf:
      line_feed();
      break;
    case kVt:
      cursor_up();
      break;
    case kFf:
      vd_clear_page();
      break;
    case kCr:
      // The row is kept, so a CR on the status row does not end the excursion; LF does.
      scr_set_cursor(PageWindow.left, TextCursor.row);
      break;
    case kSo:
      select_set(1);
      break;
    case kSi:
      select_set(0);
      break;
    case kDc1:
      scr_cursor_visible(1);
      break;
    case kRep:
      // The next byte is the count, offset by 0x40: 0x43 shows the last character three more
      // times.
      vd_enter_sequence(kStateRep);
      break;
    case kDc4:
      scr_cursor_visible(0);
      break;
    case kSyn:
    case minitel::kSs2:
      vd_enter_sequence(kStateSs2);
      break;
    case kCan:
      cancel_to_end_of_row();
      break;
    case kEsc:
      vd_enter_sequence(kStateEsc);
      break;
    case kRs:
      home_and_reset();
      break;
    case kUs:
      vd_enter_sequence(kStateUs);
      break;
    default:
      break;
  }
}
