/*
 * Runs the session between the program's steps: shows the screen, sleeps until something is due,
 * then passes on what arrived. The terminal, the lines and the clients all register with one poll
 * loop, and the earliest time any of them asks for bounds the sleep. The program is ended by
 * throwing ProgramEnd, after the terminal has been restored, except when it could not be taken
 * over at all.
 */
#include "host/session_host.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "host/loop/clock.h"
#include "host/loop/signals.h"
#include "machine/machine.h"

namespace host {

SessionHost::SessionHost(std::vector<HostLine*> lines, Screen screen)
    : lines_(std::move(lines)), headless_(screen == Screen::headless) {
  hold_clock();
}

uint64_t SessionHost::now_us() { return host::now_us(); }

void SessionHost::wait_for_events(pc::Machine& machine, uint64_t deadline_us) {
  show(machine);
  loop_.watch(signal_pipe_fd(), POLLIN, [this](short) { handle_signals(); });
  // The wake-up time can only move earlier from here, so the machine's deadline is never overslept
  // by choice.
  uint64_t wake_us = deadline_us;
  const uint64_t receive_us = machine.next_receive_us();
  if (headless_) {
    stream_pacer_.set_streaming(receive_us != UINT64_MAX, now_us());
    stream_pacer_.drawn_all(now_us());
    wake_us = std::min(wake_us, stream_pacer_.batch_us(receive_us));
  } else {
    wake_us = std::min(wake_us, terminal_.next_wake_us(receive_us, now_us()));
    terminal_.watch(loop_);
  }
  for (HostLine* line : lines_) {
    line->watch(loop_);
    wake_us = std::min(wake_us, line->next_timer_us());
  }
  for (SessionClient* client : clients_) {
    client->watch(loop_);
    wake_us = std::min(wake_us, client->next_wake_us(now_us()));
  }

  loop_.wait(wake_us);

  // The terminal was closed under the program: end as a hang-up would.
  if (terminal_.closed()) end_by_signal(SIGHUP);
  // Lines go first so that the machine, and then the clients, see what has just arrived on them.
  for (HostLine* line : lines_) line->on_wake();
  machine.lines_may_have_changed();
  if (!headless_) terminal_.press_due_keys(machine, now_us());
  for (SessionClient* client : clients_) client->after_wait(machine, now_us());
}

void SessionHost::handle_signals() {
  // Takes signals until none is left, as several may be waiting behind one wake-up.
  while (const int signal = take_signal()) {
    if (signal == SIGTSTP) {
      // The terminal is given up before the process stops, so that the shell finds it usable.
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

void SessionHost::end_by_signal(int signal) {
  terminal_.restore();
  std::fflush(stdout);
  // The status follows the shell's custom of 128 plus the signal: a hang-up, signal 1, gives 129.
  throw ProgramEnd{128 + signal, {}, signal};
}

void SessionHost::show(pc::Machine& machine) {
  // Clients come before the headless test because a script needs the screen even when no terminal
  // shows it.
  for (SessionClient* client : clients_) client->present(machine, now_us());
  if (headless_) return;
  if (!terminal_.active()) {
    std::string error;
    if (!terminal_.take_over(error)) throw ProgramEnd{2, error};
  }
  const pc::VideoView screen =
      mark_left_out_ != nullptr ? mark_left_out_->page_view(machine.video()) : machine.video();
  terminal_.show(screen, machine.next_receive_us(), now_us());
}

void SessionHost::present(pc::Machine& machine) { show(machine); }

void SessionHost::print_line(std::string_view cp437_text) { terminal_.print_line(cp437_text); }

void SessionHost::exit_program(uint8_t status) {
  terminal_.restore();
  std::fflush(stdout);
  throw ProgramEnd{status, {}};
}

void SessionHost::speaker(uint16_t hertz) {
  // Beeps only when silence turns into sound: going from 440 to 880 hertz adds no beep, and a 0 in
  // between allows the next one.
  if (hertz != 0 && speaker_hertz_ == 0 && !headless_) terminal_.beep();
  speaker_hertz_ = hertz;
}

}  // namespace host
