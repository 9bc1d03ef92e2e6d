// Every line kind that can run here, against a real far end on 127.0.0.1:
// bytes both ways, carrier, and what happens when the far end goes away.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/lines/device/device_lines.h"
#include "host/lines/line_forms.h"
#include "host/lines/net/address.h"
#include "host/lines/net/stream_link.h"
#include "host/lines/net/transport.h"
#include "host/lines/net/ws/ws_url.h"
#include "host/lines/record/recorder.h"
#include "host/lines/record/recording_line.h"
#include "host/loop/clock.h"
#include "host/terminal/notice.h"
#include "support/loopback.h"
#include "support/timing_text.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the lines as the host's poll loop does until `done` holds or the
// deadline passes; returns whether it held.
bool pump_until(std::initializer_list<host::HostLine*> lines, const std::function<bool()>& done,
                std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    host::PollLoop loop;
    uint64_t timer = host::now_us() + 20'000;
    for (host::HostLine* line : lines) {
      line->watch(loop);
      timer = std::min(timer, line->next_timer_us());
    }
    loop.wait(timer);
    for (host::HostLine* line : lines) line->on_wake();
  }
  return true;
}

// What the UART would take from the line, as a string.
std::string drain(host::HostLine& line) {
  std::string got;
  while (auto byte = line.receive()) got.push_back(static_cast<char>(*byte));
  return got;
}

// Reads from the line until `expected` has arrived (or the deadline).
std::string receive_text(host::HostLine& line, size_t length,
                         std::chrono::milliseconds limit = 10s) {
  std::string got;
  pump_until(
      {&line},
      [&] {
        got += drain(line);
        return got.size() >= length;
      },
      limit);
  return got;
}

void send_text(host::HostLine& line, std::string_view text) {
  for (char c : text) line.transmit(static_cast<uint8_t>(c));
}

// A TCP server on 127.0.0.1 run by a thread: accepts connections one after
// the other and hands each to the test as a socket.
class LocalServer {
 public:
  LocalServer() {
    const rig::LoopbackListener listener = rig::listen_on_loopback(4);
    listener_ = listener.fd;
    port_ = listener.port;
  }
  ~LocalServer() { close(listener_); }

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The next connection, or -1 if none came before the deadline.
  int accept_within(std::chrono::milliseconds limit = 10s) {
    pollfd fd{listener_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(limit.count())) != 1) return -1;
    return accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
};

std::string read_exactly(int socket, size_t length, std::chrono::milliseconds limit = 10s) {
  std::string got;
  const auto deadline = Clock::now() + limit;
  while (got.size() < length && Clock::now() < deadline) {
    pollfd fd{socket, POLLIN, 0};
    if (poll(&fd, 1, 50) != 1) continue;
    char buffer[256];
    const ssize_t n = recv(socket, buffer, std::min(sizeof buffer, length - got.size()), 0);
    if (n <= 0) break;
    got.append(buffer, n);
  }
  return got;
}

void write_all(int socket, std::string_view bytes) {
  ASSERT_EQ(send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

// Every byte value, so nothing is taken for a command or translated.
std::string all_bytes() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

std::unique_ptr<host::HostLine> tcp_line(uint16_t port) {
  std::string error;
  return host::make_line("tcp://127.0.0.1:" + std::to_string(port), {}, error);
}

// A process run under `timeout`, stopped by its own PID, talking over pipes.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    std::vector<std::string> full = {"timeout", "120"};
    full.insert(full.end(), argv.begin(), argv.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      std::vector<char*> args;
      for (auto& arg : full) args.push_back(arg.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    fcntl(output_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    stop();
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  void say(const std::string& line) {
    const std::string text = line + "\n";
    (void)!write(input_, text.data(), text.size());
  }

  // The next whole line of output, if one has arrived.
  std::optional<std::string> line() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(output_, buffer, sizeof buffer)) > 0) pending_.append(buffer, n);
    const size_t end = pending_.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string text = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return text;
  }

  std::optional<std::string> line_within(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (auto text = line()) return text;
      pollfd fd{output_, POLLIN, 0};
      poll(&fd, 1, 50);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text.push_back(digits[c >> 4]);
    text.push_back(digits[c & 15]);
  }
  return text;
}

std::string unhex(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The far end of a line, whatever carries it.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual std::unique_ptr<host::HostLine> make_line() = 0;
  // Carrier as the far end shows it (a no-op where carrier is the connection).
  virtual void raise_carrier() {}
  virtual void send(std::string_view bytes) = 0;
  // What the far end has received so far, without waiting.
  virtual std::string take_received() = 0;
  virtual void go_away() = 0;
};

// A peer run as a Python script speaking a line protocol on its standard
// streams: it prints "port N" when listening, "data HEX" for what it
// receives, and obeys "send HEX", "cd 0|1" and "close". `kind` is one of
// tests/peers/line_peer.py: "tcp" (raw), "rfc2217" (a network serial port
// that also prints "settings ..." as the line sets it up).
class ScriptPeer : public Peer {
 public:
  explicit ScriptPeer(const char* kind)
      : ScriptPeer({"/usr/bin/python3", KAP_SOURCE_DIR "/tests/peers/line_peer.py", kind}) {}
  explicit ScriptPeer(std::vector<std::string> argv) : child_(std::move(argv)) {
    const auto first = child_.line_within(20s);
    if (first && first->starts_with("port ")) port_ = std::stoi(first->substr(5));
  }
  void send(std::string_view bytes) override { child_.say("send " + hex(bytes)); }
  void raise_carrier() override { child_.say("cd 1"); }
  std::string take_received() override {
    std::string got;
    while (auto text = child_.line()) {
      if (text->starts_with("data ")) got += unhex(text->substr(5));
      if (text->starts_with("settings ")) settings_ = text->substr(9);
    }
    return got;
  }
  void go_away() override { child_.say("close"); }
  // Bytes sent to the line exactly as given, unescaped.
  void raw(const std::string& hex_bytes) { child_.say("raw " + hex_bytes); }
  void kill() { child_.stop(); }
  uint16_t port() const { return port_; }
  const std::string& settings() const { return settings_; }

 protected:
  Child child_;
  uint16_t port_ = 0;
  std::string settings_;
};

class TcpPeer : public ScriptPeer {
 public:
  TcpPeer() : ScriptPeer("tcp") {}
  std::unique_ptr<host::HostLine> make_line() override {
    std::string error;
    return host::make_line("tcp://127.0.0.1:" + std::to_string(port_), {}, error);
  }
};

class Rfc2217Peer : public ScriptPeer {
 public:
  Rfc2217Peer() : ScriptPeer("rfc2217") {}
  std::unique_ptr<host::HostLine> make_line() override {
    std::string error;
    return host::make_line("rfc2217://127.0.0.1:" + std::to_string(port_), {}, error);
  }
};

// A WebSocket service (tests/peers/ws_service.py): "send" makes a binary
// frame, "text" a text frame; it reports both kinds it receives.
class WsPeer : public ScriptPeer {
 public:
  WsPeer()
      : ScriptPeer(std::vector<std::string>{
            "/usr/bin/python3", KAP_SOURCE_DIR "/tests/peers/ws_service.py", "plain"}) {}
  std::string take_received() override {
    std::string got;
    while (auto text = child_.line()) {
      for (const char* kind : {"text ", "binary "}) {
        if (text->starts_with(kind)) got += unhex(text->substr(std::strlen(kind)));
      }
    }
    return got;
  }
  void go_away() override { child_.say("close 1000"); }
  std::unique_ptr<host::HostLine> make_line() override {
    std::string error;
    return host::make_line("ws://127.0.0.1:" + std::to_string(port_) + "/", {}, error);
  }
  void send_text(std::string_view bytes) { child_.say("text " + hex(bytes)); }
};

// Modem lines a test sets, for devices (like ptys) that have none.
struct FakeModemLines {
  int bits = 0;
};
class FakeModemControl : public host::ModemControl {
 public:
  explicit FakeModemControl(std::shared_ptr<FakeModemLines> lines) : lines_(std::move(lines)) {}
  std::optional<int> status() override { return lines_->bits; }
  void drive(int bits, bool on) override {
    lines_->bits = on ? (lines_->bits | bits) : (lines_->bits & ~bits);
  }

 private:
  std::shared_ptr<FakeModemLines> lines_;
};

// A pty pair made by socat: the line opens one end, the test holds the other.
class PtyPair {
 public:
  PtyPair()
      : directory_(make_directory()),
        socat_({"socat", "pty,raw,echo=0,link=" + directory_ + "/line",
                "pty,raw,echo=0,link=" + directory_ + "/far"}) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline && (access(line_path().c_str(), F_OK) != 0 ||
                                       access((directory_ + "/far").c_str(), F_OK) != 0)) {
      std::this_thread::sleep_for(10ms);
    }
    far_ = open((directory_ + "/far").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    tcgetattr(far_, &settings);
    cfmakeraw(&settings);
    tcsetattr(far_, TCSANOW, &settings);
  }
  ~PtyPair() {
    if (far_ >= 0) close(far_);
    socat_.stop();
    unlink(line_path().c_str());
    unlink((directory_ + "/far").c_str());
    rmdir(directory_.c_str());
  }
  std::string line_path() const { return directory_ + "/line"; }
  int far() const { return far_; }
  void kill_socat() { socat_.stop(); }

  // What `stty -F` says of the line's end.
  std::string stty() const {
    std::string command = "stty -a -F " + line_path();
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) text += buffer;
    if (pipe) pclose(pipe);
    return text;
  }

 private:
  static std::string make_directory() {
    char pattern[] = "/tmp/kap-lines-XXXXXX";
    return mkdtemp(pattern);
  }
  std::string directory_;
  Child socat_;
  int far_ = -1;
};

class SerialPeer : public Peer {
 public:
  std::unique_ptr<host::HostLine> make_line() override {
    std::string error;
    auto line = host::make_serial_line(pty_.line_path(), error, [this](int) {
      return std::make_unique<FakeModemControl>(modem_lines_);
    });
    EXPECT_NE(line, nullptr) << error;
    return line;
  }
  void raise_carrier() override { modem_lines_->bits |= TIOCM_CAR; }
  void send(std::string_view bytes) override {
    ASSERT_EQ(write(pty_.far(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string take_received() override {
    std::string got;
    char buffer[512];
    ssize_t n;
    while ((n = read(pty_.far(), buffer, sizeof buffer)) > 0) got.append(buffer, n);
    return got;
  }
  // The nearest a pty gets to an unplugged device: reads fail with EIO.
  void go_away() override { pty_.kill_socat(); }

 private:
  PtyPair pty_;
  std::shared_ptr<FakeModemLines> modem_lines_ = std::make_shared<FakeModemLines>();
};

struct PeerKind {
  const char* name;
  std::function<std::unique_ptr<Peer>()> make;
};

class LineContract : public testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    peer_ = GetParam().make();
    line_ = peer_->make_line();
    ASSERT_NE(line_, nullptr);
    line_->set_format({.baud = 1200, .data_bits = 7, .parity = pc::Parity::even, .stop_bits = 1});
    line_->set_control_lines(true, true);
    peer_->raise_carrier();
    ASSERT_TRUE(pump_until({line_.get()}, [&] { return line_->modem_lines().dcd; }))
        << "carrier never came up";
  }

  // Everything the far end got, once at least `length` bytes have come.
  std::string far_end_receives(size_t length) {
    std::string got;
    pump_until({line_.get()}, [&] {
      got += peer_->take_received();
      return got.size() >= length;
    });
    return got;
  }

  std::unique_ptr<Peer> peer_;
  std::unique_ptr<host::HostLine> line_;
};

TEST_P(LineContract, CarriesEveryByteValueBothWays) {
  peer_->send(all_bytes());
  EXPECT_EQ(receive_text(*line_, 256), all_bytes());
  send_text(*line_, all_bytes());
  EXPECT_EQ(far_end_receives(256), all_bytes());
}

TEST_P(LineContract, FarEndGoingAwayDropsCarrierAndLeavesTheLineHarmless) {
  peer_->send("before");
  EXPECT_EQ(receive_text(*line_, 6), "before");
  peer_->go_away();
  EXPECT_TRUE(pump_until({line_.get()}, [&] { return !line_->modem_lines().dcd; }));
  send_text(*line_, "after");
  EXPECT_FALSE(pump_until(
      {line_.get()}, [&] { return line_->receive().has_value(); }, 200ms));
  EXPECT_FALSE(line_->modem_lines().dcd);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LineContract,
    testing::Values(PeerKind{"tcp", [] { return std::make_unique<TcpPeer>(); }},
                    PeerKind{"rfc2217", [] { return std::make_unique<Rfc2217Peer>(); }},
                    PeerKind{"websocket", [] { return std::make_unique<WsPeer>(); }},
                    PeerKind{"termios", [] { return std::make_unique<SerialPeer>(); }}),
    [](const testing::TestParamInfo<PeerKind>& info) { return info.param.name; });

}  // namespace

namespace {

// A port nobody listens on: bound, then closed again.
uint16_t refused_port() {
  LocalServer server;
  return server.port();
}

// The line set as the program sets it at start; true once the server has it.
bool set_1200_7e1_with_dtr(Rfc2217Peer& peer, host::HostLine& line) {
  line.set_format({.baud = 1200, .data_bits = 7, .parity = pc::Parity::even, .stop_bits = 1});
  line.set_control_lines(true, false);
  return pump_until({&line}, [&] {
    peer.take_received();
    return peer.settings() == "1200 7 E 1 dtr=True rts=False";
  });
}

TEST(Rfc2217Line, SettingsAndDtrReachTheServerAndCarrierFollowsItsReports) {
  Rfc2217Peer peer;
  auto line = peer.make_line();
  ASSERT_TRUE(set_1200_7e1_with_dtr(peer, *line)) << peer.settings();
  EXPECT_FALSE(line->modem_lines().dcd);

  peer.raise_carrier();
  EXPECT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));
  peer.send("\xff\xff");
  EXPECT_EQ(receive_text(*line, 2), "\xff\xff");

  line->set_format({.baud = 9600, .data_bits = 8, .parity = pc::Parity::none, .stop_bits = 2});
  line->set_control_lines(false, true);
  EXPECT_TRUE(pump_until({line.get()}, [&] {
    peer.take_received();
    return peer.settings() == "9600 8 N 2 dtr=False rts=True";
  })) << peer.settings();
}

TEST(Rfc2217Line, AServerTogglingTheOptionGetsNoMoreThanItSends) {
  LocalServer server;
  std::string error;
  auto line = host::make_line("rfc2217://" + server.address(), {}, error);
  line->set_format({.baud = 1200, .data_bits = 7, .parity = pc::Parity::even, .stop_bits = 1});
  line->set_control_lines(true, true);
  const int peer = server.accept_within();
  ASSERT_GE(peer, 0);
  std::string flood = "\xff\xfd\x2c";
  while (flood.size() < 12 * 1024) flood += "\xff\xfe\x2c\xff\xfd\x2c";
  std::thread writer([&] { write_all(peer, flood); });
  std::string got;
  pump_until(
      {line.get()},
      [&] {
        char buffer[65536];
        const ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, n);
        return false;
      },
      1500ms);
  writer.join();
  // The greeting and one settings block, then an answer per change at most.
  EXPECT_GT(got.size(), 40u);
  EXPECT_LE(got.size(), flood.size() + 128) << got.size();
  close(peer);
}

TEST(Rfc2217Line, AServerSpeakingGarbageGivesNoCarrierAndNoCrash) {
  Rfc2217Peer peer;
  auto line = peer.make_line();
  line->set_control_lines(true, true);
  // Truncated and unknown subnegotiations, stray SE, bare IAC at the end.
  peer.send("ok");
  for (const char* raw : {"fffa2c6bfff0", "fffa2cfff0", "fff0fffb99fffd98", "fffa2c07", "ff"}) {
    peer.raw(raw);
  }
  std::string got = receive_text(*line, 2);
  EXPECT_EQ(got, "ok");
  EXPECT_FALSE(line->modem_lines().dcd);
  peer.kill();
  EXPECT_FALSE(pump_until(
      {line.get()}, [&] { return line->modem_lines().dcd; }, 200ms));
}

// Whether something listens on 127.0.0.1:port, without connecting to it.
bool listening_on(uint16_t port) {
  char wanted[48];
  snprintf(wanted, sizeof wanted, " 0100007F:%04X 00000000:0000 0A ", port);
  FILE* table = fopen("/proc/net/tcp", "r");
  bool found = false;
  char row[512];
  while (table && !found && fgets(row, sizeof row, table)) found = strstr(row, wanted) != nullptr;
  if (table) fclose(table);
  return found;
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  return pump_until({}, condition, limit);
}

// ser2net, a third-party RFC 2217 server, in front of a pty pair, setting
// the pty to `device` (9600n81 and the like). Kept open, the pty keeps what
// the last call set, as a port whose device stays open for its next caller
// does; otherwise ser2net opens it afresh for each call.
class Ser2net {
 public:
  Ser2net(const PtyPair& pty, const char* device, bool keep_open)
      : port_(refused_port()),
        directory_(pty.line_path().substr(0, pty.line_path().rfind('/'))),
        config_(directory_ + "/ser2net.yaml") {
    FILE* file = fopen(config_.c_str(), "w");
    fprintf(file,
            "connection: &kap\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%u\n"
            "  connector: serialdev,%s,%s,local\n",
            port_, pty.line_path().c_str(), device);
    // A reverse connection that never comes keeps the device open.
    if (keep_open) {
      fprintf(file, "  options:\n    max-connections: 2\n    connback: telnet,tcp,127.0.0.1,%u\n",
              refused_port());
    }
    fclose(file);
    ser2net_ = std::make_unique<Child>(std::vector<std::string>{
        "ser2net", "-n", "-d", "-u", "-P", directory_ + "/ser2net.pid", "-c", config_});
    EXPECT_TRUE(wait_for([&] { return listening_on(port_); })) << "ser2net does not listen";
  }
  ~Ser2net() {
    ser2net_.reset();
    unlink(config_.c_str());
    unlink((directory_ + "/ser2net.pid").c_str());
  }
  std::unique_ptr<host::HostLine> line() const {
    std::string error;
    return host::make_line("rfc2217://127.0.0.1:" + std::to_string(port_), {}, error);
  }

 private:
  uint16_t port_;
  std::string directory_;
  std::string config_;
  std::unique_ptr<Child> ser2net_;
};

TEST(Rfc2217Line, WorksWithSer2netOverAPty) {
  PtyPair pty;
  Ser2net ser2net(pty, "9600n81", false);
  auto line = ser2net.line();
  line->set_format({.baud = 1200, .data_bits = 8, .parity = pc::Parity::none, .stop_bits = 1});
  line->set_control_lines(true, true);
  EXPECT_TRUE(pump_until({line.get()},
                         [&] { return pty.stty().find("speed 1200 baud") != std::string::npos; }));
  ASSERT_EQ(write(pty.far(), "\x0c\xff\x1b\x41", 4), 4);
  EXPECT_EQ(receive_text(*line, 4), "\x0c\xff\x1b\x41");
  send_text(*line, "\x13\x41\xff");
  std::string got;
  pump_until({line.get()}, [&] {
    char buffer[64];
    const ssize_t n = read(pty.far(), buffer, sizeof buffer);
    if (n > 0) got.append(buffer, n);
    return got.size() >= 3;
  });
  EXPECT_EQ(got, "\x13\x41\xff");
  // ser2net reports no carrier over a pty.
  EXPECT_FALSE(line->modem_lines().dcd);
}

// What stty shows of a pty's speed and stop bits (it keeps no other format).
std::string speed_and_stop_bits(const PtyPair& pty) {
  const std::string stty = pty.stty();
  const size_t speed = stty.find("speed ");
  const size_t speed_end = stty.find(';', speed);
  if (speed == std::string::npos || speed_end == std::string::npos) return stty;
  const bool two_stop_bits = stty.find(" cstopb") != std::string::npos;
  return stty.substr(speed, speed_end - speed) + (two_stop_bits ? " cstopb" : " -cstopb");
}

TEST(Rfc2217Line, Ser2netsPortIsLeftAsItWasFoundWhenTheLineGoes) {
  PtyPair pty;
  Ser2net ser2net(pty, "9600n82", true);
  ASSERT_TRUE(wait_for([&] { return speed_and_stop_bits(pty) == "speed 9600 baud cstopb"; }))
      << speed_and_stop_bits(pty);
  auto line = ser2net.line();
  line->set_format({.baud = 1200, .data_bits = 7, .parity = pc::Parity::even, .stop_bits = 1});
  line->set_control_lines(true, true);
  EXPECT_TRUE(pump_until({line.get()}, [&] {
    return speed_and_stop_bits(pty) == "speed 1200 baud -cstopb";
  })) << speed_and_stop_bits(pty);
  line.reset();
  EXPECT_TRUE(wait_for([&] { return speed_and_stop_bits(pty) == "speed 9600 baud cstopb"; }))
      << speed_and_stop_bits(pty);
}

// A server that tells the port's settings, then answers nothing more: the
// line still goes once its wait for the answers is over.
TEST(Rfc2217Line, AServerThatNeverAnswersThePortPutBackDoesNotHoldTheLineUp) {
  LocalServer server;
  std::string error;
  auto line = host::make_line("rfc2217://" + server.address(), {}, error);
  ASSERT_NE(line, nullptr) << error;
  line->set_format({.baud = 1200, .data_bits = 7, .parity = pc::Parity::even, .stop_bits = 1});
  line->set_control_lines(true, true);
  const int peer = server.accept_within();
  ASSERT_GE(peer, 0);
  const auto told = [](uint8_t answer, std::string value) {
    return "\xff\xfa\x2c" + std::string(1, static_cast<char>(answer)) + value + "\xff\xf0";
  };
  write_all(peer, "\xff\xfd\x2c" + told(105, "\x08") + told(105, "\x0b") +
                      told(101, std::string("\x00\x00\x25\x80", 4)) + told(102, "\x08") +
                      told(103, "\x01") + told(104, "\x01"));
  // The UART's 1200 bit/s goes out once the port's own settings are known.
  std::string got;
  ASSERT_TRUE(pump_until({line.get()}, [&] {
    char buffer[512];
    const ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.append(buffer, n);
    return got.find(std::string("\xff\xfa\x2c\x01\x00\x00\x04\xb0", 8)) != std::string::npos;
  }));
  line.reset();  // waits for answers that never come, a second at most
  got += read_exactly(peer, 4096, 2s);
  EXPECT_NE(got.find(std::string("\xff\xfa\x2c\x01\x00\x00\x25\x80", 8)), std::string::npos)
      << "9600 bit/s put back";
  close(peer);
}

TEST(Rfc2217Line, AStandInPortGetsTheSettingsItToldBack) {
  // pyserial's port manager tells speed and format, not DTR and RTS: those
  // stay as the line last set them.
  Rfc2217Peer peer;
  auto line = peer.make_line();
  ASSERT_TRUE(set_1200_7e1_with_dtr(peer, *line)) << peer.settings();
  line.reset();
  EXPECT_TRUE(wait_for([&] {
    peer.take_received();
    return peer.settings() == "9600 8 N 1 dtr=True rts=False";
  })) << peer.settings();
}

TEST(SerialLine, TakesTheUartsSpeedAndFormat) {
  // A pty keeps the speed and stop bits it is given but always reads back 8
  // data bits without parity, so those two are checked over RFC 2217.
  PtyPair pty;
  std::string error;
  auto line = host::make_serial_line(pty.line_path(), error, host::make_ioctl_modem_control);
  ASSERT_NE(line, nullptr) << error;
  line->set_format({.baud = 1200, .data_bits = 7, .parity = pc::Parity::even, .stop_bits = 1});
  std::string stty = pty.stty();
  EXPECT_NE(stty.find("speed 1200 baud"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" -cstopb"), std::string::npos) << stty;
  // 115200 / 7 is no standard rate: the nearest one is taken.
  line->set_format({.baud = 16457, .data_bits = 8, .parity = pc::Parity::odd, .stop_bits = 2});
  stty = pty.stty();
  EXPECT_NE(stty.find("speed 19200 baud"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" cstopb"), std::string::npos) << stty;
  // A pty has no modem lines: no carrier, and driving DTR is no error.
  line->set_control_lines(true, true);
  EXPECT_FALSE(line->modem_lines().dcd);
}

// An unplugged adapter ends the call with no modem left to say NO CARRIER.
TEST(SerialLine, ADeviceThatGoesAwayIsSaid) {
  PtyPair pty;
  std::string error;
  auto line = host::make_serial_line(pty.line_path(), error, host::make_ioctl_modem_control);
  ASSERT_NE(line, nullptr) << error;
  host::post_notice("before");
  pty.kill_socat();
  const std::string said = pty.line_path() + ": the device has gone (";
  EXPECT_TRUE(pump_until({line.get()}, [&] {
    return host::current_notice(host::now_us()).starts_with(said);
  })) << host::current_notice(host::now_us());
}

TEST(WsLine, AcceptsTextFramesAsWellAsBinary) {
  WsPeer peer;
  auto line = peer.make_line();
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));
  peer.send_text("\x0c\x1b\x41page");
  EXPECT_EQ(receive_text(*line, 7), "\x0c\x1b\x41page");
}

TEST(FileLine, OffersTheWholeFileWithCarrierThenStaysUp) {
  char path[] = "/tmp/kap-replay-XXXXXX";
  const int fd = mkstemp(path);
  std::string content;
  for (int i = 0; i < 40; ++i) content += all_bytes();  // more than one read
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
  std::string error;
  auto line = host::make_file_line(path, error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_TRUE(line->modem_lines().dcd);
  host::post_notice("before");
  EXPECT_EQ(drain(*line), content);
  // The end of the replay is said, once.
  EXPECT_EQ(host::current_notice(host::now_us()), "end of " + std::string(path));
  host::post_notice("later");
  EXPECT_FALSE(line->receive());
  EXPECT_EQ(host::current_notice(host::now_us()), "later");
  EXPECT_TRUE(line->modem_lines().dcd);
  unlink(path);
}

std::string file_text(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return "(missing)";
  for (int c; (c = fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  fclose(file);
  return text;
}

TEST(RecordingLine, RecordsEveryByteTheUartTakesReplacingTheFile) {
  char replay[] = "/tmp/kap-replay-XXXXXX";
  const int fd = mkstemp(replay);
  ASSERT_EQ(write(fd, "\x0c\xff page", 7), 7);
  close(fd);
  char record[] = "/tmp/kap-record-XXXXXX";
  const int old = mkstemp(record);
  ASSERT_EQ(write(old, "an older call", 13), 13);
  close(old);
  std::string error;
  std::shared_ptr<host::Recorder> recorder = host::Recorder::open(record, error);
  ASSERT_NE(recorder, nullptr) << error;
  EXPECT_EQ(file_text(record), "an older call");  // until the call starts
  auto line = host::make_recording_line(host::make_file_line(replay, error), recorder);
  ASSERT_NE(line, nullptr) << error;
  line->set_format({9600, 8, pc::Parity::none, 1});  // the program opens its port
  EXPECT_EQ(file_text(record), "");
  EXPECT_EQ(drain(*line), "\x0c\xff page");
  // Written as one chunk once its time is up, with its timing line.
  EXPECT_TRUE(pump_until({line.get()}, [&] { return file_text(record).size() == 7; }));
  EXPECT_EQ(file_text(record), "\x0c\xff page");
  const std::string timing = file_text(std::string(record) + ".timing");
  EXPECT_TRUE(timing.ends_with(" 7\n")) << timing;
  EXPECT_EQ(timing_text::chunks_of(timing).size(), 1u) << timing;
  line.reset();
  recorder.reset();
  unlink(replay);
  unlink(record);
  unlink((std::string(record) + ".timing").c_str());
}

TEST(BadLines, MissingFilesAndDevicesAreClearErrors) {
  std::string error;
  EXPECT_EQ(host::make_file_line("/nonexistent/page.vdt", error), nullptr);
  EXPECT_NE(error.find("/nonexistent/page.vdt"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(host::make_file_line("/tmp", error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(host::make_serial_line("/dev/nonexistent-tty", error, host::make_ioctl_modem_control),
            nullptr);
  EXPECT_NE(error.find("/dev/nonexistent-tty"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(host::make_serial_line("/dev/null", error, host::make_ioctl_modem_control), nullptr);
  EXPECT_NE(error.find("not a serial device"), std::string::npos) << error;
  error.clear();
  char directory[] = "/tmp/kap-dir-XXXXXX";
  mkdtemp(directory);
  EXPECT_EQ(host::Recorder::open(directory, error), nullptr);
  EXPECT_NE(error.find(directory), std::string::npos) << error;
  rmdir(directory);
}

// A FIFO nobody has open at the other end: opening one blocks by default.
class LonelyFifo {
 public:
  LonelyFifo() {
    char pattern[] = "/tmp/kap-fifo-XXXXXX";
    directory_ = mkdtemp(pattern);
    mkfifo(path().c_str(), 0600);
  }
  ~LonelyFifo() {
    unlink(path().c_str());
    rmdir(directory_.c_str());
  }
  std::string path() const { return directory_ + "/fifo"; }

 private:
  std::string directory_;
};

TEST(BadLines, AFifoWithNobodyAtTheOtherEndNeverBlocksTheProgram) {
  LonelyFifo fifo;
  std::string error;
  auto replay = host::make_file_line(fifo.path(), error);
  ASSERT_NE(replay, nullptr) << error;
  EXPECT_FALSE(replay->receive());
  replay.reset();
  error.clear();
  EXPECT_EQ(host::Recorder::open(fifo.path(), error), nullptr);
  EXPECT_NE(error.find(fifo.path()), std::string::npos) << error;
}

TEST(FileLine, AFifoIsReadUntilAWriterHasComeAndGone) {
  LonelyFifo fifo;
  std::string error;
  auto replay = host::make_file_line(fifo.path(), error);
  ASSERT_NE(replay, nullptr) << error;
  // No writer yet: nothing, and several passes of the loop later still nothing.
  EXPECT_FALSE(pump_until(
      {replay.get()}, [&] { return replay->receive().has_value(); }, 200ms));
  const int writer = open(fifo.path().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "first", 5), 5);
  EXPECT_EQ(receive_text(*replay, 5), "first");
  ASSERT_EQ(write(writer, " second", 7), 7);
  EXPECT_EQ(receive_text(*replay, 7), " second");
  close(writer);
  // The writer has gone: the end of the stream, and no descriptor left to wait on.
  EXPECT_TRUE(pump_until({replay.get()}, [&] {
    host::PollLoop loop;
    replay->watch(loop);
    return !replay->receive() && loop.watching() == 0;
  }));
  EXPECT_TRUE(replay->modem_lines().dcd);
}

struct FailingTarget {
  const char* name;
  std::function<std::unique_ptr<host::Link>()> make;
  host::LinkState expected;
  const char* reason;  // part of what the user is told
};

class FailingLink : public testing::TestWithParam<FailingTarget> {};

// Runs a link until it leaves the connecting state (or the deadline).
void settle(host::Link& link) {
  pump_until(
      {&link}, [&] { return link.link_state() != host::LinkState::connecting; }, 30s);
}

// A server that accepts and answers a TLS hello with plain text.
class PlainTextServer {
 public:
  PlainTextServer()
      : thread_([this] {
          const int peer = server_.accept_within();
          if (peer < 0) return;
          read_exactly(peer, 1);
          (void)!send(peer, "HTTP/1.0 400 no\r\n\r\n", 19, MSG_NOSIGNAL);
          close(peer);
        }) {}
  ~PlainTextServer() { thread_.join(); }
  uint16_t port() const { return server_.port(); }

 private:
  LocalServer server_;
  std::thread thread_;
};

TEST_P(FailingLink, EndsInAClearStateWithItsReason) {
  auto link = GetParam().make();
  settle(*link);
  EXPECT_EQ(link->link_state(), GetParam().expected);
  EXPECT_NE(link->failure().find(GetParam().reason), std::string::npos) << link->failure();
}

std::unique_ptr<host::Link> dial_text(const std::string& text) {
  std::string error;
  return host::dial(*host::parse_line_spec(text, error), {}, error);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FailingLink,
    testing::Values(
        FailingTarget{"tcp_refused",
                      [] { return dial_text("tcp://127.0.0.1:" + std::to_string(refused_port())); },
                      host::LinkState::refused, "refused"},
        FailingTarget{"tcp_unknown_host", [] { return dial_text("tcp://no-such-host.invalid:23"); },
                      host::LinkState::unreachable, "unknown host no-such-host.invalid"},
        FailingTarget{
            "ws_refused",
            [] { return dial_text("ws://127.0.0.1:" + std::to_string(refused_port()) + "/"); },
            host::LinkState::refused, "refused"},
        FailingTarget{"ws_unknown_host", [] { return dial_text("ws://no-such-host.invalid/"); },
                      host::LinkState::unreachable, "unknown host"}),
    [](const testing::TestParamInfo<FailingTarget>& info) { return info.param.name; });

TEST(WsLine, ATlsHandshakeWithAPlainTextServerFailsCleanly) {
  PlainTextServer server;
  auto link = dial_text("wss://127.0.0.1:" + std::to_string(server.port()) + "/");
  settle(*link);
  EXPECT_EQ(link->link_state(), host::LinkState::refused);
  EXPECT_NE(link->failure().find("TLS"), std::string::npos) << link->failure();
}

TEST(TcpLine, CarriesEveryByteBothWaysWithCarrierWhileConnected) {
  LocalServer server;
  auto line = tcp_line(server.port());
  EXPECT_FALSE(line->modem_lines().dcd);
  line->set_control_lines(true, true);
  const int peer = server.accept_within();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));

  write_all(peer, all_bytes());
  EXPECT_EQ(receive_text(*line, 256), all_bytes());
  send_text(*line, all_bytes());
  pump_until({line.get()}, [] { return true; });
  EXPECT_EQ(read_exactly(peer, 256), all_bytes());

  close(peer);
  EXPECT_TRUE(pump_until({line.get()}, [&] { return !line->modem_lines().dcd; }));
}

TEST(TcpLine, HoldsTheFarEndBackWhileTheUartTakesNothing) {
  LocalServer server;
  auto line = tcp_line(server.port());
  const int peer = server.accept_within();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));
  // Far more than any socket buffer: the sender must block, not the line grow.
  const std::string page(16 << 20, 'x');
  std::atomic<size_t> written = 0;
  std::thread writer([&] {
    size_t at = 0;
    while (at < page.size()) {
      const ssize_t n = send(peer, page.data() + at, page.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += n;
      written = at;
    }
  });
  pump_until(
      {line.get()}, [] { return false; }, 300ms);
  EXPECT_LT(written.load(), page.size());
  EXPECT_EQ(receive_text(*line, page.size(), 120s).size(), page.size());
  writer.join();
  close(peer);
}

TEST(TcpLine, ReadsAheadOfTheUartThenAgainOnlyOnceTheHeldBytesFallToTheLowWaterMark) {
  LocalServer server;
  auto line = tcp_line(server.port());
  const int peer = server.accept_within();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));
  const size_t sent = 2 * host::kReadAheadCapacity;
  std::atomic<size_t> written = 0;
  std::thread writer([&] {
    const std::string bytes(sent, 'x');
    while (written < sent) {
      const ssize_t n = send(peer, bytes.data() + written, sent - written, MSG_NOSIGNAL);
      if (n <= 0) break;
      written += n;
    }
  });
  const auto wakes_for_input = [&] {
    host::PollLoop loop;
    line->watch(loop);
    return loop.wait(0) != 0;
  };
  // The line reads ahead, past what any socket holds, then stops asking.
  ASSERT_TRUE(pump_until({line.get()},
                         [&] { return written > host::kReadAheadLowWater && !wakes_for_input(); }));
  // A UART taking byte after byte must not wake the host for each one: once
  // it asks again, the line reads as much as it has room for.
  const size_t batch = 1024;
  size_t taken = 0;
  int asked = 0;
  while (taken + batch <= host::kReadAheadCapacity) {
    for (size_t i = 0; i < batch; ++i) ASSERT_TRUE(line->receive().has_value()) << taken;
    taken += batch;
    if (wakes_for_input()) {
      ++asked;
      pump_until({line.get()}, [&] { return !wakes_for_input(); });
    }
  }
  EXPECT_LE(asked, 2 + static_cast<int>(host::kReadAheadCapacity /
                                        (host::kReadAheadCapacity - host::kReadAheadLowWater) * 2));
  EXPECT_EQ(receive_text(*line, sent - taken, 60s).size(), sent - taken);
  writer.join();
  close(peer);
}

TEST(TcpLine, AResetWhileTheUartTakesNothingLeavesThePollLoopAsleep) {
  LocalServer server;
  auto line = tcp_line(server.port());
  const int peer = server.accept_within();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));
  // More than the line holds for the UART, then a reset instead of a close.
  write_all(peer, std::string(64 << 10, 'x'));
  pump_until(
      {line.get()}, [] { return false; }, 300ms);
  const linger abort{.l_onoff = 1, .l_linger = 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(peer);
  pump_until(
      {line.get()}, [] { return false; }, 300ms);
  host::PollLoop loop;
  line->watch(loop);
  EXPECT_EQ(loop.wait(0), 0);
  // Once the UART takes what was held, the reset is seen.
  EXPECT_TRUE(pump_until({line.get()}, [&] {
    drain(*line);
    return !line->modem_lines().dcd;
  }));
}

TEST(TcpLine, StaysDownAfterAHangUpOrACloseUntilConnexionFinIsTyped) {
  LocalServer server;
  auto line = tcp_line(server.port());
  line->set_control_lines(true, true);
  const int first = server.accept_within();
  ASSERT_GE(first, 0);
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));

  // Alt-H: DTR drops and rises again.
  line->set_control_lines(false, true);
  EXPECT_FALSE(line->modem_lines().dcd);
  EXPECT_EQ(read_exactly(first, 1), "");  // the far end sees the close
  close(first);
  line->set_control_lines(true, true);
  send_text(*line, "x\x13\x41");  // keys other than CONNEXION/FIN go nowhere
  pump_until(
      {line.get()}, [] { return false; }, 200ms);
  EXPECT_EQ(server.accept_within(0ms), -1);
  EXPECT_FALSE(line->modem_lines().dcd);

  // CONNEXION/FIN opens it again, and again after the far end has gone.
  for (int round = 0; round < 2; ++round) {
    send_text(*line, "\x13\x49");
    const int again = server.accept_within();
    ASSERT_GE(again, 0);
    ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));
    write_all(again, "again");
    EXPECT_EQ(receive_text(*line, 5), "again");
    close(again);
    ASSERT_TRUE(pump_until({line.get()}, [&] { return !line->modem_lines().dcd; }));
  }
}

}  // namespace

namespace {

// A stand-in for one of today's WebSocket services (tests/peers/ws_service.py).
class WsService {
 public:
  explicit WsService(const std::string& quirk, std::vector<std::string> extra = {})
      : WsService(std::vector<std::string>{"/usr/bin/python3",
                                           KAP_SOURCE_DIR "/tests/peers/ws_service.py", quirk},
                  std::move(extra)) {}
  WsService(std::vector<std::string> argv, std::vector<std::string> extra)
      : child_([&] {
          argv.insert(argv.end(), extra.begin(), extra.end());
          return argv;
        }()) {
    const auto first = child_.line_within(20s);
    if (first && first->starts_with("port ")) port_ = std::stoi(first->substr(5));
  }
  // Whether the service runs: node's ws, say, is there only once
  // tools/install-deps.sh has run npm ci in tests/peers.
  bool started() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  void say(const std::string& command) { child_.say(command); }

  // The next event that begins with `prefix`, waited for while `link` runs.
  std::optional<std::string> event(host::HostLine& link, const std::string& prefix) {
    std::optional<std::string> found;
    pump_until({&link}, [&] {
      while (auto text = child_.line()) events_.push_back(*text);
      for (; !found && next_ < events_.size(); ++next_) {
        if (events_[next_].starts_with(prefix)) found = events_[next_];
      }
      return found.has_value();
    });
    return found;
  }

  // Whether an event that begins with `prefix` has come, without waiting.
  bool seen(const std::string& prefix) {
    while (auto text = child_.line()) events_.push_back(*text);
    return std::any_of(events_.begin(), events_.end(),
                       [&](const std::string& event) { return event.starts_with(prefix); });
  }

 private:
  Child child_;
  uint16_t port_ = 0;
  std::vector<std::string> events_;
  size_t next_ = 0;
};

std::unique_ptr<host::Link> dial_with(const std::string& text, const host::LineOptions& options) {
  std::string error;
  auto line_spec = host::parse_line_spec(text, error);
  EXPECT_TRUE(line_spec) << error;
  return host::dial(*line_spec, options, error);
}

std::string local_ws(uint16_t port, const char* rest = "/") {
  return "ws://127.0.0.1:" + std::to_string(port) + rest;
}

TEST(WsService, TextFramesOneKeyAFrameWithTheSubprotocolAndTheHostsPort) {
  WsService service("needs-tty");
  auto link = dial_with(local_ws(service.port(), "/ws?echo protocol=tty"), {});
  ASSERT_EQ(service.event(*link, "connected"),
            "connected /ws?echo tty 127.0.0.1:" + std::to_string(service.port()));
  ASSERT_TRUE(pump_until({link.get()}, [&] { return link->modem_lines().dcd; }));
  // A letter, ENVOI, an é, a byte beyond ASCII, then SEP alone.
  send_text(*link, "a\x13\x41\x19\x42\x65\xe9");
  link->transmit(0x13);
  for (const char* frame : {"text 61", "text 1341", "text 194265", "text e9", "text 13"}) {
    EXPECT_EQ(service.event(*link, "text"), frame);
  }
  service.say("text 0ce9ff41");
  EXPECT_EQ(receive_text(*link, 4), "\x0c\xe9\xff\x41");
  service.say("ping");
  EXPECT_EQ(service.event(*link, "pong"), "pong");
}

TEST(WsService, EachRefusalOrCloseSaysWhy) {
  {
    WsService service("needs-tty");
    auto link = dial_with(local_ws(service.port()), {});
    settle(*link);
    EXPECT_EQ(link->link_state(), host::LinkState::refused);
    EXPECT_NE(link->failure().find("HTTP 400"), std::string::npos) << link->failure();
  }
  {
    WsService service("text-only");
    auto link = dial_with(local_ws(service.port(), "/ frames=binary"), {});
    ASSERT_TRUE(pump_until({link.get()}, [&] { return link->modem_lines().dcd; }));
    link->transmit('x');
    EXPECT_TRUE(pump_until({link.get()}, [&] { return !link->modem_lines().dcd; }));
    EXPECT_NE(link->failure().find("1003: text frames only"), std::string::npos) << link->failure();
  }
  {
    WsService service("masked");
    auto link = dial_with(local_ws(service.port()), {});
    EXPECT_TRUE(
        pump_until({link.get()}, [&] { return link->link_state() == host::LinkState::closed; }));
    EXPECT_NE(link->failure().find("masked"), std::string::npos) << link->failure();
    EXPECT_EQ(drain(*link), "");
  }
}

// A self-signed certificate for 127.0.0.1, made for the test.
class SelfSigned {
 public:
  SelfSigned() {
    char pattern[] = "/tmp/kap-tls-XXXXXX";
    directory_ = mkdtemp(pattern);
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key() + " -out " + certificate() + " 2>/dev/null";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  ~SelfSigned() {
    unlink(key().c_str());
    unlink(certificate().c_str());
    rmdir(directory_.c_str());
  }
  std::string key() const { return directory_ + "/key.pem"; }
  std::string certificate() const { return directory_ + "/cert.pem"; }

 private:
  std::string directory_;
};

TEST(WsService, ACertificateIsTrustedOnlyWhenKnownAndForItsName) {
  SelfSigned tls;
  WsService service("tls", {tls.certificate(), tls.key()});
  const std::string port = std::to_string(service.port());
  {
    auto link = dial_with("wss://127.0.0.1:" + port + "/", {});
    settle(*link);
    EXPECT_EQ(link->link_state(), host::LinkState::refused);
    EXPECT_NE(link->failure().find("not trusted: self-signed certificate"), std::string::npos)
        << link->failure();
  }
  host::LineOptions options;
  options.ca_file = tls.certificate();
  {
    auto link = dial_with("wss://localhost:" + port + "/", options);
    settle(*link);
    EXPECT_EQ(link->link_state(), host::LinkState::refused);
    EXPECT_NE(link->failure().find("not trusted: hostname mismatch"), std::string::npos)
        << link->failure();
  }
  auto link = dial_with("wss://127.0.0.1:" + port + "/", options);
  ASSERT_TRUE(pump_until({link.get()}, [&] { return link->modem_lines().dcd; })) << link->failure();
  link->transmit('k');
  EXPECT_EQ(service.event(*link, "text"), "text 6b");
}

// In place of the certificates, a FIFO would hold the whole program as the
// call starts, and a device would be read for ever.
TEST(WsService, CertificatesThatAreNoFileFailTheCallAtOnce) {
  SelfSigned tls;
  WsService service("tls", {tls.certificate(), tls.key()});
  const std::string fifo = tls.key() + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [path, why] :
       {std::pair<std::string, std::string>{fifo, "is a FIFO"}, {"/dev/zero", "is a device"}}) {
    host::LineOptions options;
    options.ca_file = path;
    auto link = dial_with("wss://127.0.0.1:" + std::to_string(service.port()) + "/", options);
    settle(*link);
    EXPECT_EQ(link->link_state(), host::LinkState::refused);
    EXPECT_EQ(link->failure(),
              "cannot use the certificates in " + path + ": " + why + ", not a file");
  }
  unlink(fifo.c_str());
}

TEST(TelnetLine, AcceptsTheServersEchoAndRefusesTheRestOnce) {
  LocalServer server;
  std::string error;
  auto line = host::make_line(server.address(), {}, error);
  ASSERT_NE(line, nullptr) << error;
  const int peer = server.accept_within();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));
  write_all(peer, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfb\x01hi\xff\xff");
  EXPECT_EQ(receive_text(*line, 3), "hi\xff");
  send_text(*line, "\xff");
  EXPECT_EQ(read_exactly(peer, 11), "\xff\xfd\x01\xff\xfd\x03\xff\xfc\x18\xff\xff");
  close(peer);
}

// The same stand-in service on python3-websockets and on node's ws.
struct WsServer {
  const char* name;
  std::vector<std::string> argv;
};

const WsServer kWsServers[] = {
    {"python_websockets",
     {"/usr/bin/python3", KAP_SOURCE_DIR "/tests/peers/ws_service.py", "plain"}},
    {"node_ws", {"node", KAP_SOURCE_DIR "/tests/peers/ws_node_service.js"}},
};

class WsServers : public testing::TestWithParam<WsServer> {
 protected:
  // A call dialled to the service, up.
  std::unique_ptr<host::Link> call(WsService& service) {
    auto link = dial_with(local_ws(service.port()), {});
    EXPECT_TRUE(pump_until({link.get()}, [&] { return link->modem_lines().dcd; }));
    EXPECT_TRUE(service.event(*link, "connected"));
    return link;
  }
};

TEST_P(WsServers, PingsAreAnsweredAtOnceWhileTheUartTakesNothing) {
  WsService service(GetParam().argv, {});
  ASSERT_TRUE(service.started()) << GetParam().argv[0] << " did not start its service";
  auto link = call(service);
  // A page the UART has not begun to take: at 1200 bit/s, half a minute's worth.
  const std::string page(3000, 'p');
  service.say("send " + hex(page));
  pump_until(
      {link.get()}, [] { return false; }, 200ms);
  service.say("ping");
  EXPECT_EQ(service.event(*link, "pong"), "pong");
  EXPECT_EQ(drain(*link), page);
  EXPECT_TRUE(link->modem_lines().dcd);
}

TEST_P(WsServers, HangingUpSaysCloseAndTheServiceHearsANormalClosure) {
  WsService service(GetParam().argv, {});
  ASSERT_TRUE(service.started()) << GetParam().argv[0] << " did not start its service";
  auto link = call(service);
  link->hang_up();
  EXPECT_FALSE(link->modem_lines().dcd);
  EXPECT_EQ(service.event(*link, "closed"), "closed 1000 ");
  EXPECT_TRUE(pump_until({link.get()}, [&] { return link->settled(); }));
  EXPECT_EQ(link->failure(), "");
}

TEST_P(WsServers, ADirectLineHungUpByDtrSaysCloseToo) {
  WsService service(GetParam().argv, {});
  ASSERT_TRUE(service.started()) << GetParam().argv[0] << " did not start its service";
  std::string error;
  auto line = host::make_line(local_ws(service.port()), {}, error);
  ASSERT_NE(line, nullptr) << error;
  line->set_control_lines(true, true);
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));
  line->set_control_lines(false, true);  // Alt-H
  EXPECT_EQ(service.event(*line, "closed"), "closed 1000 ");
}

TEST_P(WsServers, ACloseReasonInUtf8IsKeptForTheUser) {
  WsService service(GetParam().argv, {});
  ASSERT_TRUE(service.started()) << GetParam().argv[0] << " did not start its service";
  auto link = call(service);
  service.say("close 4000 ferm\u00e9 \u00e0 cl\u00e9");
  EXPECT_TRUE(pump_until({link.get()}, [&] { return !link->modem_lines().dcd; }));
  EXPECT_EQ(link->failure(),
            "the service closed the connection (4000: ferm\u00e9 \u00e0 cl\u00e9)");
  EXPECT_EQ(service.event(*link, "closed"), "closed 4000 ");
}

INSTANTIATE_TEST_SUITE_P(Servers, WsServers, testing::ValuesIn(kWsServers),
                         [](const testing::TestParamInfo<WsServer>& info) {
                           return info.param.name;
                         });

TEST(WsService, ACallThatNeitherAnswersPingsNorSendsIsGivenUp) {
  WsService service("deaf");
  auto link = dial_with(local_ws(service.port(), "/ ping=1"), {});
  ASSERT_TRUE(pump_until({link.get()}, [&] { return link->modem_lines().dcd; }));
  EXPECT_EQ(service.event(*link, "frame"), "frame 9");  // a ping
  EXPECT_TRUE(pump_until({link.get()}, [&] {
    drain(*link);
    return link->link_state() == host::LinkState::closed;
  }));
  EXPECT_EQ(link->failure(), "no answer for 2 s");
  EXPECT_EQ(service.event(*link, "closed"), "closed");  // the connection is let go
}

TEST(WsService, AServiceThatIsNoWebServerIsRefusedWithWhatItSaid) {
  WsService service("not-http");
  auto link = dial_with(local_ws(service.port()), {});
  settle(*link);
  EXPECT_EQ(link->link_state(), host::LinkState::refused);
  EXPECT_EQ(link->failure(), "the service does not speak HTTP: 'SSH-2.0-OpenSSH_9.2p1 Debian-2'");
}

TEST(RecordingLine, PassesTheReasonAndTheNextCallOn) {
  char record[] = "/tmp/kap-record-XXXXXX";
  close(mkstemp(record));
  std::string error;
  host::LineOptions options;
  options.recorder = host::Recorder::open(record, error);
  ASSERT_NE(options.recorder, nullptr) << error;
  auto link = dial_with("tcp://127.0.0.1:" + std::to_string(refused_port()), options);
  settle(*link);
  EXPECT_EQ(link->link_state(), host::LinkState::refused);
  EXPECT_NE(link->failure().find("connection refused"), std::string::npos) << link->failure();
  link.reset();
  options.recorder.reset();
  unlink(record);
  unlink((std::string(record) + ".timing").c_str());
}

// A service that sends a page bigger than any buffer of the line's and
// closes at once, before the UART has taken any of it or the terminal has
// sent its connection report.
TEST(TcpLine, AServiceThatClosesRightAfterItsPageHasItsPageShownThenClosedByTheFarEnd) {
  LocalServer server;
  auto link = dial_text("tcp://127.0.0.1:" + std::to_string(server.port()));
  const int peer = server.accept_within();
  ASSERT_GE(peer, 0);
  std::string page;
  for (int i = 0; i < 200; ++i) page += all_bytes();
  write_all(peer, page);
  close(peer);
  ASSERT_TRUE(pump_until({link.get()}, [&] { return link->modem_lines().dcd; }));
  pump_until(
      {link.get()}, [] { return false; }, 200ms);
  send_text(*link, "\x13\x53");
  pump_until(
      {link.get()}, [] { return false; }, 200ms);
  send_text(*link, "keys");
  EXPECT_EQ(receive_text(*link, page.size()), page);
  EXPECT_TRUE(pump_until({link.get()}, [&] { return !link->modem_lines().dcd; }));
  EXPECT_EQ(link->failure(), "connection closed by the far end");
}

// Every direct network line: a notice while it calls, its reason when the
// call ends, and CONNEXION/FIN to call again.
struct DirectForm {
  const char* name;
  const char* prefix;
};

class DirectLine : public testing::TestWithParam<DirectForm> {};

TEST_P(DirectLine, SaysItCallsAndWhyTheCallEndedThenCallsAgainOnConnexionFin) {
  LocalServer server;
  const std::string target = std::string(GetParam().prefix) + server.address();
  host::post_notice("what the program starts with");
  std::string error;
  auto line = host::make_line(target, {}, error);
  ASSERT_NE(line, nullptr) << error;
  line->set_control_lines(true, true);
  // Said beside what is shown once the loop runs, and taken back once up.
  host::PollLoop loop;
  line->watch(loop);
  EXPECT_EQ(host::current_notice(host::now_us()),
            "what the program starts with\ncalling " + target + " ...");
  EXPECT_TRUE(pump_until({line.get()}, [&] {
    return host::current_notice(host::now_us()) == "what the program starts with";
  })) << host::current_notice(host::now_us());
  for (int call = 0; call < 2; ++call) {
    const int peer = server.accept_within();
    ASSERT_GE(peer, 0) << "call " << call;
    pump_until(
        {line.get()}, [] { return false; }, 100ms);
    close(peer);
    ASSERT_TRUE(pump_until({line.get()}, [&] {
      return host::current_notice(host::now_us()).find("F10") != std::string_view::npos;
    })) << host::current_notice(host::now_us());
    EXPECT_EQ(host::current_notice(host::now_us()),
              "connection closed by the far end - F10 (CONNEXION/FIN) calls again");
    send_text(*line, "\x13\x49");
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DirectLine,
                         testing::Values(DirectForm{"tcp", "tcp://"}, DirectForm{"telnet", ""},
                                         DirectForm{"rfc2217", "rfc2217://"}),
                         [](const testing::TestParamInfo<DirectForm>& info) {
                           return info.param.name;
                         });

}  // namespace

namespace {

// inetutils telnetd, one per connection under socat, running
// tests/peers/telnetd_program.py: it sends `page` and keeps what it receives.
class Telnetd {
 public:
  explicit Telnetd(const std::string& page) : port_(refused_port()) {
    char pattern[] = "/tmp/kap-telnetd-XXXXXX";
    directory_ = mkdtemp(pattern);
    // telnetd runs a program without arguments.
    FILE* script = fopen(program().c_str(), "w");
    fprintf(script, "#!/bin/sh\nexec /usr/bin/python3 '%s' '%s' '%s'\n",
            KAP_SOURCE_DIR "/tests/peers/telnetd_program.py", page.c_str(),
            received_path().c_str());
    fclose(script);
    chmod(program().c_str(), 0700);
    socat_ = std::make_unique<Child>(std::vector<std::string>{
        "socat", "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
        "EXEC:/usr/sbin/telnetd -h -E " + program() + ",nofork"});
    EXPECT_TRUE(wait_for([&] { return listening_on(port_); })) << "socat does not listen";
  }
  ~Telnetd() {
    socat_.reset();
    unlink(program().c_str());
    unlink(received_path().c_str());
    rmdir(directory_.c_str());
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // What the program has received so far.
  std::string received() const { return unhex(file_text(received_path())); }

 private:
  std::string program() const { return directory_ + "/program"; }
  std::string received_path() const { return directory_ + "/received"; }

  uint16_t port_;
  std::string directory_;
  std::unique_ptr<Child> socat_;
};

TEST(TelnetLine, TakesInetutilsTelnetdsPageWholeAndSendsACrAsCrNul) {
  // A real page with CRs, which telnetd sends as CR NUL.
  const std::string page = KAP_PAGES_DIR "/selected/pack_vdt_leGrenier__meteo.vdt";
  const std::string expected = file_text(page);
  ASSERT_EQ(expected.size(), 1336u);
  Telnetd telnetd(page);
  std::string error;
  auto line = host::make_line(telnetd.address(), {}, error);
  ASSERT_NE(line, nullptr) << error;
  line->set_format({.baud = 9600, .data_bits = 8});
  std::string got = receive_text(*line, expected.size());
  pump_until(
      {line.get()}, [&] { return false; }, 200ms);
  got += drain(*line);
  EXPECT_EQ(got, expected);
  // telnetd takes CR NUL for a CR, and a CR followed by anything else for
  // more than it: a CR LF of the UART's would reach the program as a CR.
  const std::string typed("x\r\ny\r\0z", 7);
  send_text(*line, typed);
  EXPECT_TRUE(pump_until({line.get()}, [&] { return telnetd.received().size() >= typed.size(); }));
  EXPECT_EQ(telnetd.received(), typed);
}

}  // namespace
