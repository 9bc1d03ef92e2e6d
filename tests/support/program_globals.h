// Puts every global of the program back to its initial value, so that each
// test starts from a program that has never run.
#pragma once

namespace rig {

void reset_program_globals();

}  // namespace rig
