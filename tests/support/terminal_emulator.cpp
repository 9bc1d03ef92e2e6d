/*
 * Runs a libvterm terminal of fixed size and compares the cells it shows with wanted ones. Bytes
 * go in through take() and change the state behind vt_; cell() and cursor() only read that state,
 * and shows() compares the result of cell() with a wanted cell, stopping at the first difference.
 */
#include "support/terminal_emulator.h"

namespace rig {

TerminalEmulator::TerminalEmulator(int rows, int columns)
    : vt_(vterm_new(rows, columns)), screen_(vterm_obtain_screen(vt_)) {
  // Set before any input, so that multi-byte characters arrive as one glyph.
  vterm_set_utf8(vt_, 1);
  vterm_screen_reset(screen_, 1);
}

// The screen belongs to the VTerm and goes with it.
TerminalEmulator::~TerminalEmulator() { vterm_free(vt_); }

void TerminalEmulator::take(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

VTermScreenCell TerminalEmulator::cell(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, {row, col}, &cell);
  return cell;
}

VTermPos TerminalEmulator::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos;
}

::testing::AssertionResult shows(const TerminalEmulator& emulator, int row, int col,
                                 const host::TerminalCell& wanted, bool colours) {
  const VTermScreenCell cell = emulator.cell(row, col);
  // A cell that was never written or was erased holds 0, which counts as a space.
  const char32_t glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
  const auto fails = [&](const char* what) {
    return ::testing::AssertionFailure() << what << " differs at row " << row << " column " << col;
  };
  if (glyph != wanted.glyph) return fails("the glyph");
  if ((cell.attrs.bold != 0) != wanted.look.bold) return fails("bold");
  if ((cell.attrs.underline != 0) != wanted.look.underline) return fails("underline");
  if ((cell.attrs.reverse != 0) != wanted.look.reverse) return fails("reverse");
  if ((cell.attrs.blink != 0) != wanted.look.blink) return fails("blink");
  if (colours) {
    const auto matches = [](const VTermColor& shown, int16_t colour, bool foreground) {
      // A negative colour means the terminal's default; any other must be that palette index, so
      // an RGB colour does not match.
      if (colour < 0) {
        return foreground ? VTERM_COLOR_IS_DEFAULT_FG(&shown) : VTERM_COLOR_IS_DEFAULT_BG(&shown);
      }
      return VTERM_COLOR_IS_INDEXED(&shown) && shown.indexed.idx == colour;
    };
    if (!matches(cell.fg, wanted.look.fg, true)) return fails("the foreground");
    if (!matches(cell.bg, wanted.look.bg, false)) return fails("the background");
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rig
