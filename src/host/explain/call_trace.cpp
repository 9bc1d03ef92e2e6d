/*
 * Writes a timed log of the bytes a call carries each way. The tap passes received steps and sent
 * bytes to their explainers, whose finished items come back through write. Output gathers in the
 * stdio buffer until after_wait, present or the destructor flushes it.
 */
#include "host/explain/call_trace.h"

#include <cerrno>
#include <cstring>

#include "host/loop/clock.h"
#include "host/terminal/notice.h"

namespace host {
namespace {

// A run of text still open is written once the line has paused this long.
constexpr uint64_t kRunPauseUs = 200'000;

constexpr char kHeader[] =
    "# kap --trace: seconds since the start; < from the service, > from the terminal;\n"
    "# then the offset in that direction, the bytes, what they mean and the cursor after.\n";

}  // namespace

std::unique_ptr<CallTrace> CallTrace::open(const std::string& path, pc::Machine& machine,
                                           std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<CallTrace>(new CallTrace(file, machine));
}

// Members are initialised in declaration order, which puts tap_ after the explainers its callbacks
// use. The callbacks capture `this`, so the object must stay at one address.
CallTrace::CallTrace(std::FILE* file, pc::Machine& machine)
    : file_(file),
      start_us_(now_us()),
      received_([this](const ExplainedItem& item) { write('<', item); }),
      sent_([this](const ExplainedItem& item) { write('>', item); }),
      tap_(
          machine,
          [this](const ReceivedStep& step) {
            last_received_us_ = now_us();
            received_.step(step);
          },
          [this](std::span<const uint8_t> bytes) {
            // Closes any open run of received text first, so that it is logged ahead of the bytes
            // sent after it.
            received_.flush();
            sent_.sent(bytes);
          }) {
  std::fputs(kHeader, file_);
}

CallTrace::~CallTrace() {
  // The order matters: a last look may still feed received_, ending it may write an item, and both
  // must come before the flush and close.
  tap_.look();
  received_.end();
  flush_file();
  std::fclose(file_);
}

void CallTrace::write(char direction, const ExplainedItem& item) {
  if (failed_) return;
  const double seconds = static_cast<double>(now_us() - start_us_) / 1e6;
  std::fprintf(file_, "%10.3f %c %s\n", seconds, direction, format_item(item).c_str());
  unflushed_ = true;
}

void CallTrace::flush_file() {
  if (failed_ || !unflushed_) return;
  unflushed_ = false;
  if (std::fflush(file_) != 0 || std::ferror(file_)) {
    // Once set, later writes and flushes return at once, so the notice is posted a single time.
    failed_ = true;
    post_notice(std::string("trace incomplete: ") + std::strerror(errno));
  }
}

uint64_t CallTrace::next_wake_us(uint64_t) const {
  // With text open and the last byte at 1,000,000 µs, the wake is due at 1,200,000; with none
  // open, no wake is asked for.
  return received_.text_open() ? last_received_us_ + kRunPauseUs : UINT64_MAX;
}

void CallTrace::after_wait(pc::Machine&, uint64_t now) {
  if (received_.text_open() && now >= last_received_us_ + kRunPauseUs) received_.flush();
  flush_file();
}

void CallTrace::present(pc::Machine&, uint64_t) { flush_file(); }

}  // namespace host
