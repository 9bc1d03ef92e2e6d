// F3 and F4: the decoder's page mode and colour intensity.
#include "program/keyboard/display_keys.h"

#include <cstdint>

#include "program/screen/screen.h"
#include "program/videotex/videotex.h"

namespace {

constexpr uint8_t kIntensityBit = 0x08;
constexpr uint8_t kForegroundBits = 0x07;

uint8_t dimmed(uint8_t attr) { return attr & static_cast<uint8_t>(~kIntensityBit); }

// Black stays black: only a coloured foreground is brightened.
uint8_t brightened(uint8_t attr) {
  return (attr & kForegroundBits) != 0 ? static_cast<uint8_t>(attr | kIntensityBit) : attr;
}

// Every cell of the page window, edges included, rows in the outer loop.
void rewrite_page_window(uint8_t (*rewrite)(uint8_t attr)) {
  for (int16_t row = PageWindow.top; row <= PageWindow.bottom; ++row) {
    for (int16_t col = PageWindow.left; col <= PageWindow.right; ++col) {
      const uint8_t c = static_cast<uint8_t>(col);
      const uint8_t r = static_cast<uint8_t>(row);
      scr_set_attr(c, r, rewrite(scr_get_attr(c, r)));
    }
  }
}

}  // namespace

void kbd_toggle_page_mode() { DecoderState.page_mode = DecoderState.page_mode != 0 ? 0 : 1; }

void kbd_toggle_intensity() {
  DecoderState.intensity = DecoderState.intensity != 0 ? 0 : kIntensityBit;
  if (DecoderState.intensity == 0) {
    TextCursor.attr = dimmed(TextCursor.attr);
    rewrite_page_window(dimmed);
  } else {
    TextCursor.attr = static_cast<uint8_t>(TextCursor.attr | kIntensityBit);
    rewrite_page_window(brightened);
  }
}
