// How a frame reaches the user's terminal: the display on a pseudo-terminal,
// with this executable's own write() counting the writes to standard output.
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
#include <vector>

#include "host/terminal/draw/display.h"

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

struct Page {
  std::vector<uint8_t> cells = std::vector<uint8_t>(kRows * kColumns * 2, 0);
  uint64_t changes = 0;
  pc::VideoView view() {
    return {.adapter = {},
            .mode = 1,
            .columns = kColumns,
            .cells = cells.data(),
            .cursor_row = 24,
            .cursor_col = 0,
            .cursor_visible = true,
            .palette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63},
            .cursor_start_line = 6,
            .cursor_end_line = 7,
            .changes = changes};
  }
  void put(int row, int col, uint8_t ch, uint8_t attr) {
    cells[(row * kColumns + col) * 2] = ch;
    cells[(row * kColumns + col) * 2 + 1] = attr;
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

}  // namespace
}  // namespace host
