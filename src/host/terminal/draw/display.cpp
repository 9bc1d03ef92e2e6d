#include "host/terminal/draw/display.h"

// Functions, not macros: the names clash with the standard containers' members.
#define NCURSES_NOMACROS
#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/loop/signals.h"
#include "host/terminal/cp437.h"
#include "host/terminal/draw/terminal_check.h"
#include "host/terminal/notice.h"
#include "program/core/local_commands.h"

namespace host {
namespace {

constexpr int kRows = 25;
// A message longer than this is cut, with an ellipsis.
constexpr int kMaxMessageRows = 4;
// xterm's title stack (XTWINOPS): push, and pop, the icon and window titles.
constexpr char kPushTitle[] = "\033[22;0t";
constexpr char kPopTitle[] = "\033[23;0t";

// A terminal capability's string, or nullptr when the terminal has none.
const char* capability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

// Bracketed paste on and off: the terminal's own strings, else the common
// private mode, which a terminal without it ignores.
std::string paste_marks(bool on) {
  const char* value = capability(on ? "BE" : "BD");
  return value != nullptr ? value : on ? "\x1b[?2004h" : "\x1b[?2004l";
}

// What puts the terminal back if the program dies without running restore():
// plain video, the cursor shown, out of the alternate screen, no paste marks.
std::string emergency_reset_bytes(const TerminalStrings& strings) {
  return strings.reset + strings.cursor_shown + strings.leave_full_screen + paste_marks(false);
}

// How this terminal sets its title, if it can: its status line, or the
// xterm title sequence.
std::pair<std::string, std::string> title_brackets() {
  const char* to = capability("tsl");
  const char* from = capability("fsl");
  if (tigetflag("hs") > 0 && to != nullptr && from != nullptr) return {to, from};
  if (tigetflag("XT") > 0) return {"\033]2;", "\007"};
  return {};
}

// Terminals whose title is set with an OSC sequence, as xterm's, keep a
// stack of titles (xterm, VTE, tmux); the others ignore the push and the pop.
bool has_title_stack() { return title_brackets().first.starts_with("\033]"); }

// The help screen covers the left 40 columns, also of an 80-column screen.
constexpr int kHelpColumns = sizeof kHelpFooter - 1;

// The program's help screen is up: its last row is the help's own.
bool help_screen_shown(const pc::VideoView& view) {
  const uint8_t* row = view.cells + static_cast<size_t>(kHelpFooterRow) * view.columns * 2;
  for (int col = 0; col < kHelpColumns; ++col) {
    if (row[col * 2] != static_cast<uint8_t>(kHelpFooter[col])) return false;
  }
  return true;
}

bool blank_help_row(const pc::VideoView& view, int row) {
  const uint8_t* cells = view.cells + static_cast<size_t>(row) * view.columns * 2;
  for (int col = 0; col < kHelpColumns; ++col) {
    if (cells[col * 2] != ' ' && cells[col * 2] != 0) return false;
  }
  return true;
}

// The whole of it, short of a terminal that is gone; after what the curses
// library and standard output hold.
void write_all(const std::string& bytes) {
  std::fflush(stdout);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&writable, 1, 1000) != 1) return;
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace

Display::~Display() { restore(); }

bool Display::take_over(std::string& error) {
  if (active()) return true;
  if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO)) {
    error = "standard input and output must be a terminal";
    return false;
  }
  if (!can_address_cursor(error)) return false;
  remember_terminal_state(STDIN_FILENO);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    error = "the terminal type (TERM) is unknown or cannot be used full screen";
    return false;
  }
  TerminalStrings strings;
  strings.load();
  set_emergency_reset(emergency_reset_bytes(strings));
  refresh();  // the full screen, cleared; from here on the frame writer draws
  // Taken for hidden, the cursor is shown again whenever the curses
  // library gives the terminal back (a stop, the end).
  curs_set(0);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);                 // keys are read by the poll loop, never by ncurses
  write_all(paste_marks(true));  // pasted text is told from typing
  if (has_colors() && start_color() == OK) depth_ = colour_depth_for(COLORS);
  if (!strings.has_colours) depth_ = ColourDepth::none;
  writer_ = FrameWriter(std::move(strings));
  layout_ = {};
  save_title();
  draw_all_again();
  return true;
}

void Display::save_title() {
  if (!has_title_stack()) return;
  write_all(kPushTitle);
  title_saved_ = true;
}

void Display::restore() {
  if (!active()) return;
  if (!suspended_) {
    write_all(leaving_bytes());
    title_saved_ = false;
    endwin();
  }
  suspended_ = false;
  delscreen(screen_);
  screen_ = nullptr;
  std::fflush(stdout);
  forget_terminal_state();
}

void Display::resize() {
  if (!active()) return;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  draw_all_again();
}

void Display::suspend() {
  if (!active() || suspended_) return;
  write_all(leaving_bytes());
  title_saved_ = false;
  endwin();
  suspended_ = true;
}

std::string Display::leaving_bytes() const {
  std::string bytes;
  // The title is left as plain "KAP" where no stack gives the old one back.
  if (!shown_title_.empty()) {
    const auto [to, from] = title_brackets();
    bytes += to + "KAP" + from;
  }
  if (title_saved_) bytes += kPopTitle;
  return bytes + writer_.farewell() + paste_marks(false);
}

void Display::resume() {
  if (!active()) return;
  if (suspended_) {
    refresh();  // full screen and raw keys again
    curs_set(0);
    suspended_ = false;
  }
  write_all(paste_marks(true));
  save_title();
  draw_all_again();  // the shell had the screen
}

void Display::draw_all_again() {
  writer_.start(LINES, COLS);
  shown_title_.clear();
  looks_made_ = false;
  must_draw_ = true;
}

void Display::beep() {
  if (active()) ::beep();
}

void Display::hold_message(std::string text) {
  if (text == held_message_) return;
  held_message_ = std::move(text);
  must_draw_ = true;
}

bool Display::stale(const pc::VideoView& view, uint64_t now) const {
  if (!active()) return false;
  return must_draw_ || view.changes != drawn_changes_ ||
         notice_generation() != drawn_notice_generation_ || now >= drawn_notice_ends_us_;
}

uint64_t Display::next_change_us(uint64_t now) const {
  return active() ? notice_ends_us(now) : UINT64_MAX;
}

void Display::draw(const pc::VideoView& view, uint64_t now) {
  if (!active()) return;
  must_draw_ = false;
  drawn_changes_ = view.changes;
  drawn_notice_generation_ = notice_generation();
  drawn_notice_ends_us_ = notice_ends_us(now);
  const bool mono = view.mode == 7;
  if (!looks_made_ || looks_mono_ != mono ||
      std::memcmp(looks_palette_, view.palette, sizeof looks_palette_) != 0) {
    for (int attr = 0; attr < 256; ++attr) {
      looks_[attr] = cell_look(static_cast<uint8_t>(attr), mono, view.palette, depth_);
    }
    looks_made_ = true;
    looks_mono_ = mono;
    std::memcpy(looks_palette_, view.palette, sizeof looks_palette_);
  }
  const int cursor_row = view.cursor_visible && view.cursor_row < kRows ? view.cursor_row : -1;
  const bool help = help_screen_shown(view);
  // What a service writes on row 0 is said where the row has no place.
  if (!help) {
    const std::string written = status_row_.look(view);
    if (!written.empty() &&
        page_layout(LINES, COLS, view.columns, cursor_row, {}).status_in_title) {
      post_notice(written);
      drawn_notice_generation_ = notice_generation();
      drawn_notice_ends_us_ = notice_ends_us(now);
    }
  }
  const std::string_view message = held_message_.empty() ? current_notice(now) : held_message_;
  const MessageWanted wanted{
      .rows = static_cast<int>(notice_rows(message, COLS, kMaxMessageRows).size()),
      .lasting = lasting_messages_};
  const PageLayout layout = page_layout(LINES, COLS, view.columns, cursor_row, wanted);
  if (layout != layout_ || view.columns != page_columns_) {
    writer_.clear();
    layout_ = layout;
    page_columns_ = view.columns;
  }
  put_page(view);
  if (help) put_help_lines(view);
  put_message(message, view.columns);
  if (!help) draw_title();
  place_cursor(view);
  write_all(writer_.frame(title_due_));
  title_due_.clear();
}

void Display::put_page(const pc::VideoView& view) {
  // A 40-column page keeps its proportions on a terminal wide enough for two
  // columns a cell.
  const bool wide = view.columns == 40 && COLS >= 80;
  for (int terminal_row = 0; terminal_row < layout_.page_rows; ++terminal_row) {
    const int row = layout_.page_row(terminal_row);
    if (row < 0) continue;
    const uint8_t* cells = view.cells + static_cast<size_t>(row) * view.columns * 2;
    for (int col = 0; col < view.columns; ++col) {
      const uint8_t code = cells[col * 2];
      const CellLook& look = looks_[cells[col * 2 + 1]];
      if (!wide) {
        writer_.put(terminal_row, col, look.hidden ? U' ' : cp437_glyph(code), look);
        continue;
      }
      const uint8_t next = col + 1 < view.columns ? cells[col * 2 + 2] : uint8_t{0};
      const WideGlyph glyphs = look.hidden ? WideGlyph{U' ', U' '} : wide_glyph(code, next);
      writer_.put(terminal_row, col * 2, glyphs.left, look);
      writer_.put(terminal_row, col * 2 + 1, glyphs.right, look);
    }
  }
}

void Display::put_message(std::string_view message, uint8_t page_columns) {
  if (layout_.message_row < 0) return;
  // A message, else the size the page needs when the terminal is smaller.
  std::string too_small;
  if (message.empty() && layout_.too_small) {
    too_small = "KAP needs a terminal of " + std::to_string(page_columns) + " columns and 24 rows";
    message = too_small;
  }
  // In reverse video; the rest of each row blank.
  const std::vector<std::u32string> rows =
      notice_rows(message, static_cast<size_t>(COLS), static_cast<size_t>(layout_.message_rows));
  const CellLook highlighted{.reverse = true};
  for (int i = 0; i < layout_.message_rows; ++i) {
    const int row = layout_.message_row + i;
    int col = 0;
    if (static_cast<size_t>(i) < rows.size()) {
      for (const char32_t ch : rows[i]) writer_.put(row, col++, ch, highlighted);
    }
    while (col < COLS) writer_.put(row, col++, {});
  }
}

void Display::put_help_lines(const pc::VideoView& view) {
  // Below the help's last text, a blank row apart, in the help's colours.
  int row = kHelpFooterRow - 1;
  while (row > 0 && blank_help_row(view, row)) --row;
  row += 2;
  const bool wide = view.columns == 40 && COLS >= 80;
  const int first_col = wide ? 2 : 1;  // where the help's own lines begin
  const int width = std::min(COLS, wide ? 2 * kHelpColumns : kHelpColumns) - first_col;
  for (const std::string& line : help_lines()) {
    if (row >= kHelpFooterRow || width <= 0) break;
    const int terminal_row = layout_.terminal_row(row);
    const CellLook& look = looks_[view.cells[static_cast<size_t>(row) * view.columns * 2 + 1]];
    ++row;
    if (terminal_row < 0) continue;
    const std::vector<std::u32string> text = notice_rows(line, static_cast<size_t>(width), 1);
    if (text.empty()) continue;
    int col = first_col;
    for (const char32_t ch : text.front()) writer_.put(terminal_row, col++, ch, look);
  }
}

void Display::draw_title() {
  if (!layout_.status_in_title) return;
  const std::string& title = status_row_.title();
  if (title == shown_title_) return;
  const auto [to, from] = title_brackets();
  if (to.empty()) return;
  shown_title_ = title;
  title_due_ = to + title + from;
}

void Display::place_cursor(const pc::VideoView& view) {
  const bool wide = view.columns == 40 && COLS >= 80;
  const int y = view.cursor_row < kRows ? layout_.terminal_row(view.cursor_row) : -1;
  const bool on = view.cursor_visible && y >= 0 && view.cursor_col < view.columns;
  writer_.place_cursor(on ? y : -1, wide ? view.cursor_col * 2 : view.cursor_col);
}

}  // namespace host
