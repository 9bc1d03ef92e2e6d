// Palette register 6 shown as yellow on EGA/VGA, and the speaker bell.
#include "program/screen/palette.h"

#include "program/platform.h"
#include "program/screen/screen.h"

constinit uint8_t pal_changed = 0;

namespace {

constexpr uint8_t kYellowRegister = 6;
constexpr uint8_t kYellow = 0x26;  // rgbRGB: full red, two-thirds green
constexpr uint8_t kBrown = 0x14;   // the register's standard value
// An adapter without EGA services leaves BL as it was asked.
constexpr uint8_t kEgaInfoRequest = 0x10;

constexpr uint16_t kBellHertz = 1000;
constexpr uint16_t kBellToneMs = 500;
constexpr uint16_t kBellPauseMs = 100;

}  // namespace

void pal_set(uint8_t reg, uint8_t value) { bios_set_palette_register(reg, value); }

void pal_fix_yellow() {
  if (ScreenInfo.colour == 0) return;
  if (bios_ega_info(kEgaInfoRequest) == kEgaInfoRequest) return;
  pal_set(kYellowRegister, kYellow);
  pal_changed = 1;
}

void pal_restore() {
  if (pal_changed != 1) return;
  pal_set(kYellowRegister, kBrown);
  pal_changed = 0;
}

void bell(uint8_t n) {
  while (n != 0) {
    speaker_tone_on(kBellHertz);
    platform_wait_ms(kBellToneMs);
    speaker_tone_off();
    --n;
    if (n != 0) platform_wait_ms(kBellPauseMs);
  }
}
