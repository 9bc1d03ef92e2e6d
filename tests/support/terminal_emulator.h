// A terminal emulator nobody on the project wrote (libvterm), fed what a
// program writes to its terminal, to read back what the terminal shows.
#pragma once

#include <gtest/gtest.h>
#include <vterm.h>

#include <string_view>

#include "host/terminal/draw/frame_writer.h"

namespace rig {

class TerminalEmulator {
 public:
  TerminalEmulator(int rows, int columns);
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  void take(std::string_view bytes);
  VTermScreenCell cell(int row, int col) const;
  VTermPos cursor() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// Whether the emulator shows `wanted` at (row, col): its glyph, its video
// attributes and, when `colours`, its colours.
::testing::AssertionResult shows(const TerminalEmulator& emulator, int row, int col,
                                 const host::TerminalCell& wanted, bool colours);

}  // namespace rig
