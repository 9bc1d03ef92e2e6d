// Where the page's rows go on terminals of every size: the user always sees
// the row the cursor is on, and on 24 rows all 24 rows of the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/draw/page_layout.h"

namespace host {
namespace {

// Page rows count from 0, so -1 can be no row.
constexpr int kNoCursor = -1;

// The page row each terminal row shows ('M' for a message line).
std::string rows_shown(int lines, int columns, int cursor_row, MessageWanted message) {
  // The 40 is the width of the page in columns.
  const PageLayout layout = page_layout(lines, columns, 40, cursor_row, message);
  std::string shown;
  for (int t = 0; t < lines; ++t) {
    if (!shown.empty()) shown += ' ';
    // Message rows are asked about first; for the others page_row gives the page's row, or -1
    // where the terminal row shows nothing of the page.
    if (layout.is_message_row(t)) {
      shown += 'M';
    } else {
      shown += std::to_string(layout.page_row(t));
    }
  }
  return shown;
}

// Both ends are included, as in rows(1, 3), which gives "1 2 3", the same form rows_shown builds.
std::string rows(int first, int last) {
  std::string text;
  for (int r = first; r <= last; ++r) text += (text.empty() ? "" : " ") + std::to_string(r);
  return text;
}

constexpr MessageWanted kNone{};
constexpr MessageWanted kOneRow{.rows = 1};
constexpr MessageWanted kTwoRows{.rows = 2};
// Lasting messages are placed by other rules. With 24 rows and the cursor on row 1, a passing
// message moves to the bottom, but a lasting one stays on top.
constexpr MessageWanted kLasting{.rows = 1, .lasting = true};
constexpr MessageWanted kTwoLasting{.rows = 2, .lasting = true};

struct Case {
  const char* what;
  int lines;
  int columns;
  int cursor_row;
  MessageWanted message;
  std::string expected;
};

TEST(PageLayout, EveryTerminalSize) {
  // The page has rows 0 to 24, and row 0 is the status row. An expected text names one entry for
  // each terminal row. With 20 rows and the cursor on 24, the last terminal row is a message
  // although none was asked for, which leaves 19 rows: 6 to 24.
  const Case cases[] = {
      {"26 rows: the message below the page", 26, 80, 24, kOneRow, rows(0, 24) + " M"},
      {"26 rows, no message", 26, 80, 24, kNone, rows(0, 24) + " -1"},
      {"25 rows: everything", 25, 80, 5, kNone, rows(0, 24)},
      {"25 rows: a message covers the status row", 25, 80, 5, kOneRow, "M " + rows(1, 24)},
      {"25 rows: not while the cursor is there", 25, 80, 0, kOneRow, rows(0, 23) + " M"},
      {"24 rows: the page's 24 rows", 24, 80, 24, kNone, rows(1, 24)},
      {"24 rows: the cursor on the status row", 24, 80, 0, kNone, "0 " + rows(2, 24)},
      {"24 rows: a message over the top row", 24, 80, 24, kOneRow, "M " + rows(2, 24)},
      {"24 rows: at the bottom while the cursor is at the top", 24, 80, 1, kOneRow,
       rows(1, 23) + " M"},
      {"20 rows: the top of the page", 20, 80, 3, kNone, rows(1, 19) + " M"},
      {"20 rows: slid down to the cursor", 20, 80, 24, kNone, rows(6, 24) + " M"},
      {"20 rows: the cursor on the status row", 20, 80, 0, kNone, "0 " + rows(2, 19) + " M"},
      {"24 rows but 30 columns", 24, 30, 24, kNone, rows(2, 24) + " M"},
      {"no cursor", 10, 80, kNoCursor, kNone, rows(1, 9) + " M"},
      {"27 rows: two message rows below the page", 27, 80, 24, kTwoRows, rows(0, 24) + " M M"},
      {"26 rows: two rows cover the top rows", 26, 80, 24, kTwoRows, "M M " + rows(2, 24) + " -1"},
      {"26 rows: a lasting message is cut to the row below", 26, 80, 24, kTwoLasting,
       rows(0, 24) + " M"},
      {"24 rows: two rows over the top rows", 24, 80, 24, kTwoRows, "M M " + rows(3, 24)},
      {"24 rows: two rows at the bottom, the cursor on the second row", 24, 80, 2, kTwoRows,
       rows(1, 22) + " M M"},
      {"24 rows: a lasting message stays at the top", 24, 80, 1, kLasting, "M " + rows(2, 24)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows_shown(c.lines, c.columns, c.cursor_row, c.message), c.expected) << c.what;
  }
}

TEST(PageLayout, TheCursorRowIsAlwaysInView) {
  // Two rows is the smallest size tried: even with a message of two rows wanted, one must be left
  // for the cursor.
  for (int lines = 2; lines <= 30; ++lines) {
    for (int cursor = 0; cursor < 25; ++cursor) {
      // The lasting kinds are left out because they may cover the cursor: in the last case of the
      // table above, the message takes the place of row 1, where the cursor is.
      for (MessageWanted message : {kNone, kOneRow, kTwoRows}) {
        const PageLayout layout = page_layout(lines, 80, 40, cursor, message);
        const int t = layout.terminal_row(cursor);
        EXPECT_GE(t, 0) << lines << " rows, cursor on row " << cursor;
        EXPECT_LT(t, lines);
        // Being inside the terminal is not enough, since a message could still hide the row.
        EXPECT_FALSE(layout.is_message_row(t));
      }
    }
  }
}

TEST(PageLayout, StatusRowGoesToTheTitleWhenItIsNotOnTheScreen) {
  // The cursor is on row 5 throughout, because on row 0 it would bring the status row onto a
  // 24-row screen and the title would not be needed.
  EXPECT_FALSE(page_layout(25, 80, 40, 5, kNone).status_in_title);
  EXPECT_TRUE(page_layout(24, 80, 40, 5, kNone).status_in_title);
  EXPECT_TRUE(page_layout(10, 80, 40, 5, kNone).status_in_title);
  EXPECT_FALSE(page_layout(24, 80, 40, 5, kNone).too_small);
  // The limits are 24 rows and the page's own width: 24 rows are enough and 23 are not, and 39
  // columns are too few for a page of 40.
  EXPECT_TRUE(page_layout(23, 80, 40, 5, kNone).too_small);
  EXPECT_TRUE(page_layout(40, 39, 40, 5, kNone).too_small);
  EXPECT_TRUE(page_layout(40, 79, 80, 5, kNone).too_small) << "an 80-column page";
}

}  // namespace
}  // namespace host
