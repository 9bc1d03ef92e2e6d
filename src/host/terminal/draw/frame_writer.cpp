/*
 * Turns the difference between two grids of cells into one string of bytes: the wanted grid that
 * put() fills, and the shown grid that records what the bytes so far leave on the terminal. put()
 * widens a dirty span for the row, and frame() compares the cells inside those spans. For a cell
 * that differs it calls move_to(), set_look() and write_run(), which append to the same string and
 * keep the tracked position and look in step with it. start() must come first, as it sizes the
 * grids. Each string must reach the terminal whole, because the next frame is worked out from the
 * state it leaves.
 */
#include "host/terminal/draw/frame_writer.h"

#include <algorithm>
#include <climits>
#include <cwchar>

#include "host/terminal/cp437.h"

namespace host {
namespace {

// Stands in the shown grid for a cell whose contents are not known, so that
// it differs from anything put there.
constexpr TerminalCell kUnknownCell{U'\uFFFF', {.fg = INT16_MIN}};

// A repeat asks for some five bytes: shorter runs are cheaper written out.
constexpr int kShortestRepeat = 6;

// These would act on the terminal or take no column, which would put the tracked position out of
// step; encoded() writes a question mark for them.
bool is_control(char32_t glyph) {
  return glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0) || glyph == U'\uFFFF';
}

}  // namespace

// Position, look and cursor state are all forgotten here, so the next frame sends each of them in
// full instead of relying on what it tracked before.
void FrameWriter::start(int rows, int columns) {
  rows_ = std::max(rows, 0);
  columns_ = std::max(columns, 0);
  row_ = col_ = -1;
  look_known_ = false;
  cursor_state_known_ = false;
  clear();
}

void FrameWriter::clear() {
  wanted_.assign(static_cast<size_t>(rows_) * columns_, TerminalCell{});
  // Where the terminal has no clear string, these unknown cells differ from the blank wanted ones,
  // so the next frame writes the blanks out; the full dirty spans below make it look at every
  // column.
  shown_.assign(wanted_.size(), kUnknownCell);
  dirty_.assign(static_cast<size_t>(rows_), {0, columns_});
  clear_due_ = true;
}

void FrameWriter::mark_dirty(int row, int col) {
  auto& [from, to] = dirty_[static_cast<size_t>(row)];
  // An empty span, as frame() leaves it, starts afresh. Otherwise it stretches: columns 5 and then
  // 9 give 5 up to 10, and frame() skips the unchanged cells between.
  if (from >= to) {
    from = col;
    to = col + 1;
  } else {
    from = std::min(from, col);
    to = std::max(to, col + 1);
  }
}

void FrameWriter::place_cursor(int row, int col) {
  const bool inside = row >= 0 && row < rows_ && col >= 0 && col < columns_;
  cursor_row_ = inside ? row : -1;
  cursor_col_ = inside ? col : 0;
}

// Converts each glyph once and keeps the bytes. The reference stays good while other glyphs are
// added, since an unordered_map does not move its elements.
const std::string& FrameWriter::encoded(char32_t glyph) {
  if (is_control(glyph)) glyph = U'?';
  std::string& bytes = glyph_bytes_[glyph];
  if (bytes.empty()) {
    char buffer[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t length =
        std::wcrtomb(buffer, static_cast<wchar_t>(glyph_for_locale(glyph)), &state);
    bytes = length == static_cast<size_t>(-1) ? std::string("?") : std::string(buffer, length);
  }
  return bytes;
}

// Takes the cheapest of up to four ways by counting bytes. Going from column 10 to 12 over two
// ASCII cells in the current look costs 2 bytes rewritten, less than a four-byte move to the
// right. With the position unknown, only the full address is possible.
void FrameWriter::move_to(int row, int col) {
  if (row == row_ && col == col_) return;
  enum class Way { address, right, column, rewrite } way = Way::address;
  const std::string& address = strings_.move(row, col);
  size_t cost = address.size();
  if (row == row_ && col_ >= 0) {
    if (col > col_) {
      // An empty string means the terminal lacks this move; without the test for zero it would win
      // as the cheapest.
      if (const size_t right = strings_.right(col - col_).size(); right != 0 && right < cost) {
        way = Way::right;
        cost = right;
      }
      // The cells on the way, written again as they are: often the fewest bytes.
      size_t bytes = 0;
      for (int c = col_; c < col && look_known_ && bytes < cost; ++c) {
        const TerminalCell& cell = shown_at(row, c);
        // A cell in another look would need a change of colours on the way, so SIZE_MAX rules the
        // rewrite out and ends the loop.
        bytes = cell.look == look_ ? bytes + encoded(cell.glyph).size() : SIZE_MAX;
      }
      if (look_known_ && bytes < cost) {
        way = Way::rewrite;
        cost = bytes;
      }
    }
    if (const size_t column = strings_.column(col).size(); column != 0 && column < cost) {
      way = Way::column;
    }
  }
  switch (way) {
    case Way::address:
      out_ += address;
      break;
    case Way::right:
      out_ += strings_.right(col - col_);
      break;
    case Way::column:
      out_ += strings_.column(col);
      break;
    case Way::rewrite:
      for (int c = col_; c < col; ++c) out_ += encoded(shown_at(row, c).glyph);
      break;
  }
  row_ = row;
  col_ = col;
}

void FrameWriter::set_look(const CellLook& to) {
  if (look_known_ && look_ == to) return;
  const CellLook* from = look_known_ ? &look_ : nullptr;
  // Attributes only go off all at once, with the colours.
  const bool restart = from == nullptr || (from->bold && !to.bold) || (from->blink && !to.blink) ||
                       (from->underline && !to.underline) || (from->reverse && !to.reverse) ||
                       (from->fg >= 0 && to.fg < 0) || (from->bg >= 0 && to.bg < 0);
  // After a reset nothing counts as set, so all that is wanted is sent again: from bold red to
  // plain red sends the reset and then red. The default colours are needed only if a colour stays
  // at its default, as two set colours would replace them at once.
  if (restart) {
    out_ += strings_.reset;
    if (strings_.has_colours && (to.fg < 0 || to.bg < 0)) out_ += strings_.default_colours;
    from = nullptr;
  }
  const auto turn_on = [&](bool wanted, bool had, const std::string& bytes) {
    if (wanted && !had) out_ += bytes;
  };
  turn_on(to.bold, from != nullptr && from->bold, strings_.bold);
  turn_on(to.blink, from != nullptr && from->blink, strings_.blink);
  turn_on(to.underline, from != nullptr && from->underline, strings_.underline);
  turn_on(to.reverse, from != nullptr && from->reverse, strings_.reverse);
  if (to.fg >= 0 && (from == nullptr || from->fg != to.fg)) out_ += strings_.foreground(to.fg);
  if (to.bg >= 0 && (from == nullptr || from->bg != to.bg)) out_ += strings_.background(to.bg);
  look_ = to;
  look_known_ = true;
}

// Expects the cursor to be at the cell already, and the `count` cells from there to want the same
// contents.
void FrameWriter::write_run(int row, int col, int count) {
  const TerminalCell cell = wanted_[static_cast<size_t>(row) * columns_ + col];
  set_look(cell.look);
  const std::string repeated =
      count >= kShortestRepeat && cell.glyph < 0x80 && !is_control(cell.glyph)
          ? strings_.repeat(static_cast<char>(cell.glyph), count)
          : std::string();
  // Ten equal letters become one repeat if its string is shorter than ten bytes; otherwise they
  // are written out.
  if (!repeated.empty() && repeated.size() < static_cast<size_t>(count)) {
    out_ += repeated;
  } else {
    const std::string& bytes = encoded(cell.glyph);
    for (int i = 0; i < count; ++i) out_ += bytes;
  }
  std::fill_n(&shown_at(row, col), count, cell);
  col_ += count;
  // At the margin, where the next character goes depends on the terminal.
  if (col_ >= columns_) row_ = col_ = -1;
}

std::string FrameWriter::frame(const std::string& trailer) {
  out_.clear();
  if (clear_due_ && !strings_.clear.empty()) {
    // Plain video comes first because many terminals fill a cleared screen with the current
    // background colour.
    out_ += strings_.reset;
    if (strings_.has_colours) out_ += strings_.default_colours;
    out_ += strings_.clear;
    // The blanks now match, so only cells that want something else are written below. The clear
    // string also homes the cursor, hence row and column 0.
    std::fill(shown_.begin(), shown_.end(), TerminalCell{});
    row_ = col_ = 0;
    look_ = {};
    look_known_ = true;
  }
  clear_due_ = false;
  for (int row = 0; row < rows_; ++row) {
    auto& [from, to] = dirty_[static_cast<size_t>(row)];
    const TerminalCell* wanted = &wanted_[static_cast<size_t>(row) * columns_];
    for (int col = from; col < to; ++col) {
      if (wanted[col] == shown_at(row, col)) continue;
      if (strings_.bottom_right_scrolls && row == rows_ - 1 && col == columns_ - 1) {
        shown_at(row, col) = wanted[col];  // left out: writing it would scroll the screen
        continue;
      }
      // The same cell over and over, as far as it goes, but short of the
      // last column: some terminals take a repeat that ends next to the
      // margin for one that reached it, and wrap the next character.
      int count = 1;
      while (col + count < columns_ - 2 && wanted[col + count] == wanted[col]) ++count;
      // A short run goes cell by cell, so that the cells after the first are still compared and
      // skipped if already right.
      if (count < kShortestRepeat) count = 1;
      move_to(row, col);
      write_run(row, col, count);
      col += count - 1;
    }
    from = to = 0;
  }
  // The cursor is placed after the cells, since writing them moves it.
  if (cursor_row_ >= 0) {
    move_to(cursor_row_, cursor_col_);
    if (!cursor_shown_ || !cursor_state_known_) out_ += strings_.cursor_shown;
  } else if (cursor_shown_ || !cursor_state_known_) {
    out_ += strings_.cursor_hidden;
  }
  cursor_shown_ = cursor_row_ >= 0;
  cursor_state_known_ = true;
  out_ += trailer;
  return std::move(out_);
}

// Leaves the tracked state alone, so start() is needed before frame() is used again on this
// terminal.
std::string FrameWriter::farewell() const {
  return strings_.reset + (strings_.has_colours ? strings_.default_colours : std::string()) +
         strings_.cursor_shown;
}

}  // namespace host
