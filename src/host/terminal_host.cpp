#include "host/terminal_host.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "host/loop/clock.h"
#include "host/loop/signals.h"
#include "host/terminal/cp437.h"
#include "host/terminal/notice.h"
#include "machine/machine.h"

namespace host {
namespace {

constexpr int kInputFd = STDIN_FILENO;

// While the screen keeps changing it is drawn at most once in this time;
// bytes that stream in meanwhile are brought in one batch per frame.
constexpr uint64_t kFrameUs = 33'000;

}  // namespace

InputCharset input_charset_from_locale() {
  InputCharset charset;
  charset.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (charset.utf8) return charset;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    // Bytes the locale gives no printable character are the meta bit.
    const wint_t ch = btowc(byte);
    charset.high_bytes[byte - 0x80] = ch == WEOF || ch < 0xA0 ? 0 : static_cast<char32_t>(ch);
  }
  return charset;
}

TerminalHost::TerminalHost(std::vector<HostLine*> lines)
    : lines_(std::move(lines)), decoder_(input_charset_from_locale()), pacer_(kFrameUs) {
  hold_clock();
}

uint64_t TerminalHost::now_us() { return host::now_us(); }

void TerminalHost::wait_for_events(pc::Machine& machine, uint64_t deadline_us) {
  show(machine);
  loop_.watch(signal_pipe_fd(), POLLIN, [this](short) { handle_signals(); });
  const uint64_t now = now_us();
  uint64_t wake_us = std::min(deadline_us, decoder_.deadline_us());
  wake_us = std::min(wake_us, key_queue_.next_due_us());
  wake_us = std::min(wake_us, display_.next_change_us(now));
  wake_us = std::min(wake_us, pacer_.due_us());
  wake_us = std::min(wake_us, pacer_.batch_us(machine.next_receive_us()));
  for (HostLine* line : lines_) {
    line->watch(loop_);
    wake_us = std::min(wake_us, line->next_timer_us());
  }
  // The terminal is always read, however many keys wait: a local command
  // typed now must not sit behind them.
  loop_.watch(kInputFd, POLLIN, [this](short revents) {
    if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) read_keys();
  });

  loop_.wait(wake_us);

  for (HostLine* line : lines_) line->on_wake();
  machine.lines_may_have_changed();
  decoder_.expire(now_us(), decoded_);
  take_host_keys(machine);
  queue_keys();
  while (const std::optional<pc::PcKey> key = key_queue_.take(now_us())) machine.press_key(*key);
}

void TerminalHost::take_host_keys(pc::Machine& machine) {
  if (!host_key_) return;
  std::erase_if(decoded_, [&](const Keystroke& typed) { return host_key_(typed.key, machine); });
}

void TerminalHost::queue_keys() {
  if (key_queue_.add(decoded_) != 0) {
    post_notice("Too much typed ahead: the rest of the paste is dropped");
  }
  decoded_.clear();
}

void TerminalHost::read_keys() {
  uint8_t buffer[256];
  const ssize_t count = read(kInputFd, buffer, sizeof buffer);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // The terminal was closed under the program: end as a hang-up would.
  if (count <= 0) end_by_signal(SIGHUP);
  decoder_.feed(std::span<const uint8_t>(buffer, static_cast<size_t>(count)), now_us(), decoded_);
}

void TerminalHost::handle_signals() {
  while (const int signal = take_signal()) {
    if (signal == SIGTSTP) {
      display_.suspend();
      stop_process();
    } else if (signal == SIGCONT) {
      display_.resume();  // the shell had the terminal meanwhile
    } else if (signal == SIGWINCH) {
      display_.resize();
    } else {
      end_by_signal(signal);
    }
  }
}

void TerminalHost::end_by_signal(int signal) {
  display_.restore();
  std::fflush(stdout);
  throw ProgramEnd{128 + signal, {}, signal};
}

void TerminalHost::show(pc::Machine& machine) {
  if (!display_.active()) {
    std::string error;
    if (!display_.take_over(error)) throw ProgramEnd{2, error};
  }
  const pc::VideoView view = machine.video();
  const uint64_t now = now_us();
  pacer_.set_streaming(machine.next_receive_us() != UINT64_MAX, now);
  if (!display_.stale(view, now)) {
    pacer_.drawn_all();
  } else if (pacer_.draw_now(now)) {
    display_.draw(view, now);
  }
}

void TerminalHost::present(pc::Machine& machine) { show(machine); }

void TerminalHost::print_line(std::string_view cp437_text) {
  const std::string text = cp437_to_locale_text(cp437_text) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void TerminalHost::exit_program(uint8_t status) {
  display_.restore();
  std::fflush(stdout);
  throw ProgramEnd{status, {}};
}

void TerminalHost::speaker(uint16_t hertz) {
  if (hertz != 0 && speaker_hertz_ == 0) display_.beep();
  speaker_hertz_ = hertz;
}

}  // namespace host
