/*
 * Runs the program's dealings with the outside from one poll loop. Each wait first draws the
 * screen, then sleeps until input, a signal or the earliest timer, and afterwards serves the lines
 * before the keys. The program's end travels as a ProgramEnd exception, thrown with the terminal
 * already given back, or never taken when taking it over failed.
 */
#include "host/terminal_host.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "host/loop/clock.h"
#include "host/loop/signals.h"
#include "machine/machine.h"

namespace host {

TerminalHost::TerminalHost(std::vector<HostLine*> lines) : lines_(std::move(lines)) {
  hold_clock();
}

uint64_t TerminalHost::now_us() { return host::now_us(); }

void TerminalHost::wait_for_events(pc::Machine& machine, uint64_t deadline_us) {
  show(machine);
  loop_.watch(signal_pipe_fd(), POLLIN, [this](short) { handle_signals(); });
  uint64_t wake_us =
      std::min(deadline_us, terminal_.next_wake_us(machine.next_receive_us(), now_us()));
  for (HostLine* line : lines_) {
    line->watch(loop_);
    wake_us = std::min(wake_us, line->next_timer_us());
  }
  terminal_.watch(loop_);

  loop_.wait(wake_us);

  // The terminal was closed under the program: end as a hang-up would.
  if (terminal_.closed()) end_by_signal(SIGHUP);
  for (HostLine* line : lines_) line->on_wake();
  machine.lines_may_have_changed();
  // Reads the clock afresh: the wait took time, and a key is due or not by the time after it.
  terminal_.press_due_keys(machine, now_us());
}

void TerminalHost::handle_signals() {
  // One wake-up may stand for several signals, so they are taken until 0 comes back; one that ends
  // the program throws out of the loop.
  while (const int signal = take_signal()) {
    if (signal == SIGTSTP) {
      terminal_.suspend();
      stop_process();
    } else if (signal == SIGCONT) {
      terminal_.resume();  // the shell had the terminal meanwhile
    } else if (signal == SIGWINCH) {
      terminal_.resize();
    } else {
      end_by_signal(signal);
    }
  }
}

void TerminalHost::end_by_signal(int signal) {
  terminal_.restore();
  std::fflush(stdout);
  // The shell's convention for a death by signal: SIGINT, 2, gives status 130.
  throw ProgramEnd{128 + signal, {}, signal};
}

void TerminalHost::show(pc::Machine& machine) {
  if (!terminal_.active()) {
    std::string error;
    if (!terminal_.take_over(error)) throw ProgramEnd{2, error};
  }
  terminal_.show(machine.video(), machine.next_receive_us(), now_us());
}

void TerminalHost::present(pc::Machine& machine) { show(machine); }

void TerminalHost::print_line(std::string_view cp437_text) { terminal_.print_line(cp437_text); }

void TerminalHost::exit_program(uint8_t status) {
  terminal_.restore();
  std::fflush(stdout);
  throw ProgramEnd{status, {}};
}

void TerminalHost::speaker(uint16_t hertz) {
  // Beeps only when sound starts after silence: 440, 880, 0, 440 gives two beeps.
  if (hertz != 0 && speaker_hertz_ == 0) terminal_.beep();
  speaker_hertz_ = hertz;
}

}  // namespace host
