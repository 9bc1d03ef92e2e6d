// The command line's settings and the program's way out.
#pragma once

#include <cstdint>

struct LineSettingsRecord {
  uint8_t port = 1;       // COM port 1 to 4
  uint16_t speed = 1200;  // bit/s, shown on the status row
  int16_t format = 7;     // 7: E 7 1, 8: N 8 1
};

extern LineSettingsRecord LineSettings;

// Set by Alt-X; the main loop ends when it is non-zero.
extern int16_t quit_requested;

// Fills LineSettings from the command line (count includes the program name);
// calls show_usage, which does not return, when the command line is unusable.
void parse_command_line(int16_t argc, const char* const* argv);

[[noreturn]] void show_usage();
