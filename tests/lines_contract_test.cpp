// Every line kind that can run here, against a real far end on 127.0.0.1:
// bytes both ways, carrier, and what happens when the far end goes away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/lines/address.h"
#include "platform/host/lines/line_kinds.h"
#include "platform/host/lines/lines.h"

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
    std::vector<pollfd> fds;
    std::vector<size_t> counts;
    uint64_t timer = UINT64_MAX;
    for (host::HostLine* line : lines) {
      const size_t before = fds.size();
      line->collect_fds(fds);
      counts.push_back(fds.size() - before);
      timer = std::min(timer, line->next_timer_us());
    }
    int wait_ms = 20;
    if (timer != UINT64_MAX) {
      const uint64_t now = host::now_us();
      wait_ms = timer <= now ? 0 : std::min<uint64_t>(20, (timer - now) / 1000 + 1);
    }
    poll(fds.data(), fds.size(), wait_ms);
    size_t at = 0;
    size_t index = 0;
    for (host::HostLine* line : lines) {
      line->service(std::span<const pollfd>(fds).subspan(at, counts[index]));
      at += counts[index++];
    }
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
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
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

host::HostPort local(uint16_t port) { return {"127.0.0.1", std::to_string(port)}; }

TEST(TcpLine, CarriesEveryByteBothWaysWithCarrierWhileConnected) {
  LocalServer server;
  auto line = host::make_tcp_line(local(server.port()));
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
  auto line = host::make_tcp_line(local(server.port()));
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

TEST(TcpLine, DtrDropHangsUpAndDtrRiseConnectsAgain) {
  LocalServer server;
  auto line = host::make_tcp_line(local(server.port()));
  line->set_control_lines(true, true);
  const int first = server.accept_within();
  ASSERT_GE(first, 0);
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));

  line->set_control_lines(false, true);
  EXPECT_FALSE(line->modem_lines().dcd);
  EXPECT_EQ(read_exactly(first, 1), "");  // the far end sees the close
  close(first);

  line->set_control_lines(true, true);
  const int second = server.accept_within();
  ASSERT_GE(second, 0);
  ASSERT_TRUE(pump_until({line.get()}, [&] { return line->modem_lines().dcd; }));
  write_all(second, "again");
  EXPECT_EQ(receive_text(*line, 5), "again");
  close(second);
}

}  // namespace
