// The command line's settings and the program's way out.
#pragma once

#include <cstdint>

#include "program/serial/line_settings.h"

// What the command line takes: a port from 1 to 4, then, in either order, a
// format (7 or 8) and a speed, which in the second position must be above 75.
inline constexpr int16_t kFirstPort = 1;
inline constexpr int16_t kLastPort = 4;
inline constexpr int16_t kSevenBits = 7;
inline constexpr int16_t kEightBits = 8;
inline constexpr int16_t kSlowestSecondSpeed = 75;
// The arguments after the program's name that it reads.
inline constexpr int16_t kArgumentsRead = 3;
inline constexpr uint8_t kUsageStatus = 255;

// Set by Alt-X; the main loop ends when it is non-zero.
extern int16_t quit_requested;

// Fills LineSettings from the command line (count includes the program name);
// calls show_usage, which does not return, when the command line is unusable.
void parse_command_line(int16_t argc, const char* const* argv);

[[noreturn]] void show_usage();
