// A still copy of what the video adapter shows, and the colours each cell is
// shown in: what every output format is made from.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace host {

// The widest text mode's columns.
inline constexpr unsigned kMaxColumns = 80;

struct ScreenShot {
  pc::Adapter adapter = pc::Adapter::vga;
  uint8_t mode = 3;
  uint8_t columns = 80;  // 40 or kMaxColumns
  uint8_t rows = 25;
  std::vector<uint8_t> cells;  // character/attribute pairs, row by row
  std::array<uint8_t, 16> palette{};

  uint8_t ch(unsigned row, unsigned col) const { return cells[(row * columns + col) * 2]; }
  uint8_t attr(unsigned row, unsigned col) const { return cells[(row * columns + col) * 2 + 1]; }
};

ScreenShot take_screen_shot(const pc::VideoView& view);

// A cell's colours as EGA colour values (rgbRGB, 0 to 63), blinking cells in
// their "on" phase.
struct CellColours {
  uint8_t fg;
  uint8_t bg;
  bool blink;
  bool underline;
  bool operator==(const CellColours&) const = default;
};
CellColours cell_colours(const ScreenShot& shot, uint8_t attr);

struct Rgb {
  uint8_t r, g, b;
};
// The colour the VGA's DAC gives an EGA colour value as the BIOS loads it.
Rgb ega_rgb(uint8_t rgbRGB);

}  // namespace host
