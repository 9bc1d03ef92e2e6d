// The PC text screen as a grid of character/attribute cells.
#pragma once

#include <cstdint>

struct TextCursorRecord {
  uint8_t col = 0;
  uint8_t row = 0;
  uint8_t attr = 7;
  uint8_t max_col = 39;
};

struct ScreenInfoRecord {
  uint8_t start_mode = 0;
  uint8_t mono = 0;
  uint8_t colour = 0;
  uint16_t video_segment = 0;  // where the grid is: B800h, or B000h on a monochrome adapter
  uint8_t saved[4000] = {};
};

extern TextCursorRecord TextCursor;
extern ScreenInfoRecord ScreenInfo;

void scr_detect_mode();
void scr_set_mode(uint8_t mode);
void scr_set_cursor(uint8_t col, uint8_t row);
void scr_scroll_up(uint8_t lines, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void scr_scroll_down(uint8_t lines, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void scr_cursor_visible(int16_t visible);
void scr_put_string(uint8_t col, uint8_t row, const char* text, uint8_t attr);
uint8_t scr_get_char(uint8_t col, uint8_t row);
uint8_t scr_get_attr(uint8_t col, uint8_t row);
void scr_set_attr(uint8_t col, uint8_t row, uint8_t attr);
// The decoder's direct cell write: character and attribute, no monochrome rule.
void scr_put_cell(uint8_t col, uint8_t row, uint8_t ch, uint8_t attr);
void scr_save();
void scr_restore();
