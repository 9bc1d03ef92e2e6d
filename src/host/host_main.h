// The host program: takes its options out of the command line, builds the
// lines, the machine and the terminal around them, and runs the program.
#pragma once

namespace host {

// Returns only for --help or a bad option (the exit status); otherwise the
// program ends the process itself.
int run(int argc, char** argv);

}  // namespace host
