// Key reading, Minitel key translation and the keyboard interrupt hooks.
#pragma once

#include <cstdint>

#include "program/platform.h"

// 1 to 255: the character the BIOS gives (code page 437); kScanCodeBase +
// scan code for a key whose character is 0.
using KeyCode = int16_t;
inline constexpr KeyCode kScanCodeBase = 1000;

int16_t kbd_read_key();
uint8_t kbd_translate(int16_t key);
// The key of the translation table that sends `bytes` while carrier is up
// (the first one, where several do), or 0: for whatever names what is sent.
int16_t kbd_key_sending(const uint8_t* bytes, uint8_t length);

extern InterruptHandler kbd_old_vector;
extern InterruptHandler break_old_vector;

void kbd_hook(int16_t install);
void break_hook(int16_t remove);
void kbd_hook_handler();
void break_hook_handler();
