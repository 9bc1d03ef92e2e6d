// Where the 25 rows of the PC screen go on a terminal of any size. Row 0 is
// the status row; rows 1 to 24 are the page the service draws.
//   26 rows or more: all 25 rows, and the message on the rows below them
//     (one too long for them covers the top rows, as on 25).
//   25 rows: all 25 rows; a message covers the status row while it is shown.
//   24 rows: the page's 24 rows; the status row goes to the terminal's title,
//     and takes the top row's place while the cursor is on it. A message
//     covers the top row (the bottom row while the cursor is at the top).
//   Fewer rows, or fewer columns than the page has: the last row says what
//     size is needed, and the rows above show the part of the page that holds
//     the cursor.
// A message of several rows covers as many rows from the top (or the bottom).
#pragma once

namespace host {

struct PageLayout {
  int page_rows = 0;             // terminal rows 0 .. page_rows - 1 show the page
  int first_row = 0;             // the page row that terminal row 0 shows
  bool status_on_top = false;    // terminal row 0 shows row 0 in first_row's place
  bool status_in_title = false;  // row 0 is not on the screen but in the title
  int message_row = -1;          // terminal row of the message's first line, or -1
  int message_rows = 0;          // how many terminal rows the message has from there
  bool too_small = false;        // the message line says what size is needed
  bool operator==(const PageLayout&) const = default;

  // The page row that `terminal_row` shows, or -1.
  int page_row(int terminal_row) const;
  // The terminal row that shows `page_row`, or -1.
  int terminal_row(int page_row) const;
  bool is_message_row(int terminal_row) const {
    return terminal_row >= message_row && terminal_row < message_row + message_rows;
  }
};

// What is to be shown besides the page: how many rows of message (0 for
// none), and whether it stays up (a viewer's place, where nothing is typed):
// then it covers as little as it can, cut to the rows below the page where
// there are some, and never the bottom rows.
struct MessageWanted {
  int rows = 0;
  bool lasting = false;
};

// `cursor_row` is the page row of a visible cursor, or -1.
PageLayout page_layout(int lines, int columns, int page_columns, int cursor_row,
                       MessageWanted message);

}  // namespace host
