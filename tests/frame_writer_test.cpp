// Frames written for real terminal descriptions, read back by a terminal
// emulator (libvterm): whatever the cells were before, the terminal ends up
// showing exactly the cells that were put, in their colours and attributes.
#include "host/terminal/draw/frame_writer.h"

#include <gtest/gtest.h>

#include "support/terminal_emulator.h"
// After the emulator's header: the terminfo names are macros.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

namespace host {
namespace {

using rig::shows;
using Emulator = rig::TerminalEmulator;

constexpr int kRows = 25;
constexpr int kColumns = 80;

// The writer for the terminal `name` describes, as terminfo has it here.
FrameWriter writer_for(const char* name) {
  int status = 0;
  if (setupterm(name, -1, &status) != OK) ADD_FAILURE() << "no terminfo entry for " << name;
  TerminalStrings strings;
  strings.load();
  del_curterm(cur_term);  // the strings keep what they need
  FrameWriter writer(std::move(strings));
  writer.start(kRows, kColumns);
  return writer;
}

struct Terminal {
  const char* name;
  int colours;  // 0, 8, 16 or 256: the colours the frames use
};

class FrameWriterOn : public ::testing::TestWithParam<Terminal> {};

// Frames of scattered cells, runs of one glyph, blanks and block graphics in
// changing looks, each drawn over the last.
TEST_P(FrameWriterOn, TheTerminalShowsWhatWasPut) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const Terminal terminal = GetParam();
  FrameWriter writer = writer_for(terminal.name);
  Emulator emulator(kRows, kColumns);
  std::vector<TerminalCell> wanted(kRows * kColumns);
  std::mt19937 random(7);
  const char32_t glyphs[] = {U' ', U'A', U'z', U'_', U'█', U'▀', U'é', U'─', U'·'};
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto random_look = [&] {
    CellLook look;
    if (terminal.colours > 0) {
      look.fg = static_cast<int16_t>(pick(terminal.colours));
      look.bg = static_cast<int16_t>(pick(terminal.colours));
    }
    look.bold = pick(4) == 0;
    look.underline = pick(6) == 0;
    look.reverse = pick(5) == 0;
    return look;
  };
  for (int frame = 0; frame < 40; ++frame) {
    const int changes = frame % 10 == 0 ? kRows * kColumns : 1 + pick(300);
    for (int i = 0; i < changes; ++i) {
      const int at = frame % 10 == 0 ? i : pick(kRows * kColumns);
      const TerminalCell cell{glyphs[pick(std::size(glyphs))],
                              pick(3) ? wanted[at].look : random_look()};
      // Runs of the same cell, which a terminal may repeat.
      const int run = pick(8) == 0 ? std::min(1 + pick(30), kColumns - at % kColumns) : 1;
      for (int k = 0; k < run; ++k) {
        wanted[at + k] = cell;
        writer.put((at + k) / kColumns, (at + k) % kColumns, cell);
      }
    }
    const int cursor_row = pick(kRows + 5) - 2;
    const int cursor_col = pick(kColumns);
    writer.place_cursor(cursor_row, cursor_col);
    emulator.take(writer.frame());
    for (int at = 0; at < kRows * kColumns; ++at) {
      ASSERT_TRUE(shows(emulator, at / kColumns, at % kColumns, wanted[at], terminal.colours > 0))
          << "after frame " << frame;
    }
    if (cursor_row >= 0 && cursor_row < kRows) {
      EXPECT_EQ(emulator.cursor().row, cursor_row);
      EXPECT_EQ(emulator.cursor().col, cursor_col);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, FrameWriterOn,
                         ::testing::Values(Terminal{"xterm-256color", 256}, Terminal{"xterm", 8},
                                           Terminal{"screen", 8}, Terminal{"vt100", 0},
                                           Terminal{"linux", 8}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(FrameWriter, AFrameWithNothingNewWritesNothing) {
  FrameWriter writer = writer_for("xterm-256color");
  writer.put(3, 4, {U'A', {.fg = 3, .bg = 4, .bold = true}});
  writer.place_cursor(10, 10);
  EXPECT_NE(writer.frame(), "");
  writer.put(3, 4, {U'A', {.fg = 3, .bg = 4, .bold = true}});
  writer.place_cursor(10, 10);
  EXPECT_EQ(writer.frame(), "");
}

TEST(FrameWriter, ControlCharactersNeverReachTheTerminal) {
  std::setlocale(LC_ALL, "C.UTF-8");
  FrameWriter writer = writer_for("xterm-256color");
  Emulator emulator(kRows, kColumns);
  const char32_t controls[] = {U'\x1b', U'\a', U'\r', U'\n', U'\x9b', U'\x7f', U'\0'};
  for (int col = 0; col < static_cast<int>(std::size(controls)); ++col) {
    writer.put(0, col, {controls[col], {}});
  }
  writer.place_cursor(-1, 0);
  const std::string bytes = writer.frame();
  emulator.take(bytes);
  for (int col = 0; col < static_cast<int>(std::size(controls)); ++col) {
    EXPECT_TRUE(shows(emulator, 0, col, {U'?', {}}, true));
  }
  EXPECT_EQ(bytes.find_first_of(std::string("\a\r\n\x7f\0", 5)), std::string::npos);
}

TEST(FrameWriter, TheBottomRightCellIsLeftOutWhereWritingItWouldScroll) {
  // "ansi" wraps at once at the margin: the last cell would scroll the page.
  FrameWriter writer = writer_for("ansi");
  writer.put(kRows - 1, kColumns - 1, {U'Q', {}});
  writer.put(kRows - 1, kColumns - 2, {U'P', {}});
  const std::string bytes = writer.frame();
  EXPECT_NE(bytes.find('P'), std::string::npos);
  EXPECT_EQ(bytes.find('Q'), std::string::npos);
}

}  // namespace
}  // namespace host
