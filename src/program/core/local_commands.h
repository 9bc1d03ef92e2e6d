// The Alt-key commands that act on the terminal itself.
#pragma once

#include <cstdint>

void local_command(int16_t key);
// Whether local_command carries out a command for `key`.
uint8_t local_command_key(int16_t key);
void hang_up();
void show_help();
