#include "host/loop/signals.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace host {
namespace {

// Every signal whose default action ends the process and that can be caught,
// but for the fatal ones below: each ends the program from the poll loop,
// with the terminal given back. SIGTSTP stops it the same way; SIGWINCH and
// SIGCONT only set the terminal up again.
constexpr int kForwardedSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                     SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGSTKFLT,
                                     SIGIO,   SIGWINCH,  SIGCONT, SIGTSTP};

bool ends_program(int signal) {
  return signal != SIGWINCH && signal != SIGCONT && signal != SIGTSTP;
}
// Faults of the program itself: the terminal is put back in the handler and
// the signal goes on to what was there before (a sanitizer's report).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// A peer that went away is an error on its line; a file that reaches the
// size limit (ulimit -f) is a failed write of the recording, not an end.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

int pipe_fds[2] = {-1, -1};

// Read by the fatal-signal handler: plain data only.
volatile sig_atomic_t terminal_saved = 0;
int terminal_fd = -1;
termios terminal_settings;
char reset_bytes[256];
size_t reset_length = 0;

// The signal that asked the program to end, while the poll loop has yet to act on it.
volatile sig_atomic_t ending_signal = 0;

void restore_terminal_now() {
  if (!terminal_saved) return;
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, reset_bytes, reset_length);
  tcsetattr(terminal_fd, TCSANOW, &terminal_settings);
}

void forward_signal(int signal) {
  const int saved_errno = errno;
  if (ends_program(signal)) {
    // Asked again before the loop came round (it may be held up in a
    // blocking call): end here and now.
    if (ending_signal != 0) {
      restore_terminal_now();
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      sigaction(signal, &action, nullptr);
      raise(signal);
      _exit(128 + signal);
    }
    ending_signal = signal;
  }
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t written = write(pipe_fds[1], &byte, 1);
  errno = saved_errno;
}

struct sigaction previous_fatal_actions[std::size(kFatalSignals)];

// Puts the terminal back, then lets the handler that was there before (the
// default, or a sanitizer's report) have the signal.
void restore_terminal_and_pass_on(int signal) {
  restore_terminal_now();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signal) sigaction(signal, &previous_fatal_actions[i], nullptr);
  }
  raise(signal);
}

void set_handler(int signal, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, previous);
}

}  // namespace

void install_signal_handlers() {
  if (pipe_fds[0] >= 0) return;
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("kap: pipe");
    std::exit(2);
  }
  for (int signal : kForwardedSignals) set_handler(signal, forward_signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) set_handler(signal, forward_signal);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    set_handler(kFatalSignals[i], restore_terminal_and_pass_on, &previous_fatal_actions[i]);
  }
  for (int signal : kIgnoredSignals) set_handler(signal, SIG_IGN);
}

int signal_pipe_fd() { return pipe_fds[0]; }

int take_signal() {
  unsigned char byte = 0;
  return read(pipe_fds[0], &byte, 1) == 1 ? byte : 0;
}

void remember_terminal_state(int fd) {
  terminal_saved = 0;
  if (tcgetattr(fd, &terminal_settings) != 0) return;
  terminal_fd = fd;
  reset_length = 0;
  terminal_saved = 1;
}

void set_emergency_reset(const std::string& bytes) {
  reset_length = std::min(bytes.size(), sizeof reset_bytes);
  std::memcpy(reset_bytes, bytes.data(), reset_length);
}

void forget_terminal_state() { terminal_saved = 0; }

void stop_process() {
  set_handler(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  set_handler(SIGTSTP, forward_signal);
}

void die_by_signal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // for a signal that does not end the process
}

}  // namespace host
