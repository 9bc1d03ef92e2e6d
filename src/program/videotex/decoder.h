// The decoder's handlers, one per state and concern, and its constant tables.
//
// Positions outside the window. A US may put the cursor anywhere the two
// position bytes say (TextCursor is 8-bit, so any column and row 0 to 255).
// The decoder does not clamp it: every rule goes on with the same 8-bit
// arithmetic, and every cell it writes or reads goes through the screen's grid
// addressing (scr_put_cell, scr_put_string, scr_get_attr), which lands a
// column past the end of a row in a later row, drops every write beyond the
// last row and reads a blank there. Scrolls always act on the page window
// itself; only their line count can be large, and a count of at least the
// page's height blanks the page. So no byte of the stream can write outside
// the grid, whatever it is.
#pragma once

#include <cstdint>

#include "program/videotex/videotex.h"

// The values of DecoderState.state.
enum DecoderStateNumber : uint8_t {
  kStateNormal = 0,
  kStateUs = 1,
  kStateSs2 = 2,
  kStateEsc = 3,
  kStateRep = 4,
  kStatePro2 = 5,
  kStateSkip = 6,
  kStatePro1 = 7,
  kStateDesignation = 8,  // a character-set designation, up to its final byte
};

// Minitel colour numbers used by the resets, and the attribute of a blank page.
constexpr uint8_t kMinitelWhite = 7;
constexpr uint8_t kMinitelBlack = 0;
constexpr uint8_t kGreyOnBlack = 0x07;

// The first row of the page proper, below the status row.
inline uint8_t vd_first_page_row() { return static_cast<uint8_t>(PageWindow.top + 1); }

// Cursor home and the display attributes reset, shared by RS and the page
// clear; ends a row-0 excursion without restoring anything.
void vd_home_and_reset();

// Dispatch and control codes.
void vd_control(uint8_t code);
void vd_skip_byte();
void vd_enter_sequence(DecoderStateNumber state);
// One line of the page up (down), the status row kept still.
void vd_scroll_page_up(uint8_t lines);
void vd_scroll_page_down();

// Character output.
extern const uint8_t mosaic_table[64];
void vd_show_byte(uint8_t byte);
void vd_put_char(uint8_t c);
void vd_repeat(uint8_t byte);

// Accents and special characters.
extern const char ss2_special_codes[17];
extern const uint8_t ss2_special_chars[16];
void vd_ss2_byte(uint8_t byte);
void vd_special_char(uint8_t code);

// Escape sequences and attributes.
extern const uint8_t fg_colour_table[8];
extern const uint8_t bg_colour_table[8];
extern const uint8_t pc_colour_table[8];
void vd_esc_byte(uint8_t byte);
void vd_designation_byte(uint8_t byte);
void vd_set_colours(uint8_t fg, uint8_t bg);

// Positioning.
void vd_us_byte(uint8_t byte);

// Protocol queries.
void vd_pro2_byte(uint8_t byte);
void vd_pro1_byte(uint8_t byte);
