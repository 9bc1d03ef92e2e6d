// The host program: takes its options out of the command line, builds the
// lines, the machine and the terminal around them, and runs the program.
#pragma once

namespace host {

// The exit status. A failure that stops the run (memory runs out) is said on
// standard error once the terminal has been given back.
int run(int argc, char** argv);

}  // namespace host
