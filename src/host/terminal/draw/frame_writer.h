// What the user's terminal shows, cell by cell, and the bytes that make it
// show what is wanted next: only the cells that changed, reached by the
// shortest move, in colours and video attributes changed only where they
// differ, the whole frame one string for one write.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/terminal/draw/cell_look.h"
#include "host/terminal/draw/terminal_strings.h"

namespace host {

// One column of the terminal: a glyph (shown in the locale's encoding, or
// as its ASCII stand-in) and its look.
struct TerminalCell {
  char32_t glyph = U' ';
  CellLook look;  // by default the terminal's plain video
  bool operator==(const TerminalCell&) const = default;
};

class FrameWriter {
 public:
  // `strings` must have been loaded; they stay the writer's.
  explicit FrameWriter(TerminalStrings strings = {}) : strings_(std::move(strings)) {}

  // A terminal of this size, whose contents are unknown: the next frame
  // clears it first.
  void start(int rows, int columns);
  // Everything blank in plain video, the terminal cleared by the next frame.
  void clear();

  // The cell wanted at (row, col) from the next frame on; cells outside the
  // terminal are left out. Cheap when the cell is what was put there before,
  // so a caller may put every cell every frame: inline, and compared field
  // by field with no cell built on the way.
  void put(int row, int col, char32_t glyph, const CellLook& look) {
    if (row < 0 || row >= rows_ || col < 0 || col >= columns_) return;
    TerminalCell& wanted = wanted_[static_cast<size_t>(row) * columns_ + col];
    if (wanted.glyph == glyph && wanted.look == look) return;
    wanted.glyph = glyph;
    wanted.look = look;
    mark_dirty(row, col);
  }
  void put(int row, int col, const TerminalCell& cell) { put(row, col, cell.glyph, cell.look); }
  // Where the cursor shows after the frame; a row of -1 hides it.
  void place_cursor(int row, int col);

  // The bytes that bring the terminal to what was put, with `trailer`
  // (a title, say) at the end. From then on the terminal is taken to show it.
  std::string frame(const std::string& trailer = {});
  // Plain video and the cursor shown: what a program that takes the terminal
  // back after this one expects.
  std::string farewell() const;

 private:
  void mark_dirty(int row, int col);
  void move_to(int row, int col);
  void set_look(const CellLook& look);
  void write_run(int row, int col, int count);
  const std::string& encoded(char32_t glyph);
  TerminalCell& shown_at(int row, int col) {
    return shown_[static_cast<size_t>(row) * columns_ + col];
  }

  TerminalStrings strings_;
  int rows_ = 0;
  int columns_ = 0;
  std::vector<TerminalCell> wanted_, shown_;
  // Per row: the columns whose wanted cell changed since the last frame.
  std::vector<std::pair<int, int>> dirty_;
  bool clear_due_ = true;
  std::unordered_map<char32_t, std::string> glyph_bytes_;

  // The terminal's state as the bytes so far leave it; a row or column of -1
  // is not known (after the last column, or before the first frame).
  std::string out_;
  int row_ = -1;
  int col_ = -1;
  CellLook look_;
  bool look_known_ = false;
  int cursor_row_ = -1;
  int cursor_col_ = 0;
  bool cursor_shown_ = true;
  bool cursor_state_known_ = false;
};

}  // namespace host
