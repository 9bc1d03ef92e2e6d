// KAP's web viewers, measured from outside on the whole program, which runs
// with --web in a child process on a TCP line to the benchmark.
//   Stream/MODE/VIEWERS: the 24 selected pages five times over, sent at once
//     at 115200 bit/s, with VIEWERS WebSocket viewers reading all the time,
//     KAP on a pseudo-terminal (terminal) or with no terminal (headless).
//     kap_core_percent: KAP's processor time over the stream as a share of a
//     core; ws_bytes_per_cell: bytes of screen messages (frame headers
//     included) per cell that changed for a viewer; same_screen: 1 when every
//     viewer ends up with the screen the test rig's PC shows for those bytes.
//   Latency/1200: single bytes on an idle line at 1200 bit/s, 100 ms apart.
//     ws_ms_median: from the byte's send to a viewer's screen holding it;
//     page_ms_median: to the text of the page in headless Chromium, on the
//     page's own clock (bench/web_page_probe.py; 0 when Chromium is not there).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_main.h"
#include "support/loopback.h"
#include "support/page_corpus.h"
#include "support/rig.h"
#include "support/web_viewer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRepeats = 5;
constexpr int kStreamBps = 115200;

uint64_t cpu_ns(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  schedstat >> ns;
  return ns;
}

double ms_since_epoch() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string stream_bytes() {
  std::string bytes;
  const std::vector<page_corpus::Page> pages = page_corpus::selected_pages();
  for (int i = 0; i < kRepeats; ++i) {
    for (const page_corpus::Page& page : pages) bytes += page.bytes;
  }
  return bytes;
}

// The screen the emulated PC of the rig shows for the bytes, row by row.
std::vector<std::string> rig_rows(const std::string& bytes) {
  rig::Rig rig;
  rig.start({"1", "7", "65535"});
  rig.line().lines = {.cts = true, .dsr = true, .ri = false, .dcd = true};
  rig.pass_until([&] { return rig.line().sent.find("\x13\x53") != std::string::npos; });
  for (size_t at = 0; at < bytes.size(); at += 2048)
    rig.receive(std::string_view(bytes).substr(at, 2048));
  std::vector<std::string> rows;
  for (uint8_t row = 0; row < 25; ++row) rows.push_back(rig.row_text(row));
  rig.stop();
  return rows;
}

// KAP with --web on a TCP line to the benchmark, on a pseudo-terminal or
// with no terminal at all.
class Kap {
 public:
  Kap(bool headless, const std::vector<std::string>& program_args) {
    const rig::LoopbackListener listener = rig::listen_on_loopback(1);
    listener_ = listener.fd;
    std::vector<std::string> args = {"kap", "--web",
                                     "--com1=tcp://127.0.0.1:" + std::to_string(listener.port)};
    args.insert(args.end(), program_args.begin(), program_args.end());
    if (headless) {
      int pipe_fds[2];
      if (pipe(pipe_fds) != 0) return;
      pid_ = fork();
      if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(pipe_fds[1], 2);
        run(args);
      }
      close(pipe_fds[1]);
      output_ = pipe_fds[0];
    } else {
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      pid_ = forkpty(&output_, nullptr, nullptr, &size);
      if (pid_ == 0) {
        setenv("TERM", "xterm-256color", 1);
        run(args);
      }
    }
    fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
    read_urls();
    pollfd waited{listener_, POLLIN, 0};
    if (poll(&waited, 1, 10'000) != 1) return;
    peer_ = accept(listener_, nullptr, nullptr);
    char report[2];
    ready_ = recv(peer_, report, 2, MSG_WAITALL) == 2 && !control_url_.empty();
  }

  ~Kap() {
    kill(pid_, SIGTERM);
    if (peer_ >= 0) shutdown(peer_, SHUT_RDWR);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) drain(10);
    close(output_);
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  int peer() const { return peer_; }
  const std::string& watch_url() const { return watch_url_; }

  // Reads what KAP writes to its terminal (or standard error) for a while.
  void drain(int timeout_ms) {
    pollfd waited{output_, POLLIN, 0};
    if (poll(&waited, 1, timeout_ms) != 1) return;
    char buffer[65536];
    while (read(output_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  [[noreturn]] static void run(std::vector<std::string>& args) {
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::_Exit(host::run(static_cast<int>(args.size()), argv.data()));
  }

  // The URL after `label` in `text`, once its line is whole.
  static std::string url_after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return {};
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) return {};
    return text.substr(at + label.size(), end - at - label.size());
  }

  void read_urls() {
    std::string text;
    for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
      pollfd waited{output_, POLLIN, 0};
      if (poll(&waited, 1, 100) != 1) continue;
      char buffer[4096];
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
      watch_url_ = url_after(text, "web watch: ");
      if (!watch_url_.empty()) {
        control_url_ = url_after(text, "web control: ");
        return;
      }
    }
  }

  int listener_ = -1;
  int peer_ = -1;
  int output_ = -1;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string control_url_;
  std::string watch_url_;
};

std::thread send_all(int peer, const std::string& bytes) {
  return std::thread([peer, &bytes] {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  });
}

// Reads every viewer and KAP's output for `timeout_ms`.
void read_all(Kap& kap, std::vector<std::unique_ptr<rig::WebViewer>>& viewers, int timeout_ms) {
  std::vector<pollfd> fds;
  for (const auto& viewer : viewers) fds.push_back({viewer->fd(), POLLIN, 0});
  poll(fds.data(), fds.size(), viewers.empty() ? 0 : timeout_ms);
  for (const auto& viewer : viewers) viewer->read_some();
  kap.drain(viewers.empty() ? timeout_ms : 0);
}

bool shows(const rig::WebViewer& viewer, const std::vector<std::string>& rows) {
  for (int row = 0; row < 25; ++row) {
    if (viewer.row(row) != rows[row]) return false;
  }
  return true;
}

void BM_Stream(benchmark::State& state, bool headless) {
  static const std::string bytes = stream_bytes();
  static const std::vector<std::string> wanted = rig_rows(bytes);
  const auto viewer_count = static_cast<size_t>(state.range(0));
  const double line_seconds = static_cast<double>(bytes.size()) * 10 / kStreamBps;
  for (auto _ : state) {
    Kap kap(headless, {"1", "7", "65535"});
    if (!kap.ready()) {
      state.SkipWithError("KAP did not start with its web viewers");
      break;
    }
    std::vector<std::unique_ptr<rig::WebViewer>> viewers;
    for (size_t i = 0; i < viewer_count; ++i) {
      viewers.push_back(std::make_unique<rig::WebViewer>(kap.watch_url()));
      if (!viewers.back()->connected()) return state.SkipWithError("a viewer was refused");
    }
    for (auto end = Clock::now() + std::chrono::milliseconds(300); Clock::now() < end;) {
      read_all(kap, viewers, 10);
    }
    std::vector<uint64_t> bytes_before, cells_before;
    for (const auto& viewer : viewers) {
      bytes_before.push_back(viewer->screen_bytes());
      cells_before.push_back(viewer->changed_cells());
    }
    const uint64_t cpu_before = cpu_ns(kap.pid());
    const auto start = Clock::now();
    std::thread sender = send_all(kap.peer(), bytes);
    const auto ends = start + std::chrono::duration<double>(line_seconds * 0.99);
    const auto deadline = start + std::chrono::duration<double>(line_seconds * 2 + 10);
    bool same = viewers.empty();
    while (Clock::now() < deadline) {
      read_all(kap, viewers, 5);
      if (Clock::now() < ends) continue;
      same = std::all_of(viewers.begin(), viewers.end(),
                         [&](const auto& viewer) { return shows(*viewer, wanted); });
      if (same || viewers.empty()) break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu_us = static_cast<double>(cpu_ns(kap.pid()) - cpu_before) / 1000;
    sender.join();
    uint64_t ws_bytes = 0, cells = 0;
    for (size_t i = 0; i < viewers.size(); ++i) {
      ws_bytes += viewers[i]->screen_bytes() - bytes_before[i];
      cells += viewers[i]->changed_cells() - cells_before[i];
    }
    state.counters["kap_core_percent"] = 100 * cpu_us / (seconds * 1e6);
    state.counters["kap_us_per_byte"] = cpu_us / static_cast<double>(bytes.size());
    if (!viewers.empty()) {
      state.counters["ws_bytes_per_cell"] =
          cells ? static_cast<double>(ws_bytes) / static_cast<double>(cells) : 0;
      state.counters["same_screen"] = same ? 1 : 0;
    }
    state.counters["seconds"] = seconds;
  }
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The page in headless Chromium, reporting when its text changed.
class PageProbe {
 public:
  explicit PageProbe(const std::string& url) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      execl("/usr/bin/python3", "python3", KAP_WEB_PAGE_PROBE, url.c_str(), nullptr);
      std::_Exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
    ready_ = line() == "ready";
  }
  ~PageProbe() {
    if (in_) fclose(in_);
    if (out_) fclose(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

  // Asks for what the page saw: each change's time (ms since the epoch)
  // and the text of its first rows.
  std::vector<std::pair<double, std::vector<std::string>>> changes() {
    std::fputs("done\n", in_);
    std::fflush(in_);
    std::vector<std::pair<double, std::vector<std::string>>> seen;
    for (std::string text = line(); !text.empty() && text != "end"; text = line()) {
      std::istringstream fields(text);
      std::string field;
      std::getline(fields, field, '\t');
      std::pair<double, std::vector<std::string>> change{std::stod(field), {}};
      while (std::getline(fields, field, '\t')) change.second.push_back(field);
      seen.push_back(change);
    }
    return seen;
  }

 private:
  std::string line() {
    char buffer[4096];
    if (!out_ || !std::fgets(buffer, sizeof buffer, out_)) return {};
    std::string text = buffer;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  bool ready_ = false;
};

void BM_Latency(benchmark::State& state) {
  constexpr int kBytes = 40;
  for (auto _ : state) {
    Kap kap(false, {"1"});
    if (!kap.ready()) return state.SkipWithError("KAP did not start with its web viewers");
    std::vector<std::unique_ptr<rig::WebViewer>> viewers;
    viewers.push_back(std::make_unique<rig::WebViewer>(kap.watch_url()));
    PageProbe probe(kap.watch_url());
    // A cleared page: byte i lands at row 1 + i / 40, column i % 40.
    send(kap.peer(), "\x0c", 1, MSG_NOSIGNAL);
    for (auto end = Clock::now() + std::chrono::milliseconds(500); Clock::now() < end;) {
      read_all(kap, viewers, 10);
    }
    std::vector<double> ws_ms;
    std::vector<double> sent_at;  // ms since the epoch
    for (int i = 0; i < kBytes; ++i) {
      const char byte = static_cast<char>('A' + i % 26);
      const auto start = Clock::now();
      sent_at.push_back(ms_since_epoch());
      send(kap.peer(), &byte, 1, MSG_NOSIGNAL);
      const int row = 1 + i / 40, col = i % 40;
      while (viewers[0]->row(row)[col] != byte && Clock::now() - start < std::chrono::seconds(2)) {
        read_all(kap, viewers, 1);
      }
      ws_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      for (auto end = start + std::chrono::milliseconds(100); Clock::now() < end;) {
        read_all(kap, viewers, 5);
      }
    }
    state.counters["ws_ms_median"] = median(ws_ms);
    state.counters["ws_ms_max"] = *std::max_element(ws_ms.begin(), ws_ms.end());
    if (probe.ready()) {
      const auto changes = probe.changes();
      std::vector<double> page_ms;
      for (int i = 0; i < kBytes; ++i) {
        const char byte = static_cast<char>('A' + i % 26);
        const size_t row = 1 + i / 40, col = i % 40;
        for (const auto& [at, rows] : changes) {
          if (rows.size() > row && rows[row].size() > col && rows[row][col] == byte) {
            page_ms.push_back(at - sent_at[i]);
            break;
          }
        }
      }
      state.counters["page_ms_median"] = median(page_ms);
      state.counters["page_bytes_seen"] = static_cast<double>(page_ms.size());
    }
  }
}

BENCHMARK_CAPTURE(BM_Stream, terminal, false)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stream, headless, true)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Latency)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
