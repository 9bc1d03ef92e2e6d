#include "host/terminal/draw/page_layout.h"

#include <algorithm>

namespace host {
namespace {

constexpr int kScreenRows = 25;
constexpr int kPageRows = 24;  // rows 1 to 24

}  // namespace

int PageLayout::page_row(int terminal_row) const {
  if (terminal_row < 0 || terminal_row >= page_rows || terminal_row == message_row) return -1;
  if (terminal_row == 0 && status_on_top) return 0;
  return first_row + terminal_row;
}

int PageLayout::terminal_row(int row) const {
  for (int t = 0; t < page_rows; ++t) {
    if (page_row(t) == row) return t;
  }
  return -1;
}

PageLayout page_layout(int lines, int columns, int page_columns, int cursor_row, bool message) {
  PageLayout layout;
  layout.too_small = lines < kPageRows || columns < page_columns;
  if (lines > kScreenRows) {
    layout.page_rows = kScreenRows;
    if (message || layout.too_small) layout.message_row = kScreenRows;
    return layout;
  }
  if (layout.too_small) {
    layout.message_row = std::max(lines - 1, 0);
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
  if (message && !layout.too_small) {
    // Over the top row, unless the cursor is there.
    const int top = layout.status_on_top ? 0 : layout.first_row;
    layout.message_row = cursor_row == top ? layout.page_rows - 1 : 0;
  }
  return layout;
}

}  // namespace host
