// Puts every global of the program back to its initial value, so that each
// run (a test, a rendered page) starts from a program that has never run.
#pragma once

void reset_program_globals();
