/*
 * Keeps a copy of a 25-row screen by applying the binary WebSocket messages that arrive on a TCP
 * socket. The constructor does the handshake on a blocking socket and then makes it non-blocking.
 * read_some() gathers bytes in in_, cuts complete frames out of them and hands the binary ones to
 * take_message(), which updates cells_ and the counters that row(), shows() and the accessors
 * read.
 */
#include "support/web_viewer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace rig {
namespace {

constexpr int kRows = 25;

// Waits up to a second at a time while the socket is full, then tries again from the first unsent
// byte.
bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EAGAIN) {
      pollfd waited{fd, POLLOUT, 0};
      poll(&waited, 1, 1000);
      continue;
    }
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Room for 80 columns from the start, so a change of columns_ from 40 to 80 needs no resizing.
WebViewer::WebViewer(const std::string& url) : cells_(kRows * 80 * 2, 0) {
  // http://127.0.0.1:PORT/TOKEN
  const size_t host_at = url.find("//") + 2;
  const size_t path_at = url.find('/', host_at);
  const std::string authority = url.substr(host_at, path_at - host_at);
  const std::string path = url.substr(path_at);
  const size_t colon = authority.rfind(':');
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(authority.substr(colon + 1))));
  inet_pton(AF_INET, authority.substr(0, colon).c_str(), &address.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + authority +
                              "\r\nOrigin: http://" + authority +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  std::string answer;
  if (!send_all(fd, request)) {
    close(fd);
    return;
  }
  // Read byte by byte, so that no part of a first frame is taken along with the header.
  char byte = 0;
  while (!answer.ends_with("\r\n\r\n") && recv(fd, &byte, 1, 0) == 1) answer += byte;
  if (!answer.starts_with("HTTP/1.1 101")) {
    close(fd);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Set last: connected() is true only after a completed handshake.
  fd_ = fd;
}

WebViewer::~WebViewer() {
  if (fd_ >= 0) close(fd_);
}

// The length shares a byte with the mask bit, so `text` may have at most 125 bytes; 126 and 127
// announce longer length fields.
void WebViewer::send_text(const std::string& text) {
  // A client's frame is masked; a mask of zeros leaves the bytes as they are.
  std::string frame = {'\x81', static_cast<char>(0x80 | text.size()), 0, 0, 0, 0};
  send_all(fd_, frame + text);
}

void WebViewer::read_some() {
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    in_.insert(in_.end(), buffer, buffer + n);
  }
  size_t at = 0;
  while (in_.size() - at >= 2) {
    uint64_t length = in_[at + 1] & 0x7F;
    size_t header = 2;
    if (length == 126) {
      if (in_.size() - at < 4) break;
      length = in_[at + 2] << 8 | in_[at + 3];
      header = 4;
    } else if (length == 127) {
      if (in_.size() - at < 10) break;
      length = 0;
      for (int i = 0; i < 8; ++i) length = length << 8 | in_[at + 2 + i];
      header = 10;
    }
    // An incomplete frame stays in in_ until a later call brings the rest.
    if (in_.size() - at < header + length) break;
    if ((in_[at] & 0x0F) == 0x2) {
      take_message({in_.begin() + at + header, in_.begin() + at + header + length},
                   header + length);
    }
    at += header + length;
  }
  in_.erase(in_.begin(), in_.begin() + at);
}

// 'L' carries the column count. In 'S', operations start at byte 4: below 0x80, op + 1 characters
// share one attribute; below 0xC0, 1 to 64 cells are skipped; above, a 14-bit skip, so 0xC1 0x00
// passes over 257 cells.
void WebViewer::take_message(const std::vector<uint8_t>& payload, size_t frame_bytes) {
  if (payload.empty()) return;
  ++messages_;
  if (payload[0] == 'L') {
    columns_ = payload[1];
    return;
  }
  if (payload[0] != 'S') return;
  screen_bytes_ += frame_bytes;
  size_t cell = 0;
  for (size_t at = 4; at < payload.size();) {
    const uint8_t op = payload[at++];
    if (op < 0x80) {
      const uint8_t attr = payload[at++];
      for (int n = 0; n <= op && cell < kRows * columns_; ++n, ++cell) {
        uint8_t* shown = &cells_[cell * 2];
        // A cell sent again with the same contents is not counted.
        if (shown[0] != payload[at] || shown[1] != attr) ++changed_cells_;
        shown[0] = payload[at++];
        shown[1] = attr;
      }
    } else if (op < 0xC0) {
      cell += (op & 0x3F) + 1;
    } else {
      cell += ((op & 0x3F) << 8 | payload[at++]) + 1;
    }
  }
}

std::string WebViewer::row(int row) const {
  std::string text;
  for (unsigned col = 0; col < columns_; ++col) {
    text += static_cast<char>(cells_[(row * columns_ + col) * 2]);
  }
  return text;
}

// Text that runs over from one row to the next is not found.
bool WebViewer::shows(const std::string& text) const {
  for (int r = 0; r < kRows; ++r) {
    if (row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace rig
