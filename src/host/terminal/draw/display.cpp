#include "host/terminal/draw/display.h"

// Functions, not macros: the names clash with the standard containers' members.
#define NCURSES_NOMACROS
#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "host/loop/signals.h"
#include "host/terminal/cp437.h"
#include "host/terminal/draw/terminal_check.h"
#include "host/terminal/notice.h"

namespace host {
namespace {

constexpr int kRows = 25;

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

// The status row as a title: its text with the runs of blanks made one.
std::string title_of(const pc::VideoView& view) {
  std::string title = "KAP";
  bool blank = true;
  for (int col = 0; col < view.columns; ++col) {
    const char32_t glyph = glyph_for_locale(cp437_glyph(view.cells[col * 2]));
    if (glyph == U' ' || glyph == U'\u00A0') {
      blank = true;
      continue;
    }
    if (blank) title += ' ';
    blank = false;
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
    if (length != static_cast<size_t>(-1)) title.append(bytes, length);
  }
  return title;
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
  draw_all_again();
  return true;
}

void Display::restore() {
  if (!active()) return;
  if (!suspended_) {
    write_all(leaving_bytes());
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
  endwin();
  suspended_ = true;
}

std::string Display::leaving_bytes() const {
  std::string bytes;
  if (!shown_title_.empty()) {
    const auto [to, from] = title_brackets();
    bytes += to + "KAP" + from;
  }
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

bool Display::stale(const pc::VideoView& view, uint64_t now) const {
  if (!active()) return false;
  return must_draw_ || view.changes != drawn_changes_ ||
         notice_generation() != drawn_notice_generation_ || now >= drawn_notice_ends_us_ ||
         (drawn_help_ && help_line(now) != drawn_help_line_);
}

uint64_t Display::next_change_us(uint64_t now) const {
  if (!active()) return UINT64_MAX;
  return std::min(notice_ends_us(now), drawn_help_ ? help_line_ends_us(now) : UINT64_MAX);
}

std::string_view Display::message(const pc::VideoView& view, uint64_t now) {
  // While the program's help is up, the host's lines for it come first.
  drawn_help_ = shows_help(view);
  drawn_help_line_ = drawn_help_ ? help_line(now) : std::string_view();
  return drawn_help_line_.empty() ? current_notice(now) : std::string_view(drawn_help_line_);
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
  const std::string_view notice = message(view, now);
  const int cursor_row = view.cursor_visible && view.cursor_row < kRows ? view.cursor_row : -1;
  const PageLayout layout = page_layout(LINES, COLS, view.columns, cursor_row, !notice.empty());
  if (layout != layout_ || view.columns != page_columns_) {
    writer_.clear();
    layout_ = layout;
    page_columns_ = view.columns;
  }
  put_page(view);
  put_message(notice, view.columns);
  draw_title(view);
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

void Display::put_message(std::string_view notice, uint8_t page_columns) {
  if (layout_.message_row < 0) return;
  // A host notice, else the size the page needs when the terminal is smaller.
  std::string too_small;
  std::string_view message = notice;
  if (message.empty() && layout_.too_small) {
    too_small = "KAP needs a terminal of " + std::to_string(page_columns) + " columns and 24 rows";
    message = too_small;
  }
  // In reverse video, in the locale's characters; the rest of the row blank.
  const CellLook highlighted{.reverse = true};
  std::mbstate_t state{};
  int col = 0;
  for (size_t at = 0; at < message.size() && col < COLS;) {
    wchar_t ch = 0;
    const size_t length = std::mbrtowc(&ch, message.data() + at, message.size() - at, &state);
    if (length == 0 || length > message.size() - at) {
      state = {};
      ch = L'?';
      ++at;
    } else {
      at += length;
    }
    if (wcwidth(ch) != 1) ch = L'?';
    writer_.put(layout_.message_row, col++, {static_cast<char32_t>(ch), highlighted});
  }
  while (col < COLS) writer_.put(layout_.message_row, col++, {});
}

void Display::draw_title(const pc::VideoView& view) {
  if (!layout_.status_in_title) return;
  const std::string title = title_of(view);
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
