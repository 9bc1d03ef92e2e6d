#include "host/terminal/terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "host/terminal/cp437.h"
#include "host/terminal/notice.h"

namespace host {
namespace {

constexpr int kInputFd = STDIN_FILENO;

}  // namespace

Terminal::Terminal() : pacer_(kStreamFrameUs) { add_help_line(KapMenu::help_line()); }

void Terminal::show(const pc::VideoView& view, uint64_t receive_us, uint64_t now_us) {
  pacer_.set_streaming(receive_us != UINT64_MAX, now_us);
  if (!display_.stale(view, now_us)) {
    pacer_.drawn_all(now_us);
  } else if (pacer_.draw_now(now_us)) {
    display_.draw(view, now_us);
  }
}

void Terminal::watch(PollLoop& loop) {
  // The terminal is always read, however many keys wait: a local command
  // typed now must not sit behind them.
  loop.watch(kInputFd, POLLIN, [this](short revents) {
    if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    const ssize_t count = read(kInputFd, typed_, sizeof typed_);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (count <= 0) {
      closed_ = true;
    } else {
      typed_count_ = static_cast<size_t>(count);
    }
  });
}

void Terminal::press_due_keys(pc::Machine& machine, uint64_t now_us) {
  // What is pending is settled first, then what was typed is decoded.
  decoder_.feed(std::span<const uint8_t>(typed_, typed_count_), now_us, decoded_);
  typed_count_ = 0;
  // KAP's menu takes its keys first: they never reach the program as typed.
  size_t kept = 0;
  for (const Keystroke& typed : decoded_) {
    if (const std::optional<Keystroke> passed = menu_.filter(typed)) decoded_[kept++] = *passed;
  }
  decoded_.resize(kept);
  display_.hold_message(menu_.open() ? KapMenu::line() : std::string());
  // Keys the host-key handler takes leave the decoded keys at once.
  if (host_key_) {
    std::erase_if(decoded_, [&](const Keystroke& typed) { return host_key_(typed.key, machine); });
  }
  if (key_queue_.add(decoded_) != 0) {
    post_notice(kTypedAheadNotice);
  }
  decoded_.clear();
  while (const std::optional<pc::PcKey> key = key_queue_.take(now_us)) machine.press_key(*key);
}

uint64_t Terminal::next_wake_us(uint64_t receive_us, uint64_t now_us) const {
  return std::min({decoder_.deadline_us(), key_queue_.next_due_us(),
                   display_.next_change_us(now_us), pacer_.due_us(), pacer_.batch_us(receive_us)});
}

void Terminal::print_line(std::string_view cp437_text) {
  const std::string text = cp437_to_locale_text(cp437_text) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace host
