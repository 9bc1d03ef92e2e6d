#include "platform/host/display.h"

// Functions, not macros: the names clash with the standard containers' members.
#define NCURSES_NOMACROS
#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>

#include "platform/host/cp437.h"
#include "platform/host/host_line.h"
#include "platform/host/notice.h"
#include "platform/host/signals.h"
#include "platform/host/terminal_check.h"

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
// leave the alternate screen, show the cursor, plain video, no paste marks.
std::string emergency_reset_bytes() {
  std::string bytes;
  for (const char* name : {"sgr0", "cnorm", "rmcup"}) {
    if (const char* value = capability(name)) bytes += value;
  }
  return bytes + paste_marks(false);
}

void write_to_terminal(const std::string& bytes) {
  std::fflush(stdout);
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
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

// Written past ncurses, which knows nothing of the title.
void write_title(const std::string& bytes) {
  std::fflush(stdout);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// How this terminal sets its title, if it can: its status line, or the
// xterm title sequence.
std::pair<std::string, std::string> title_brackets() {
  const char* to = tigetstr("tsl");
  const char* from = tigetstr("fsl");
  const auto usable = [](const char* s) {
    return s != nullptr && s != reinterpret_cast<const char*>(-1);
  };
  if (tigetflag("hs") > 0 && usable(to) && usable(from)) return {to, from};
  if (tigetflag("XT") > 0) return {"\033]2;", "\007"};
  return {};
}

// ncurses sizes its output buffer for the screen it starts on and writes the
// buffer out whenever it fills: started on a large screen, then sized to the
// real one, it sends even a whole new page in one write.
SCREEN* start_curses() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return newterm(nullptr, stdout, stdin);
  }
  constexpr int kBufferRows = 126, kBufferColumns = 250;  // (2 + rows) * (6 + columns): 32 KiB
  std::pair<const char*, std::optional<std::string>> saved[] = {{"LINES", {}}, {"COLUMNS", {}}};
  for (auto& [name, value] : saved) {
    if (const char* found = std::getenv(name)) value = found;
  }
  setenv("LINES", std::to_string(std::max<int>(size.ws_row, kBufferRows)).c_str(), 1);
  setenv("COLUMNS", std::to_string(std::max<int>(size.ws_col, kBufferColumns)).c_str(), 1);
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  if (screen != nullptr) resize_term(size.ws_row, size.ws_col);
  return screen;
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
  screen_ = start_curses();
  if (screen_ == nullptr) {
    error = "the terminal type (TERM) is unknown or cannot be used full screen";
    return false;
  }
  set_emergency_reset(emergency_reset_bytes());
  // Until a screen has once been left and drawn again, ncurses takes itself
  // for a low-level terminfo user and flushes after every cursor move: a
  // frame would reach the terminal as one write per changed run of cells.
  endwin();
  refresh();
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);                         // keys are read by the poll loop, never by ncurses
  write_to_terminal(paste_marks(true));  // pasted text is told from typing
  if (has_colors() && start_color() == OK) depth_ = colour_depth_for(COLORS);
  shown_.clear();
  shown_message_.clear();
  shown_title_.clear();
  layout_ = {};
  cursor_on_ = true;
  must_draw_ = true;
  return true;
}

void Display::restore() {
  if (!active()) return;
  if (!shown_title_.empty()) {
    const auto [to, from] = title_brackets();
    write_title(to + "KAP" + from);
  }
  curs_set(1);
  endwin();
  write_to_terminal(paste_marks(false));
  delscreen(screen_);
  screen_ = nullptr;
  pairs_.clear();
  std::fflush(stdout);
  forget_terminal_state();
}

void Display::resize() {
  if (!active()) return;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  clear();
  shown_.clear();
  shown_message_.clear();
  must_draw_ = true;
}

void Display::resume() {
  if (active()) write_to_terminal(paste_marks(true));
}

void Display::beep() {
  if (active()) ::beep();
}

bool Display::stale(const pc::VideoView& view, uint64_t now) const {
  if (!active()) return false;
  if (must_draw_ || notice_generation() != drawn_notice_generation_ ||
      now >= drawn_notice_ends_us_) {
    return true;
  }
  const pc::VideoView& d = drawn_view_;
  if (view.mode != d.mode || view.columns != d.columns || view.cursor_row != d.cursor_row ||
      view.cursor_col != d.cursor_col || view.cursor_visible != d.cursor_visible ||
      std::memcmp(view.palette, d.palette, sizeof d.palette) != 0) {
    return true;
  }
  return std::memcmp(view.cells, drawn_cells_.data(), drawn_cells_.size()) != 0;
}

uint64_t Display::next_change_us(uint64_t now) const {
  return active() ? notice_ends_us(now) : UINT64_MAX;
}

void Display::draw(const pc::VideoView& view, uint64_t now) {
  if (!active()) return;
  must_draw_ = false;
  drawn_view_ = view;
  drawn_cells_.assign(view.cells, view.cells + static_cast<size_t>(kRows) * view.columns * 2);
  drawn_notice_generation_ = notice_generation();
  drawn_notice_ends_us_ = notice_ends_us(now);
  const size_t cells = static_cast<size_t>(kRows) * view.columns;
  const bool mono = view.mode == 7;
  const std::string_view notice = current_notice(now);
  const int cursor_row = view.cursor_visible && view.cursor_row < kRows ? view.cursor_row : -1;
  const PageLayout layout = page_layout(LINES, COLS, view.columns, cursor_row, !notice.empty());
  if (shown_.size() != cells || shown_columns_ != view.columns || shown_mono_ != mono ||
      std::memcmp(shown_palette_, view.palette, sizeof shown_palette_) != 0 || layout != layout_) {
    erase();
    shown_message_.clear();
    shown_.assign(cells, Cell{});
    shown_columns_ = view.columns;
    shown_mono_ = mono;
    std::memcpy(shown_palette_, view.palette, sizeof shown_palette_);
    layout_ = layout;
  }
  for (int terminal_row = 0; terminal_row < layout_.page_rows; ++terminal_row) {
    const int row = layout_.page_row(terminal_row);
    if (row < 0) continue;
    for (int col = 0; col < view.columns; ++col) {
      const size_t index = static_cast<size_t>(row) * view.columns + col;
      const Cell cell{view.cells[index * 2], view.cells[index * 2 + 1],
                      col + 1 < view.columns ? view.cells[index * 2 + 2] : uint8_t{0}, true};
      Cell& shown = shown_[index];
      if (shown.drawn && shown.ch == cell.ch && shown.attr == cell.attr &&
          shown.next == cell.next) {
        continue;
      }
      draw_cell(terminal_row, col, cell, view);
      shown = cell;
    }
  }
  draw_message(notice, view.columns);
  draw_title(view);
  place_cursor(view);
  refresh();
  if (!title_due_.empty()) {
    write_title(title_due_);
    title_due_.clear();
  }
}

void Display::draw_message(std::string_view notice, uint8_t page_columns) {
  // A host notice, else the size the page needs when the terminal is smaller.
  std::string message(notice);
  if (message.empty() && layout_.too_small) {
    message = "KAP needs a terminal of " + std::to_string(page_columns) + " columns and 24 rows";
  }
  if (layout_.message_row < 0 || message == shown_message_) return;
  shown_message_ = message;
  move(layout_.message_row, 0);
  clrtoeol();
  attrset(A_REVERSE);
  addnstr(message.data(), static_cast<int>(message.size()));
  attrset(A_NORMAL);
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

void Display::draw_cell(int terminal_row, int col, const Cell& cell, const pc::VideoView& view) {
  // A 40-column page keeps its proportions on a terminal wide enough for two
  // columns a cell.
  const bool wide = view.columns == 40 && COLS >= 80;
  const int x = wide ? col * 2 : col;
  if (terminal_row >= LINES || x >= COLS) return;
  const CellLook look = cell_look(cell.attr, view.mode == 7, view.palette, depth_);
  attr_t video = A_NORMAL;
  if (look.bold) video |= A_BOLD;
  if (look.blink) video |= A_BLINK;
  if (look.underline) video |= A_UNDERLINE;
  if (look.reverse) video |= A_REVERSE;
  const short pair = colour_pair(look.fg, look.bg);
  WideGlyph glyphs = wide ? wide_glyph(cell.ch, cell.next) : WideGlyph{cp437_glyph(cell.ch), U' '};
  if (look.hidden) glyphs = {U' ', U' '};
  const auto put = [&](int at, char32_t glyph) {
    const wchar_t text[2] = {static_cast<wchar_t>(glyph_for_locale(glyph)), L'\0'};
    cchar_t shown;
    setcchar(&shown, text, video, pair, nullptr);
    mvadd_wch(terminal_row, at, &shown);
  };
  put(x, glyphs.left);
  if (wide && x + 1 < COLS) put(x + 1, glyphs.right);
}

short Display::colour_pair(int16_t fg, int16_t bg) {
  if (fg < 0 || depth_ == ColourDepth::none) return 0;
  const auto key = std::make_pair(fg, bg);
  if (auto found = pairs_.find(key); found != pairs_.end()) return found->second;
  const auto pair = static_cast<short>(pairs_.size() + 1);
  if (pair >= COLOR_PAIRS || init_pair(pair, fg, bg) != OK) return 0;
  pairs_.emplace(key, pair);
  return pair;
}

void Display::place_cursor(const pc::VideoView& view) {
  const bool wide = view.columns == 40 && COLS >= 80;
  const int x = wide ? view.cursor_col * 2 : view.cursor_col;
  const int y = view.cursor_row < kRows ? layout_.terminal_row(view.cursor_row) : -1;
  const bool on =
      view.cursor_visible && y >= 0 && view.cursor_col < view.columns && y < LINES && x < COLS;
  if (on != cursor_on_) {
    curs_set(on ? 1 : 0);
    cursor_on_ = on;
  }
  if (on) move(y, x);
}

}  // namespace host
