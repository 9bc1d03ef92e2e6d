// The command line's settings and the program's way out.
#pragma once

#include <cstdint>

#include "program/serial/line_settings.h"

// Set by Alt-X; the main loop ends when it is non-zero.
extern int16_t quit_requested;

// Fills LineSettings from the command line (count includes the program name);
// calls show_usage, which does not return, when the command line is unusable.
void parse_command_line(int16_t argc, const char* const* argv);

[[noreturn]] void show_usage();
