// Pages streaming in at the line rate, measured from outside, sent at once on
// a loopback TCP line to the whole program: the 24 selected pages five times
// over (SPEED), and a fixed draw of 300 pages of the whole archive, bells and
// all (draw_SPEED): real traffic, where a BEL holds the decoder for half a
// second while the line goes on.
//   Terminal/SPEED: the program on a pseudo-terminal read by a libvterm
//     terminal. kap_us_per_byte and kap_core_percent: the program's processor
//     time per received byte and its share of a core; kap_wakeups: the times
//     it blocked and was woken while the stream came; terminal_bytes_per_cell:
//     bytes written to the terminal per page cell that changed on it between
//     two reads; writes_per_s: the terminal's reads that found output;
//     same_screen: 1 when the terminal ends up showing the screen that the
//     emulated PC of the test rig shows for the same bytes (where a bell's
//     wait lets the ring overflow, which bytes are lost depends on timing, so
//     a draw may end on another screen, and its run ends once the terminal
//     has been still for a second); rig_seconds: how long the stream takes
//     the rig's virtual clock; stream_bytes: the bytes sent.
//   Tmux/SPEED: the program in a tmux server; tmux_us_per_byte is the
//     terminal's own processor time per received byte.
// The speed is the third argument (after the format 7, E 7 1), where the
// command line takes any 16-bit value: 65535 gives divisor 1, 115200 bit/s.
// At 1200 and 9600 bit/s the stream would take minutes: those runs measure a
// window of it (and do not wait for the final screen).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cuchar>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/host_main.h"
#include "host/terminal/draw/cell_look.h"
#include "program/serial/serial.h"
#include "support/loopback.h"
#include "support/page_corpus.h"
#include "support/rig.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kRepeats = 5;
constexpr double kWindowSeconds = 10;
constexpr auto kQuiet = std::chrono::seconds(1);
constexpr size_t kDrawnPages = 300;
// A page fills a screen or a few; the dozen larger files of the archive are
// whole recorded sessions (one of 573 KiB), which would make up most of a
// draw's bytes on their own.
constexpr size_t kLargestDrawnPage = 16 * 1024;
constexpr uint32_t kDrawSeed = 17;

enum class Stream { selected, draw };

uint64_t cpu_ns(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  schedstat >> ns;
  return ns;
}

// Each time the program blocked and was woken again.
uint64_t wakeups(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::stoull(line.substr(key.size()));
  }
  return 0;
}

std::string selected_bytes() {
  std::string bytes;
  const std::vector<page_corpus::Page> pages = page_corpus::selected_pages();
  for (int i = 0; i < kRepeats; ++i) {
    for (const page_corpus::Page& page : pages) bytes += page.bytes;
  }
  return bytes;
}

// The same pages in the same order on every machine: the engine's outputs
// are fixed by the standard, and each page is drawn once.
std::string drawn_bytes() {
  std::vector<page_corpus::Page> pages = page_corpus::archive_pages();
  std::erase_if(
      pages, [](const page_corpus::Page& page) { return page.bytes.size() > kLargestDrawnPage; });
  std::mt19937 engine(kDrawSeed);
  std::set<size_t> drawn;
  std::string bytes;
  while (drawn.size() < kDrawnPages) {
    const size_t at = engine() % pages.size();
    if (drawn.insert(at).second) bytes += pages[at].bytes;
  }
  return bytes;
}

const std::string& stream_bytes(Stream stream) {
  if (stream == Stream::selected) {
    static const std::string selected = selected_bytes();
    return selected;
  }
  static const std::string draw = drawn_bytes();
  return draw;
}

// The glyphs of the 40-column page that the emulated PC shows once the
// stream is in, row by row.
using Glyphs = std::vector<std::u32string>;

// What the emulated PC of the test rig shows for the stream, and how long
// the stream takes it on its virtual clock: the line time, and more where
// bells hold the decoder with bytes still in the ring.
struct RigRun {
  Glyphs glyphs;
  double seconds;
  // No byte was lost: the program must end on these glyphs. Otherwise a
  // bell's wait let the ring overflow, and which bytes a live program loses
  // depends on its timing: its run ends once its screen has been still a while.
  bool exact;
};

RigRun rig_run(const std::string& bytes, const std::string& speed) {
  rig::Rig rig;
  rig.start({"1", "7", speed.c_str()});
  rig.line().lines = {.cts = true, .dsr = true, .ri = false, .dcd = true};
  rig.pass_until([&] { return rig.line().sent.find("\x13\x53") != std::string::npos; });
  const uint64_t start_us = rig.now_us();
  // All at once, as the loopback line has it: during a bell the UART goes on
  // filling the ring, which overflows as the program's would.
  rig.line().deliver(bytes);
  const RingBuffer& ring = port_table[0].rx;
  const auto drained = [&] { return rig.line().pending.empty() && ring.count == 0; };
  // Passes in rounds, each with a bound: the rig looks for a stuck program.
  for (size_t round = 0; round < bytes.size() && !drained(); ++round) rig.pass_until(drained);
  RigRun run{Glyphs(kRows), static_cast<double>(rig.now_us() - start_us) / 1e6,
             port_table[0].lost == 0};
  for (uint8_t row = 0; row < kRows; ++row) {
    for (uint8_t col = 0; col < 40; ++col)
      run.glyphs[row] += host::wide_glyph(rig.ch(col, row), 0).left;
  }
  rig.stop();
  return run;
}

// A terminal that counts what changes on it.
class Terminal {
 public:
  Terminal() : vt_(vterm_new(kRows, kColumns)), screen_(vterm_obtain_screen(vt_)) {
    vterm_set_utf8(vt_, 1);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    shown_.resize(kRows * kColumns);
  }
  ~Terminal() { vterm_free(vt_); }

  // Takes output of the program; returns the page cells that changed.
  uint64_t take(const char* bytes, size_t count) {
    vterm_input_write(vt_, bytes, count);
    uint64_t changed = 0;
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kColumns; col += 2) {
        bool cell_changed = false;
        for (int half = 0; half < 2; ++half) {
          VTermScreenCell cell;
          std::memset(&cell, 0, sizeof cell);
          vterm_screen_get_cell(screen_, {row, col + half}, &cell);
          VTermScreenCell& shown = shown_[row * kColumns + col + half];
          if (std::memcmp(&cell, &shown, sizeof cell) != 0) {
            shown = cell;
            cell_changed = true;
          }
        }
        if (cell_changed) ++changed;
      }
    }
    return changed;
  }

  bool shows(const Glyphs& glyphs) const {
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < 40; ++col) {
        const char32_t shown = shown_[row * kColumns + col * 2].chars[0];
        const char32_t wanted = glyphs[row][col];
        if (shown != wanted && !(shown == 0 && wanted == U' ')) return false;
      }
    }
    return true;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  std::vector<VTermScreenCell> shown_;
};

struct Connection {
  int listener = -1;
  int peer = -1;
  std::string line;  // the --com1 option that reaches the listener
};

Connection listen_for_the_program() {
  const rig::LoopbackListener listener = rig::listen_on_loopback(1);
  return {listener.fd, -1, "--com1=tcp://127.0.0.1:" + std::to_string(listener.port)};
}

// Waits for the program's connection and its connection report, after which
// it is idle and the pages may come.
bool accept_program(Connection& connection) {
  pollfd waited{connection.listener, POLLIN, 0};
  if (poll(&waited, 1, 10'000) != 1) return false;
  connection.peer = accept(connection.listener, nullptr, nullptr);
  char report[2];
  return recv(connection.peer, report, 2, MSG_WAITALL) == 2 && report[0] == 0x13;
}

// Sends everything at once from its own thread (the line holds the rest back).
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

double line_seconds(size_t bytes, int bps) { return static_cast<double>(bytes) * 10 / bps; }

int bits_per_second(const std::string& speed) {
  return speed == "65535" ? 115200 : std::stoi(speed);
}

void BM_Terminal(benchmark::State& state, Stream stream, const std::string& speed) {
  const std::string& bytes = stream_bytes(stream);
  const RigRun rig = rig_run(bytes, speed);
  const Glyphs& wanted = rig.glyphs;
  const int bps = bits_per_second(speed);
  const double stream_seconds = std::max(line_seconds(bytes.size(), bps), rig.seconds);
  const bool whole = stream_seconds < 60;

  for (auto _ : state) {
    Connection connection = listen_for_the_program();
    int terminal = -1;
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<std::string> args = {"kap", connection.line, "1", "7", speed};
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      std::_Exit(host::run(static_cast<int>(args.size()), argv.data()));
    }
    Terminal screen;
    char buffer[65536];
    const auto read_some = [&](int timeout_ms, uint64_t& written, uint64_t& changed,
                               uint64_t& reads) {
      pollfd waited{terminal, POLLIN, 0};
      if (poll(&waited, 1, timeout_ms) != 1) return;
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) return;
      written += static_cast<uint64_t>(n);
      changed += screen.take(buffer, static_cast<size_t>(n));
      ++reads;
    };
    uint64_t ignored = 0;
    if (!accept_program(connection)) {
      state.SkipWithError("the program did not connect");
      break;
    }
    for (auto end = Clock::now() + std::chrono::milliseconds(300); Clock::now() < end;) {
      read_some(10, ignored, ignored, ignored);
    }

    uint64_t written = 0, changed = 0, reads = 0;
    const uint64_t cpu_before = cpu_ns(pid);
    const uint64_t wakeups_before = wakeups(pid);
    const auto start = Clock::now();
    std::thread sender = send_all(connection.peer, bytes);
    const auto deadline =
        start + std::chrono::duration<double>(whole ? stream_seconds * 2 + 10 : kWindowSeconds);
    const auto ends = start + std::chrono::duration<double>(stream_seconds * 0.99);
    bool same = false;
    auto last_output = start;
    while (Clock::now() < deadline) {
      const uint64_t written_before = written;
      read_some(5, written, changed, reads);
      if (written != written_before) last_output = Clock::now();
      // The pages come five times: the last page shows only once the line time is up.
      if (whole && Clock::now() > ends && screen.shows(wanted)) {
        same = true;
        break;
      }
      if (whole && !rig.exact && Clock::now() > ends && Clock::now() - last_output > kQuiet) break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu_us = static_cast<double>(cpu_ns(pid) - cpu_before) / 1000;
    const double woken = static_cast<double>(wakeups(pid) - wakeups_before);
    const double received = whole ? static_cast<double>(bytes.size()) : seconds * bps / 10;

    kill(pid, SIGTERM);
    shutdown(connection.peer, SHUT_RDWR);
    sender.join();
    while (waitpid(pid, nullptr, WNOHANG) == 0) read_some(10, ignored, ignored, ignored);
    close(terminal);
    close(connection.peer);
    close(connection.listener);

    state.counters["kap_us_per_byte"] = cpu_us / received;
    state.counters["kap_core_percent"] = 100 * cpu_us / (seconds * 1e6);
    state.counters["kap_wakeups"] = woken;
    state.counters["terminal_bytes_per_cell"] =
        changed ? static_cast<double>(written) / static_cast<double>(changed) : 0;
    state.counters["writes_per_s"] = static_cast<double>(reads) / seconds;
    state.counters["seconds"] = seconds;
    if (whole) state.counters["same_screen"] = same ? 1 : 0;
    state.counters["stream_bytes"] = static_cast<double>(bytes.size());
    state.counters["rig_seconds"] = rig.seconds;
  }
}

std::string tmux(const std::string& socket, const std::string& args) {
  const std::string command = "tmux -S " + socket + " -f /dev/null " + args + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The page as tmux shows it, every other column of the 40-column page.
bool tmux_shows(const std::string& socket, const Glyphs& wanted) {
  const std::string capture = tmux(socket, "capture-pane -p -t S");
  std::vector<std::u32string> rows;
  std::u32string row;
  std::mbstate_t state{};
  for (size_t i = 0; i < capture.size();) {
    char32_t ch = 0;
    const size_t n = std::mbrtoc32(&ch, capture.data() + i, capture.size() - i, &state);
    if (n == 0 || n > capture.size()) return false;
    i += n;
    if (ch == U'\n') {
      rows.push_back(row);
      row.clear();
    } else {
      row += ch;
    }
  }
  if (rows.size() < kRows) return false;
  for (int r = 0; r < kRows; ++r) {
    std::u32string page_row;
    for (size_t col = 0; col < 80; col += 2) page_row += col < rows[r].size() ? rows[r][col] : U' ';
    std::u32string want = wanted[r];
    for (char32_t& c : want) {
      if (c == 0 || c == U'\u00A0') c = U' ';
    }
    if (page_row != want) return false;
  }
  return true;
}

void BM_Tmux(benchmark::State& state, Stream stream, const std::string& speed) {
  const std::string& bytes = stream_bytes(stream);
  const RigRun rig = rig_run(bytes, speed);
  const Glyphs& wanted = rig.glyphs;
  const double stream_seconds =
      std::max(line_seconds(bytes.size(), bits_per_second(speed)), rig.seconds);
  std::setlocale(LC_ALL, "C.UTF-8");
  for (auto _ : state) {
    char dir[] = "/tmp/kapbench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return state.SkipWithError("no temporary directory");
    const std::string socket = std::string(dir) + "/tmux";
    Connection connection = listen_for_the_program();
    tmux(socket, "new-session -d -s S -x 80 -y 25 'exec env LC_ALL=C.UTF-8 " +
                     std::string(KAP_BINARY) + " " + connection.line + " 1 7 " + speed + "'");
    const pid_t server = static_cast<pid_t>(std::atoi(tmux(socket, "display -p '#{pid}'").c_str()));
    const pid_t kap =
        static_cast<pid_t>(std::atoi(tmux(socket, "display -p -t S '#{pane_pid}'").c_str()));
    if (server <= 0 || kap <= 0 || !accept_program(connection)) {
      tmux(socket, "kill-server");
      state.SkipWithError("the program did not start in tmux");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint64_t kap_before = cpu_ns(kap);
    const uint64_t kap_wakeups_before = wakeups(kap);
    const uint64_t server_before = cpu_ns(server);
    const auto start = Clock::now();
    std::thread sender = send_all(connection.peer, bytes);
    const auto deadline = start + std::chrono::duration<double>(stream_seconds * 2 + 10);
    bool same = false;
    // Looking costs the server too: look rarely until the stream's time is up.
    std::this_thread::sleep_for(std::chrono::duration<double>(stream_seconds));
    std::string pane;
    while (Clock::now() < deadline && !(same = tmux_shows(socket, wanted))) {
      std::this_thread::sleep_for(kQuiet);
      const std::string shown = tmux(socket, "capture-pane -p -e -t S");
      if (!rig.exact && shown == pane) break;
      pane = shown;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double kap_us = static_cast<double>(cpu_ns(kap) - kap_before) / 1000;
    const double kap_woken = static_cast<double>(wakeups(kap) - kap_wakeups_before);
    const double server_us = static_cast<double>(cpu_ns(server) - server_before) / 1000;
    tmux(socket, "kill-server");
    shutdown(connection.peer, SHUT_RDWR);
    sender.join();
    close(connection.peer);
    close(connection.listener);
    std::filesystem::remove_all(dir);

    const double received = static_cast<double>(bytes.size());
    state.counters["kap_us_per_byte"] = kap_us / received;
    state.counters["tmux_us_per_byte"] = server_us / received;
    state.counters["kap_wakeups"] = kap_woken;
    state.counters["kap_core_percent"] = 100 * kap_us / (seconds * 1e6);
    state.counters["same_screen"] = same ? 1 : 0;
  }
}

using StreamBenchmark = void (*)(benchmark::State&, Stream, const std::string&);
struct StreamRun {
  const char* name;
  StreamBenchmark function;
  Stream stream;
  const char* speed;
};
constexpr StreamRun kRuns[] = {
    {"BM_Terminal/1200", BM_Terminal, Stream::selected, "1200"},
    {"BM_Terminal/9600", BM_Terminal, Stream::selected, "9600"},
    {"BM_Terminal/57600", BM_Terminal, Stream::selected, "57600"},
    {"BM_Terminal/115200", BM_Terminal, Stream::selected, "65535"},
    {"BM_Terminal/draw_115200", BM_Terminal, Stream::draw, "65535"},
    {"BM_Tmux/115200", BM_Tmux, Stream::selected, "65535"},
    {"BM_Tmux/draw_115200", BM_Tmux, Stream::draw, "65535"},
};

[[maybe_unused]] const bool registered = [] {
  for (const StreamRun& run : kRuns) {
    benchmark::RegisterBenchmark(run.name, run.function, run.stream, std::string(run.speed))
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
