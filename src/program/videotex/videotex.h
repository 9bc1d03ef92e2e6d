// The videotex decoder: the Minitel byte stream drawn into the text screen.
#pragma once

#include <cstdint>

struct PageWindowRecord {
  uint8_t right = 39;
  uint8_t bottom = 24;
  uint8_t left = 0;
  uint8_t top = 0;
  uint8_t fg = 7;
  uint8_t bg = 0;
};

struct DecoderStateRecord {
  uint8_t state = 0;
  uint8_t seq_count = 0;
  uint16_t seq1 = 0;
  uint16_t seq2 = 0;
  uint8_t skip_len = 0;
  uint8_t flash = 0;
  uint8_t last_char = 0;
  uint8_t double_height = 0;
  uint8_t double_width = 0;
  uint8_t mosaic = 0;
  uint8_t page_mode = 1;
  uint8_t inverse = 0;
  uint16_t on_row0 = 0;
  uint16_t intensity = 8;
  uint8_t saved_col = 0;
  uint8_t saved_row = 0;
  uint8_t saved_attr = 0;
  uint8_t saved_fg = 0;
  uint8_t saved_bg = 0;
  uint8_t saved_double_height = 0;
  uint8_t saved_double_width = 0;
  uint8_t saved_inverse = 0;
};

extern PageWindowRecord PageWindow;
extern DecoderStateRecord DecoderState;

void vd_feed(uint8_t byte);
void vd_clear_page();
