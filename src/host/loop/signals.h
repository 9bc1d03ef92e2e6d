// Signals for the host: the ones that end or resize the program become bytes
// on a pipe that the poll loop watches, so they are handled outside signal
// context; fatal ones put the terminal back before the process dies.
#pragma once

#include <string>

namespace host {

void install_signal_handlers();
// The read end of the pipe: readable when a signal is waiting.
int signal_pipe_fd();
// The next signal caught (SIGWINCH, SIGCONT, SIGTSTP, or one that asks the
// program to end), or 0.
int take_signal();

// What a fatal signal restores: the settings of the terminal on `fd` as they
// are now, and the bytes that leave full screen.
void remember_terminal_state(int fd);
void set_emergency_reset(const std::string& bytes);
void forget_terminal_state();

// Stops the process as SIGTSTP would have by default (a shell's job
// control sees it stop); returns once it goes on.
void stop_process();

// Ends the process by `signal` as if it had not been caught, so the parent
// sees why it ended.
[[noreturn]] void die_by_signal(int signal);

}  // namespace host
