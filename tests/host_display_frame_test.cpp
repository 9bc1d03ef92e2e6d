// How a frame reaches the user's terminal: the display on a pseudo-terminal,
// read back by a terminal emulator, with this executable's own write()
// counting the writes to standard output.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/terminal/cp437.h"
#include "host/terminal/draw/display.h"
#include "support/terminal_emulator.h"

namespace {

bool counting = false;
int writes_to_terminal = 0;

}  // namespace

// Takes the place of the C library's write() for the whole executable, the
// curses library included.
extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  if (counting && fd == STDOUT_FILENO) ++writes_to_terminal;
  return syscall(SYS_write, fd, bytes, count);
}

namespace host {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 40;

constexpr uint8_t kStandardPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The video adapter as the display sees it.
struct Page {
  uint8_t mode = 1;
  uint8_t columns = kColumns;
  std::vector<uint8_t> cells = std::vector<uint8_t>(kRows * 80 * 2, 0);
  uint8_t palette[16] = {};
  uint8_t cursor_row = 24;
  uint8_t cursor_col = 0;
  bool cursor_visible = true;
  uint64_t changes = 0;

  Page() { std::memcpy(palette, kStandardPalette, sizeof palette); }
  pc::VideoView view() const {
    pc::VideoView view{.adapter = {},
                       .mode = mode,
                       .columns = columns,
                       .cells = cells.data(),
                       .cursor_row = cursor_row,
                       .cursor_col = cursor_col,
                       .cursor_visible = cursor_visible,
                       .palette = {},
                       .cursor_start_line = 6,
                       .cursor_end_line = 7,
                       .changes = changes};
    std::memcpy(view.palette, palette, sizeof palette);
    return view;
  }
  void put(int row, int col, uint8_t ch, uint8_t attr) {
    cells[(row * columns + col) * 2] = ch;
    cells[(row * columns + col) * 2 + 1] = attr;
    ++changes;
  }
};

// In a child on a pseudo-terminal of 80x25: draws a page, changes it as
// `change` says, draws again; exits with the writes the second frame took.
template <typename Change>
int writes_for_frame(Change change) {
  int terminal = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    Display display;
    std::string error;
    if (!display.take_over(error)) std::_Exit(100);
    Page page;
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kColumns; ++col) page.put(row, col, 'a' + col % 26, 0x07);
    }
    display.draw(page.view(), 0);
    change(page);
    counting = true;
    display.draw(page.view(), 1'000'000);
    counting = false;
    const int writes = writes_to_terminal;
    display.restore();
    std::_Exit(writes);
  }
  // Takes what the child writes until it ends, so that it never blocks.
  char buffer[4096];
  int status = -1;
  bool ended = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !ended && std::chrono::steady_clock::now() < deadline;) {
    pollfd waited{terminal, POLLIN, 0};
    if (poll(&waited, 1, 50) == 1 && read(terminal, buffer, sizeof buffer) <= 0) usleep(10'000);
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(terminal);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DisplayFrame, ScatteredChangesReachTheTerminalInOneWrite) {
  // Cells apart from each other on every row, in several colours and with
  // block graphics: each needs its own cursor move and colour change.
  const int writes = writes_for_frame([](Page& page) {
    for (int row = 0; row < kRows; row += 2) {
      for (int col = row % 5; col < kColumns; col += 9) {
        page.put(row, col, col % 2 ? 0xDB : 'Z', static_cast<uint8_t>(0x10 * (row % 7) + col % 15));
      }
    }
  });
  EXPECT_EQ(writes, 1);
}

TEST(DisplayFrame, AWholeNewPageInColoursIsOneWrite) {
  // Some fifteen kilobytes: more than the curses library holds for a screen
  // this size unless it is given room.
  const int writes = writes_for_frame([](Page& page) {
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kColumns; ++col) {
        page.put(row, col, col % 3 ? 0xDF : 'k',
                 static_cast<uint8_t>(0x11 * ((row + col / 2) % 15)));
      }
    }
  });
  EXPECT_EQ(writes, 1);
}

// What the 80-column terminal is to show for `page` at (row, x).
TerminalCell wanted_at(const Page& page, int row, int x) {
  const bool wide = page.columns == 40;
  const int col = wide ? x / 2 : x;
  const uint8_t* cell = &page.cells[(row * page.columns + col) * 2];
  const CellLook look = cell_look(cell[1], page.mode == 7, page.palette, ColourDepth::indexed256);
  if (look.hidden) return {U' ', look};
  if (!wide) return {cp437_glyph(cell[0]), look};
  const WideGlyph glyphs = wide_glyph(cell[0], col + 1 < page.columns ? cell[2] : uint8_t{0});
  return {x % 2 ? glyphs.right : glyphs.left, look};
}

struct Step {
  const char* what;
  void (*change)(Page&);
};

// Each drawn over the last: what the terminal showed before must not linger.
const Step kSteps[] = {
    {"a page of letters in colours",
     [](Page& page) {
       for (int row = 0; row < kRows; ++row) {
         for (int col = 0; col < kColumns; ++col) {
           page.put(row, col, static_cast<uint8_t>('A' + (row + col) % 26),
                    static_cast<uint8_t>(0x10 * (row % 8) + col % 16));
         }
       }
     }},
    {"scattered cells, blocks that join, a rule of underscores",
     [](Page& page) {
       for (int col = 3; col < 30; col += 4) page.put(col % kRows, col, 0xDB, 0x1E);
       for (int col = 10; col < 20; ++col) page.put(12, col, '_', 0x07);
       page.put(5, 39, 0xC4, 0x06);
       page.cursor_row = 12;
       page.cursor_col = 15;
       ++page.changes;
     }},
    {"a blank where a letter was, the same letters again",
     [](Page& page) {
       page.put(7, 7, ' ', 0x07);
       page.put(8, 8, page.cells[(8 * kColumns + 8) * 2], page.cells[(8 * kColumns + 8) * 2 + 1]);
     }},
    {"colour 6 made yellow in its palette register",
     [](Page& page) {
       page.palette[6] = 0x26;
       ++page.changes;
     }},
    {"eighty columns, monochrome, with hidden, underlined and bright cells",
     [](Page& page) {
       page.mode = 7;
       page.columns = 80;
       for (int row = 0; row < kRows; ++row) {
         for (int col = 0; col < 80; ++col) {
           const uint8_t attrs[] = {0x07, 0x00, 0x01, 0x0F, 0x70};
           page.put(row, col, static_cast<uint8_t>('a' + (row * 3 + col) % 26), attrs[col % 5]);
         }
       }
       page.cursor_visible = false;
     }},
    {"forty columns again, a page of blanks and a title",
     [](Page& page) {
       page.mode = 1;
       page.columns = kColumns;
       for (int row = 0; row < kRows; ++row) {
         for (int col = 0; col < kColumns; ++col) page.put(row, col, ' ', 0x07);
       }
       for (int col = 0; col < 12; ++col)
         page.put(3, col + 14, "Hello \x82t\xE9\x01!"[col % 11], 0x4F);
       page.cursor_visible = true;
       page.cursor_row = 3;
       page.cursor_col = 0;
     }},
};

// The child that draws on a pseudo-terminal: gone, whatever the test found,
// when the test ends.
struct Child {
  pid_t pid = -1;
  int terminal = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (terminal >= 0) close(terminal);
  }
};

TEST(DisplayFrame, TheTerminalShowsEachPageAsItChanges) {
  std::setlocale(LC_ALL, "C.UTF-8");
  int drawn[2], next[2];
  ASSERT_EQ(pipe(drawn), 0);
  ASSERT_EQ(pipe(next), 0);
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = 80;
  Child child;
  child.pid = forkpty(&child.terminal, nullptr, nullptr, &size);
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    // Draws each step's page, says so, and waits until the terminal was read.
    setenv("TERM", "xterm-256color", 1);
    Display display;
    std::string error;
    if (!display.take_over(error)) std::_Exit(100);
    Page page;
    uint64_t now = 0;
    for (const Step& step : kSteps) {
      step.change(page);
      display.draw(page.view(), now += 1'000'000);
      char byte = 0;
      if (::write(drawn[1], "d", 1) != 1 || read(next[0], &byte, 1) != 1) std::_Exit(101);
    }
    display.restore();
    std::_Exit(0);
  }
  close(drawn[1]);
  close(next[0]);
  rig::TerminalEmulator emulator(kRows, 80);
  char buffer[4096];
  const auto take_output = [&](int timeout_ms) {
    pollfd waited{child.terminal, POLLIN, 0};
    if (poll(&waited, 1, timeout_ms) != 1) return false;
    const ssize_t n = read(child.terminal, buffer, sizeof buffer);
    if (n > 0) emulator.take(std::string_view(buffer, static_cast<size_t>(n)));
    return n > 0;
  };
  Page page;
  for (const Step& step : kSteps) {
    step.change(page);
    // The terminal is read while the child draws, so that it never blocks.
    bool done = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !done && std::chrono::steady_clock::now() < deadline;) {
      take_output(0);
      pollfd waited{drawn[0], POLLIN, 0};
      char byte = 0;
      done = poll(&waited, 1, 10) == 1 && read(drawn[0], &byte, 1) == 1;
    }
    ASSERT_TRUE(done) << step.what;
    while (take_output(0)) {
    }
    for (int row = 0; row < kRows; ++row) {
      for (int x = 0; x < 80; ++x) {
        ASSERT_TRUE(rig::shows(emulator, row, x, wanted_at(page, row, x), true)) << step.what;
      }
    }
    if (page.cursor_visible) {
      EXPECT_EQ(emulator.cursor().row, page.cursor_row) << step.what;
      EXPECT_EQ(emulator.cursor().col, page.cursor_col * (page.columns == 40 ? 2 : 1)) << step.what;
    }
    ASSERT_EQ(::write(next[1], "n", 1), 1);
  }
  close(drawn[0]);
  close(next[1]);
}

}  // namespace
}  // namespace host
