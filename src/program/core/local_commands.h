// The Alt-key commands that act on the terminal itself.
#pragma once

#include <cstdint>

// The help screen's last row (row 24) while it is up, code page 437: it
// tells the help from a page.
inline constexpr uint8_t kHelpFooterRow = 24;
inline constexpr char kHelpFooter[] = " Appuyez sur une touche pour continuer. ";
static_assert(sizeof(kHelpFooter) - 1 == 40);

void local_command(int16_t key);
// Whether local_command carries out a command for `key`.
uint8_t local_command_key(int16_t key);
void hang_up();
void show_help();
