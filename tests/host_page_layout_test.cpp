// Where the page's rows go on terminals of every size: the user always sees
// the row the cursor is on, and on 24 rows all 24 rows of the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/draw/page_layout.h"

namespace host {
namespace {

constexpr int kNoCursor = -1;

// The page row each terminal row shows ('M' for the message line).
std::string rows_shown(int lines, int columns, int cursor_row, bool message) {
  const PageLayout layout = page_layout(lines, columns, 40, cursor_row, message);
  std::string shown;
  for (int t = 0; t < lines; ++t) {
    if (!shown.empty()) shown += ' ';
    if (t == layout.message_row) {
      shown += 'M';
    } else {
      shown += std::to_string(layout.page_row(t));
    }
  }
  return shown;
}

std::string rows(int first, int last) {
  std::string text;
  for (int r = first; r <= last; ++r) text += (text.empty() ? "" : " ") + std::to_string(r);
  return text;
}

struct Case {
  const char* what;
  int lines;
  int columns;
  int cursor_row;
  bool message;
  std::string expected;
};

TEST(PageLayout, EveryTerminalSize) {
  const Case cases[] = {
      {"26 rows: the message below the page", 26, 80, 24, true, rows(0, 24) + " M"},
      {"26 rows, no message", 26, 80, 24, false, rows(0, 24) + " -1"},
      {"25 rows: everything", 25, 80, 5, false, rows(0, 24)},
      {"25 rows: a message covers the status row", 25, 80, 5, true, "M " + rows(1, 24)},
      {"25 rows: not while the cursor is there", 25, 80, 0, true, rows(0, 23) + " M"},
      {"24 rows: the page's 24 rows", 24, 80, 24, false, rows(1, 24)},
      {"24 rows: the cursor on the status row", 24, 80, 0, false, "0 " + rows(2, 24)},
      {"24 rows: a message over the top row", 24, 80, 24, true, "M " + rows(2, 24)},
      {"24 rows: at the bottom while the cursor is at the top", 24, 80, 1, true,
       rows(1, 23) + " M"},
      {"20 rows: the top of the page", 20, 80, 3, false, rows(1, 19) + " M"},
      {"20 rows: slid down to the cursor", 20, 80, 24, false, rows(6, 24) + " M"},
      {"20 rows: the cursor on the status row", 20, 80, 0, false, "0 " + rows(2, 19) + " M"},
      {"24 rows but 30 columns", 24, 30, 24, false, rows(2, 24) + " M"},
      {"no cursor", 10, 80, kNoCursor, false, rows(1, 9) + " M"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows_shown(c.lines, c.columns, c.cursor_row, c.message), c.expected) << c.what;
  }
}

TEST(PageLayout, TheCursorRowIsAlwaysInView) {
  for (int lines = 2; lines <= 30; ++lines) {
    for (int cursor = 0; cursor < 25; ++cursor) {
      for (bool message : {false, true}) {
        const PageLayout layout = page_layout(lines, 80, 40, cursor, message);
        const int t = layout.terminal_row(cursor);
        EXPECT_GE(t, 0) << lines << " rows, cursor on row " << cursor;
        EXPECT_LT(t, lines);
        EXPECT_NE(t, layout.message_row);
      }
    }
  }
}

TEST(PageLayout, StatusRowGoesToTheTitleWhenItIsNotOnTheScreen) {
  EXPECT_FALSE(page_layout(25, 80, 40, 5, false).status_in_title);
  EXPECT_TRUE(page_layout(24, 80, 40, 5, false).status_in_title);
  EXPECT_TRUE(page_layout(10, 80, 40, 5, false).status_in_title);
  EXPECT_FALSE(page_layout(24, 80, 40, 5, false).too_small);
  EXPECT_TRUE(page_layout(23, 80, 40, 5, false).too_small);
  EXPECT_TRUE(page_layout(40, 39, 40, 5, false).too_small);
  EXPECT_TRUE(page_layout(40, 79, 80, 5, false).too_small) << "an 80-column page";
}

}  // namespace
}  // namespace host
