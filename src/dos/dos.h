// Start-up services of the DOS platform, for the programs built on it.
#pragma once

#include <cstdint>

// Readies the interrupt entry (its stack) and makes DOS's Ctrl-C check
// harmless: INT 23h returns at once, so a Ctrl-C that reaches DOS cannot end
// the program with its interrupt vectors still pointing into it. DOS puts
// INT 23h back itself when the program ends.
void dos_start_platform();

// The command tail of the PSP split at blanks into argv[1..], argv[0] being
// `program`; returns argc. The strings stay valid for the whole run.
int16_t dos_command_line(const char* program, const char** argv, int16_t max_args);

// Raw output to standard output (DOS handle 1).
void dos_write(const char* text, uint16_t length);

// The segment of the PSP, stored by the start-up code.
extern "C" uint16_t dos_psp_segment;
