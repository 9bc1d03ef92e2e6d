// The display's own work per frame, on a pseudo-terminal of 80x25: the
// selected pages stream into the rig's emulated PC, and after every frame's
// bytes (what 115200 bit/s brings in one of the terminal's frames) the
// display draws the screen if it changed.
//   display_us_per_frame: processor time of stale() and draw() per frame
//   terminal_bytes_per_frame: what the display wrote to the terminal per frame
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/terminal/draw/display.h"
#include "host/terminal/frame_pacer.h"
#include "support/page_corpus.h"
#include "support/rig.h"

namespace {

// 115200 bit/s is 11,520 characters a second at 10 bits each.
constexpr size_t kBytesPerFrame = 11'520 * host::kStreamFrameUs / 1'000'000;

uint64_t thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

struct Result {
  uint64_t display_ns = 0;
  uint64_t frames = 0;
};

// In the child on the pseudo-terminal.
Result stream_pages_to_the_display() {
  std::string bytes;
  for (const page_corpus::Page& page : page_corpus::selected_pages()) bytes += page.bytes;
  rig::Rig rig;
  rig.start({"1", "7", "65535"});
  rig.line().lines = {.cts = true, .dsr = true, .ri = false, .dcd = true};
  rig.pass_until([&] { return rig.line().sent.find("\x13\x53") != std::string::npos; });
  host::Display display;
  std::string error;
  if (!display.take_over(error)) std::_Exit(100);
  Result result;
  uint64_t now = 0;
  for (size_t at = 0; at < bytes.size(); at += kBytesPerFrame) {
    rig.receive(std::string_view(bytes).substr(at, kBytesPerFrame));
    const pc::VideoView view = rig.machine().video();
    now += host::kStreamFrameUs;
    const uint64_t before = thread_cpu_ns();
    if (display.stale(view, now)) display.draw(view, now);
    result.display_ns += thread_cpu_ns() - before;
    ++result.frames;
  }
  display.restore();
  rig.stop();
  return result;
}

void BM_DisplayStreaming(benchmark::State& state) {
  for (auto _ : state) {
    int results[2];
    if (pipe(results) != 0) return state.SkipWithError("no pipe");
    int terminal = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      std::setlocale(LC_ALL, "C.UTF-8");
      const Result result = stream_pages_to_the_display();
      std::_Exit(write(results[1], &result, sizeof result) == sizeof result ? 0 : 101);
    }
    close(results[1]);
    // Reads the terminal until the child ends, so that it never blocks.
    uint64_t written = 0;
    char buffer[65536];
    int status = -1;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      pollfd waited{terminal, POLLIN, 0};
      if (poll(&waited, 1, 10) != 1) continue;
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n > 0) written += static_cast<uint64_t>(n);
    }
    Result result;
    const bool reported = read(results[0], &result, sizeof result) == sizeof result;
    close(results[0]);
    close(terminal);
    if (!reported || result.frames == 0) return state.SkipWithError("the display did not run");
    state.counters["display_us_per_frame"] =
        static_cast<double>(result.display_ns) / 1000 / static_cast<double>(result.frames);
    state.counters["terminal_bytes_per_frame"] =
        static_cast<double>(written) / static_cast<double>(result.frames);
  }
}

BENCHMARK(BM_DisplayStreaming)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
