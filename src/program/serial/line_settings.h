// The line the command line chose: the port the program talks through, its
// speed and character format. Read by everything that sends on the line.
#pragma once

#include <cstdint>

struct LineSettingsRecord {
  uint8_t port = 1;       // COM port 1 to 4
  uint16_t speed = 1200;  // bit/s, shown on the status row
  int16_t format = 7;     // 7: E 7 1, 8: N 8 1
};

extern LineSettingsRecord LineSettings;
