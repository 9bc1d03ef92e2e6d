#include "host/terminal/draw/page_layout.h"

#include <algorithm>

namespace host {
namespace {

constexpr int kScreenRows = 25;
constexpr int kPageRows = 24;  // rows 1 to 24

// Over the top rows, unless the cursor's row is among them (then over the
// bottom rows), so that what is typed stays in view.
void cover_page_rows(PageLayout& layout, int cursor_row, MessageWanted message) {
  const int rows = std::min(message.rows, layout.page_rows / 2);
  int cursor_terminal_row = -1;
  if (cursor_row >= 0) {
    cursor_terminal_row =
        layout.status_on_top && cursor_row == 0 ? 0 : cursor_row - layout.first_row;
  }
  const bool cursor_at_top = cursor_terminal_row >= 0 && cursor_terminal_row < rows;
  layout.message_row = cursor_at_top && !message.lasting ? layout.page_rows - rows : 0;
  layout.message_rows = rows;
}

}  // namespace

int PageLayout::page_row(int terminal_row) const {
  if (terminal_row < 0 || terminal_row >= page_rows || is_message_row(terminal_row)) return -1;
  if (terminal_row == 0 && status_on_top) return 0;
  return first_row + terminal_row;
}

int PageLayout::terminal_row(int row) const {
  for (int t = 0; t < page_rows; ++t) {
    if (page_row(t) == row) return t;
  }
  return -1;
}

PageLayout page_layout(int lines, int columns, int page_columns, int cursor_row,
                       MessageWanted message) {
  PageLayout layout;
  layout.too_small = lines < kPageRows || columns < page_columns;
  const bool wanted = message.rows > 0;
  if (lines > kScreenRows) {
    layout.page_rows = kScreenRows;
    const int below = lines - kScreenRows;
    if (layout.too_small || (wanted && (message.rows <= below || message.lasting))) {
      layout.message_row = kScreenRows;
      layout.message_rows = layout.too_small ? 1 : std::min(message.rows, below);
    } else if (wanted) {
      cover_page_rows(layout, cursor_row, message);
    }
    return layout;
  }
  if (layout.too_small) {
    layout.message_row = std::max(lines - 1, 0);
    layout.message_rows = lines > 0 ? 1 : 0;
    layout.page_rows = layout.message_row;
  } else {
    layout.page_rows = lines;
  }
  if (layout.page_rows < kScreenRows) {
    layout.status_in_title = true;
    layout.first_row = 1;
    // Keep the cursor's row in view: the window slides down to it, and the
    // status row takes the top row's place while the cursor is on it.
    if (cursor_row >= layout.first_row + layout.page_rows) {
      layout.first_row = cursor_row - layout.page_rows + 1;
    }
    layout.status_on_top = cursor_row == 0 && layout.page_rows > 0;
  }
  if (wanted && !layout.too_small) cover_page_rows(layout, cursor_row, message);
  return layout;
}

}  // namespace host
