// Palette register 6 (yellow instead of brown on EGA/VGA) and the bell.
#pragma once

#include <cstdint>

extern uint8_t pal_changed;

void pal_set(uint8_t reg, uint8_t value);
void pal_fix_yellow();
void pal_restore();
void bell(uint8_t n);
