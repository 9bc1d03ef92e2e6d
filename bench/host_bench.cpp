// The real host loop, measured from outside: the whole program runs in a
// child process on a pseudo-terminal with a TCP service on COM1.
//   idle CPU:      processor time the program takes while nothing happens
//   key to line:   a key written to the terminal until its byte reaches the service
//   line to screen: a byte sent by the service until the terminal shows it
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_main.h"
#include "support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time the process has had, in nanoseconds (first field of schedstat).
uint64_t cpu_ns(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  schedstat >> ns;
  return ns;
}

bool wait_readable(int fd, int timeout_ms) {
  pollfd waited{fd, POLLIN, 0};
  return poll(&waited, 1, timeout_ms) == 1;
}

// Reads what the terminal received until `wanted` shows up or time runs out.
bool read_until(int fd, char wanted, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[4096];
  while (Clock::now() < end) {
    if (!wait_readable(fd, 10)) continue;
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) return false;
    if (std::find(buffer, buffer + count, wanted) != buffer + count) return true;
  }
  return false;
}

void drain(int fd) {
  char buffer[4096];
  while (wait_readable(fd, 0) && read(fd, buffer, sizeof buffer) > 0) {
  }
}

// The program on a pty, connected to a local service.
class Program {
 public:
  explicit Program(std::vector<std::string> speed_args) {
    const rig::LoopbackListener listener = rig::listen_on_loopback(1);
    listener_ = listener.fd;
    const std::string line = "--com1=tcp://127.0.0.1:" + std::to_string(listener.port);

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&terminal_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<std::string> args = {"kap", line, "1"};
      args.insert(args.end(), speed_args.begin(), speed_args.end());
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      std::_Exit(host::run(static_cast<int>(args.size()), argv.data()));
    }
    connection_ = accept(listener_, nullptr, nullptr);
    // The connection report comes 600 ms after carrier: then the program idles.
    char report[2];
    ok_ = recv(connection_, report, 2, MSG_WAITALL) == 2 && report[0] == 0x13;
    drain(terminal_);
  }

  ~Program() {
    kill(pid_, SIGTERM);
    drain(terminal_);
    waitpid(pid_, nullptr, 0);
    close(connection_);
    close(listener_);
    close(terminal_);
  }

  bool ok() const { return ok_; }
  pid_t pid() const { return pid_; }
  int terminal() const { return terminal_; }
  int connection() const { return connection_; }

 private:
  pid_t pid_ = -1;
  int terminal_ = -1;
  int listener_ = -1;
  int connection_ = -1;
  bool ok_ = false;
};

void report_latencies(benchmark::State& state, std::vector<double> samples_us) {
  if (samples_us.empty()) return;
  std::sort(samples_us.begin(), samples_us.end());
  state.counters["median_us"] = samples_us[samples_us.size() / 2];
  state.counters["p90_us"] = samples_us[samples_us.size() * 9 / 10];
  state.counters["max_us"] = samples_us.back();
}

void BM_IdleCpu(benchmark::State& state) {
  Program program({});
  if (!program.ok()) return state.SkipWithError("the program did not connect");
  double busy_percent = 0;
  for (auto _ : state) {
    const uint64_t cpu_before = cpu_ns(program.pid());
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall_ns =
        std::chrono::duration<double, std::nano>(Clock::now() - wall_before).count();
    busy_percent = 100.0 * static_cast<double>(cpu_ns(program.pid()) - cpu_before) / wall_ns;
    drain(program.terminal());
  }
  state.counters["cpu_percent"] = busy_percent;
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The emulated UART sends at the programmed rate: one character (10 bits)
// takes 8.3 ms at 1200 bit/s and 174 us at 57600 bit/s.
void BM_KeyToLine(benchmark::State& state) {
  Program program({"8", std::to_string(state.range(0))});
  if (!program.ok()) return state.SkipWithError("the program did not connect");
  std::vector<double> samples_us;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (write(program.terminal(), "a", 1) != 1) return state.SkipWithError("write failed");
    char byte = 0;
    if (recv(program.connection(), &byte, 1, 0) != 1 || byte != 'a') {
      return state.SkipWithError("the key did not reach the line");
    }
    samples_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    // Typed, not pasted: the host hands keys over at a typist's pace.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    drain(program.terminal());
  }
  report_latencies(state, samples_us);
}
BENCHMARK(BM_KeyToLine)
    ->Arg(1200)
    ->Arg(57600)
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_LineToScreen(benchmark::State& state) {
  Program program({"8", "57600"});
  if (!program.ok()) return state.SkipWithError("the program did not connect");
  // The cursor to row 5, column 1; each sample writes a letter there and
  // steps back, alternating letters so the cell always changes.
  send(program.connection(), "\x0c\x1f\x45\x41", 4, 0);
  read_until(program.terminal(), 'F', 200);
  drain(program.terminal());
  std::vector<double> samples_us;
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    const char letter = odd ? 'X' : 'Y';
    const char bytes[2] = {letter, 0x08};
    const auto start = Clock::now();
    send(program.connection(), bytes, 2, 0);
    if (!read_until(program.terminal(), letter, 2000)) {
      return state.SkipWithError("the byte was not shown");
    }
    samples_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain(program.terminal());
  }
  report_latencies(state, samples_us);
}
BENCHMARK(BM_LineToScreen)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
