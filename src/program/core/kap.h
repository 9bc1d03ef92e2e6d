// The program's entry: start-up, the main loop and shut-down.
#pragma once

#include <cstdint>

// Runs the whole program; ends it with status 0 after Alt-X (255 after the
// usage text). Never returns.
[[noreturn]] void kap_main(int16_t argc, const char* const* argv);

// The two halves of kap_main around its loop, in the orders they must keep.
void start_up(int16_t argc, const char* const* argv);
void shut_down();
