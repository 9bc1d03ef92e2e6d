// What a viewer's page is sent of the PC screen: the font once, then the
// colours of every attribute when the mode or palette changes, then only
// the cells that changed since what it was last sent, with the cursor. Each
// is one binary WebSocket message whose first byte says what it is:
//   'H' role, glyphs, texts   hello: 1 for a control view, 0 for a watch
//                             view; 256 glyphs of 16 rows (bit 7 leftmost
//                             dot); 256 characters of the codes as text
//                             (UTF-16, big-endian)
//   'L' columns, looks        40 or 80; for each attribute 0-255 the
//                             foreground and background as R G B, then
//                             flags (1 blinks, 2 underlined)
//   'S' cursor, shape, ops    the cursor's cell (row * columns + column,
//                             two bytes, FFFF when hidden), the first and
//                             last of its 16 lines (a nibble each); then,
//                             from cell 0:
//                               0nnnnnnn A c...   n+1 cells of attribute A
//                               10nnnnnn          skip n+1 cells
//                               11nnnnnn n        skip n+1 cells (14 bits)
//   'N' text                  the host's notice (UTF-8), empty when none
#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace host {

// The message a page gets first.
std::vector<uint8_t> hello_message(bool control);

class ScreenStream {
 public:
  // Whether the page has been sent `view` as it is.
  bool up_to_date(const pc::VideoView& view) const {
    return started_ && view.changes == sent_changes_;
  }
  // Appends to `messages` what brings the page to `view`: the looks when
  // they changed, and the cells that changed with the cursor.
  void update(const pc::VideoView& view, std::vector<std::vector<uint8_t>>& messages);

 private:
  void send_looks(const pc::VideoView& view, std::vector<std::vector<uint8_t>>& messages);
  void send_cells(const pc::VideoView& view, std::vector<uint8_t>& message);

  bool started_ = false;
  uint64_t sent_changes_ = 0;
  uint8_t mode_ = 0;
  uint8_t columns_ = 0;
  uint8_t palette_[16] = {};
  std::vector<uint8_t> cells_;  // what the page shows, character/attribute pairs
  bool all_cells_due_ = true;   // the page has no cells yet (or new looks cleared them)
};

// The cursor's lines in a cell of 16 lines, as the VGA's BIOS maps the
// shape the program set (lines of an 8-line cell, as on a CGA); first >
// last when no line shows.
struct CursorLines {
  uint8_t first;
  uint8_t last;
};
CursorLines cursor_lines(uint8_t start_line, uint8_t end_line);

}  // namespace host
