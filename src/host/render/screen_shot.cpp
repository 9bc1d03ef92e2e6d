/*
 * Freezes the adapter's 25 text rows and palette into a ScreenShot, then turns attribute bytes
 * into EGA colour values and those into RGB. The cells are copied, so a shot stays as it is while
 * the machine runs on.
 */
#include "host/render/screen_shot.h"

namespace host {
namespace {

constexpr unsigned kRows = 25;
constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kBrightBit = 0x08;

// What a monochrome monitor shows: off, normal and bright green-grey, as
// EGA colour values of the grey they stand for.
constexpr uint8_t kMonoOff = 0x00;
constexpr uint8_t kMonoNormal = 0x07;
constexpr uint8_t kMonoBright = 0x3F;

CellColours mono_colours(uint8_t attr) {
  const uint8_t fg = attr & 0x07;
  const uint8_t bg = (attr >> 4) & 0x07;
  const bool blink = (attr & kBlinkBit) != 0;
  const uint8_t ink = (attr & kBrightBit) != 0 ? kMonoBright : kMonoNormal;
  // The bright bit is not looked at here, so 0x70 and 0x78 both come out as black on normal grey.
  if (bg == 0x07 && fg == 0) return {kMonoOff, kMonoNormal, blink, false};  // reverse
  if (bg == 0 && fg == 0) return {kMonoOff, kMonoOff, blink, false};        // hidden
  return {ink, kMonoOff, blink, fg == 1};
}

}  // namespace

ScreenShot take_screen_shot(const pc::VideoView& view) {
  ScreenShot shot;
  shot.adapter = view.adapter;
  shot.mode = view.mode;
  shot.columns = view.columns;
  shot.rows = kRows;
  shot.cells.assign(view.cells, view.cells + kRows * view.columns * 2);
  for (unsigned i = 0; i < 16; ++i) shot.palette[i] = view.palette[i];
  return shot;
}

CellColours cell_colours(const ScreenShot& shot, uint8_t attr) {
  if (shot.mode == 7) return mono_colours(attr);
  // Bit 7 means blink, which leaves palette entries 0 to 7 for the background: 0x9E is entry 14 on
  // entry 1, blinking.
  return {shot.palette[attr & 0x0F], shot.palette[(attr >> 4) & 0x07], (attr & kBlinkBit) != 0,
          false};
}

// Each gun adds 0xAA for its strong bit and 0x55 for its weak one: 0x14 has bits 2 and 4 set and
// gives AA, 55, 00, a brown.
Rgb ega_rgb(uint8_t rgbRGB) {
  const auto level = [rgbRGB](int strong_bit, int weak_bit) {
    return static_cast<uint8_t>(((rgbRGB >> strong_bit) & 1) * 0xAA +
                                ((rgbRGB >> weak_bit) & 1) * 0x55);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

}  // namespace host
