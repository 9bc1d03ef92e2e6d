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

// The decoder's own tables, for whatever explains a stream in its terms.
//
// The codes the normal state carries out as control codes; it shows the others.
inline bool vd_is_control_code(uint8_t byte) { return byte >= 0x07 && byte <= 0x1F; }
// The code page 437 character an accent (the byte after SS2) and a letter
// make, or 0 when they make none.
uint8_t vd_accented_letter(uint8_t accent, uint8_t letter);
// The character shown for the code after SS2 that is no accent, or 0.
uint8_t vd_special_shown(uint8_t code);
// The answer to the PRO1 query `query` in `*bytes`, and its length; 0 when
// the query has none.
uint8_t vd_pro1_answer(uint8_t query, const uint8_t** bytes);
// What a byte does inside a character-set designation: it goes on with it
// (an intermediate byte), ends it (its final byte), or breaks it off and is
// then handled as if no sequence were open.
enum class DesignationRole : uint8_t { goes_on, ends, breaks_off };
DesignationRole vd_designation_role(uint8_t byte);
