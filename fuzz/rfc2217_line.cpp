// What a network serial port server sends, of any bytes, to the RFC 2217 line
// over a real loopback connection: the line answers no more than it was asked
// (its greeting and its settings once, then at most as much as came in, plus
// one setting per change the UART makes), and passes on no more data than it
// was sent.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/lines/line_forms.h"
#include "host/lines/net/stream_link.h"
#include "host/loop/clock.h"
#include "require.h"
#include "support/loopback.h"

namespace {

// WILL and DO for its three options, the modem state mask, the questions for
// the port's settings and every setting.
constexpr size_t kGreeting = 128;
// One SET-CONTROL or SET-xxx subnegotiation.
constexpr size_t kOneSetting = 16;

const rig::LoopbackListener& server() {
  static const rig::LoopbackListener listener = rig::listen_on_loopback(8);
  return listener;
}

// Runs the line's side of the poll loop, reading what it sends at the far
// end, until two rounds in a row find nothing to do.
void settle(host::HostLine& line, int far_end, std::vector<uint8_t>& from_line, size_t& data) {
  for (int idle = 0; idle < 2;) {
    host::PollLoop loop;
    line.watch(loop);
    loop.watch(far_end, POLLIN, [&](short) {
      uint8_t buffer[4096];
      const ssize_t got = recv(far_end, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) from_line.insert(from_line.end(), buffer, buffer + got);
    });
    idle = loop.wait(host::now_us() + 1000) > 0 ? 0 : idle + 1;
    line.on_wake();
    while (line.receive()) ++data;
  }
}

int accept_far_end(host::HostLine& line) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    host::PollLoop loop;
    line.watch(loop);
    bool calling = false;
    loop.watch(server().fd, POLLIN, [&](short) { calling = true; });
    loop.wait(host::now_us() + 1000);
    line.on_wake();
    if (calling) return accept4(server().fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::unique_ptr<host::HostLine> line =
      host::make_line("rfc2217://127.0.0.1:" + std::to_string(server().port), {}, error);
  line->set_format({.baud = 1200, .data_bits = 7, .parity = pc::Parity::even});
  line->set_control_lines(true, true);
  const int far_end = accept_far_end(*line);
  fuzz::require(far_end >= 0, "the line connects");
  std::vector<uint8_t> from_line;
  size_t data_out = 0;
  settle(*line, far_end, from_line, data_out);
  fuzz::require(from_line.size() <= kGreeting, "the greeting is short");

  for (size_t at = 0; at < size;) {
    const ssize_t sent = send(far_end, data + at, size - at, MSG_NOSIGNAL);
    if (sent <= 0) break;
    at += static_cast<size_t>(sent);
    settle(*line, far_end, from_line, data_out);
  }
  line->set_control_lines(false, true);
  settle(*line, far_end, from_line, data_out);
  fuzz::require(from_line.size() <= kGreeting + kOneSetting + size,
                "the line answers no more than it was asked");
  fuzz::require(data_out <= size, "no more data than the server sent");
  close(far_end);
  return 0;
}
