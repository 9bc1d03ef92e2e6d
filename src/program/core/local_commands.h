// The Alt-key commands that act on the terminal itself.
#pragma once

#include <cstdint>

// The help screen's first and last rows (code page 437, 40 characters each,
// in reverse video): what shows that the help is up.
inline constexpr char kHelpTitle[] = "KAP par l'\x82quipe KAP \xFE Touches Fonction ";
inline constexpr char kHelpFooter[] = " Appuyez sur une touche pour continuer. ";
inline constexpr uint8_t kHelpTitleAttr = 0x70;
static_assert(sizeof(kHelpTitle) - 1 == 40);
static_assert(sizeof(kHelpFooter) - 1 == 40);

void local_command(int16_t key);
// Whether local_command carries out a command for `key`.
uint8_t local_command_key(int16_t key);
void hang_up();
void show_help();
