#include "host/web/web_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "host/loop/clock.h"
#include "host/terminal/notice.h"
#include "host/web/access_token.h"
#include "host/web/http/http_request.h"
#include "host/web/http/ws_endpoint.h"
#include "host/web/page/web_page.h"
#include "host/web/page_keys.h"
#include "host/web/screen_stream.h"
#include "host/websocket/ws_frame.h"

namespace host {

namespace {

// A viewer is sent a new screen at most once in this time. A change that
// comes alone goes at once; while the line streams, frames go as the session
// wakes to bring the bytes in, a frame's worth at a time.
constexpr uint64_t kFrameUs = 20'000;
// Connections that have not become viewers: how many at once, and how long
// each may take to send its request and to take the answer.
constexpr size_t kMaxWaitingConnections = 16;
constexpr uint64_t kRequestTimeUs = 10'000'000;
// A page types no more than this in one message (a paste included).
constexpr size_t kMaxMessage = 16384;
// What a viewer's socket holds on its way: small, so that a viewer that
// reads slowly soon stops being sent frames and gets the latest one when
// it has caught up, rather than a backlog.
constexpr int kViewerSendBuffer = 8192;
constexpr size_t kReadChunk = 16384;
constexpr size_t kReadsPerWake = 4;

std::string response_head(std::string_view status, std::string_view extra_headers,
                          size_t body_length) {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra_headers) +
         "Content-Length: " + std::to_string(body_length) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

std::string plain_response(std::string_view status, std::string_view body = {}) {
  return response_head(status, body.empty() ? "" : "Content-Type: text/plain; charset=utf-8\r\n",
                       body.size()) +
         std::string(body);
}

std::string page_response() {
  const WebPage& page = web_page();
  const std::string headers =
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Security-Policy: " +
      page.content_security_policy +
      "\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "X-Frame-Options: DENY\r\n"
      "Referrer-Policy: no-referrer\r\n";
  return response_head("200 OK", headers, page.html.size()) + page.html;
}

bool lower_equal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A browser's own page opened the socket: its origin is this server's.
bool same_origin(const HttpRequest& request) {
  const std::string_view host = request.header("host");
  const std::string_view origin = request.header("origin");
  return !host.empty() && origin.starts_with("http://") && lower_equal(origin.substr(7), host);
}

// A key is 16 bytes in base64: 22 characters and "==".
bool plausible_key(std::string_view key) {
  return key.size() == 24 && key.ends_with("==") &&
         std::all_of(key.begin(), key.end() - 2, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
         });
}

}  // namespace

struct WebServer::Connection {
  enum class Phase { request, answer, viewer };

  explicit Connection(int socket, uint64_t now_us)
      : fd(socket), deadline_us(now_us + kRequestTimeUs) {}
  ~Connection() { close(fd); }

  bool has_output() const { return sent < out.size(); }
  void queue(std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

  int fd;
  Phase phase = Phase::request;
  uint64_t deadline_us;
  std::string request;  // the request head as it comes
  std::vector<uint8_t> out;
  size_t sent = 0;
  bool drop = false;  // gone, or to be closed now
  // As a viewer:
  bool control = false;
  WsEndpoint socket{kMaxMessage};
  ScreenStream screen;
  uint32_t notice_generation = 0;
  bool notice_shown = false;
};

std::unique_ptr<WebServer> WebServer::start(const ListenAddress& where, std::string& error) {
  std::string control_token = make_access_token();
  std::string watch_token = make_access_token();
  if (control_token.empty() || watch_token.empty()) {
    error = "the system gives no random bytes for the viewers' tokens";
    return nullptr;
  }
  const std::optional<Listener> listener = listen_at(where, error);
  if (!listener) return nullptr;
  return std::unique_ptr<WebServer>(new WebServer(listener->fd, listener->url_authority,
                                                  listener->loopback, std::move(control_token),
                                                  std::move(watch_token)));
}

WebServer::WebServer(int listener, const std::string& authority, bool loopback,
                     std::string control_token, std::string watch_token)
    : listener_(listener),
      loopback_(loopback),
      control_token_(std::move(control_token)),
      watch_token_(std::move(watch_token)),
      control_url_("http://" + authority + "/" + control_token_),
      watch_url_("http://" + authority + "/" + watch_token_) {}

WebServer::~WebServer() {
  // The pages hear that KAP has gone, where their sockets take it at once.
  for (const auto& connection : connections_) {
    if (connection->phase != Connection::Phase::viewer) continue;
    std::vector<uint8_t> bye;
    connection->socket.close(WsEndpoint::kGoingAway, bye);
    if (!connection->has_output()) send(connection->fd, bye.data(), bye.size(), MSG_NOSIGNAL);
  }
  connections_.clear();
  close(listener_);
}

size_t WebServer::viewers() const {
  return static_cast<size_t>(std::count_if(
      connections_.begin(), connections_.end(),
      [](const auto& connection) { return connection->phase == Connection::Phase::viewer; }));
}

void WebServer::watch(PollLoop& loop) {
  const size_t waiting = connections_.size() - viewers();
  if (waiting < kMaxWaitingConnections) {
    loop.watch(listener_, POLLIN, [this](short) { accept_connections(host::now_us()); });
  }
  for (const auto& owned : connections_) {
    Connection* connection = owned.get();
    // An answer is all that is left to a request once it is read.
    const short events =
        static_cast<short>((connection->phase == Connection::Phase::answer ? 0 : POLLIN) |
                           (connection->has_output() ? POLLOUT : 0));
    loop.watch(connection->fd, events, [this, connection](short revents) {
      if ((revents & (POLLERR | POLLNVAL)) != 0) connection->drop = true;
      if ((revents & (POLLIN | POLLHUP)) != 0) read_from(*connection);
      if ((revents & POLLOUT) != 0) flush(*connection);
    });
  }
}

void WebServer::accept_connections(uint64_t now_us) {
  while (connections_.size() - viewers() < kMaxWaitingConnections) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none left (or a connection that went before it was taken)
    connections_.push_back(std::make_unique<Connection>(fd, now_us));
  }
}

void WebServer::read_from(Connection& connection) {
  uint8_t buffer[kReadChunk];
  for (size_t reads = 0; reads < kReadsPerWake && !connection.drop; ++reads) {
    const ssize_t count = recv(connection.fd, buffer, sizeof buffer, 0);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (count <= 0) {
      connection.drop = true;  // the browser went
      return;
    }
    const auto bytes = std::span<const uint8_t>(buffer, static_cast<size_t>(count));
    if (connection.phase == Connection::Phase::request) {
      connection.request.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      answer_request(connection);
    } else if (connection.phase == Connection::Phase::viewer) {
      std::vector<WsEndpoint::Message> messages;
      std::vector<uint8_t> reply;
      connection.socket.read(bytes, messages, reply);
      connection.out.insert(connection.out.end(), reply.begin(), reply.end());
      if (connection.control) {
        for (const WsEndpoint::Message& message : messages) {
          if (message.text) keys_from_page(message.payload, typed_);
        }
        if (keys_.add(typed_) != 0) post_notice(kTypedAheadNotice);
        typed_.clear();
      }
      flush(connection);
    }
  }
}

void WebServer::answer_request(Connection& connection) {
  HttpRequest request;
  size_t used = 0;
  const HeadStatus status = parse_request_head(connection.request, request, used);
  if (status == HeadStatus::incomplete) return;
  connection.phase = Connection::Phase::answer;
  if (status != HeadStatus::complete) {
    connection.queue(plain_response("400 Bad Request"));
    flush(connection);
    return;
  }
  // Only the page and its socket are served, at the two URLs alone.
  const std::string_view token = std::string_view(request.target).substr(1);
  const bool control = token_matches(token, control_token_);
  const bool watch = token_matches(token, watch_token_);
  const bool upgrade = request.header_lists("upgrade", "websocket");
  if (request.method != "GET" || !request.target.starts_with('/') || !(control || watch) ||
      (upgrade && !same_origin(request))) {
    connection.queue(plain_response("403 Forbidden"));
  } else if (viewers() >= kMaxViewers) {
    connection.queue(
        plain_response("503 Service Unavailable", "KAP shows its screen to 16 viewers at most.\n"));
  } else if (!upgrade) {
    connection.queue(page_response());
  } else if (request.header("sec-websocket-version") != "13" ||
             !request.header_lists("connection", "upgrade") ||
             !plausible_key(request.header("sec-websocket-key"))) {
    connection.queue(plain_response("400 Bad Request"));
  } else {
    connection.queue(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
        ws::accept_key(request.header("sec-websocket-key")) + "\r\n\r\n");
    connection.phase = Connection::Phase::viewer;
    connection.control = control;
    setsockopt(connection.fd, SOL_SOCKET, SO_SNDBUF, &kViewerSendBuffer, sizeof kViewerSendBuffer);
    connection.socket.send_binary(hello_message(control), connection.out);
    // What the browser sent after its request is already the socket's.
    const std::string_view rest = std::string_view(connection.request).substr(used);
    if (!rest.empty()) {
      std::vector<WsEndpoint::Message>
          ignored;  // nothing can be typed before the page has the screen
      connection.socket.read({reinterpret_cast<const uint8_t*>(rest.data()), rest.size()}, ignored,
                             connection.out);
    }
  }
  connection.request.clear();
  connection.request.shrink_to_fit();
  flush(connection);
}

void WebServer::flush(Connection& connection) {
  while (connection.has_output()) {
    const ssize_t count = send(connection.fd, connection.out.data() + connection.sent,
                               connection.out.size() - connection.sent, MSG_NOSIGNAL);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (count < 0) {
      connection.drop = true;
      return;
    }
    connection.sent += static_cast<size_t>(count);
  }
  connection.out.clear();
  connection.sent = 0;
  // An answer, or a socket whose closing handshake is done, ends the connection.
  if (connection.phase == Connection::Phase::answer ||
      (connection.phase == Connection::Phase::viewer && connection.socket.finished())) {
    shutdown(connection.fd, SHUT_WR);
    connection.drop = true;
  }
}

void WebServer::update_viewer(Connection& connection, const pc::VideoView& view, uint64_t now_us) {
  std::vector<std::vector<uint8_t>> messages;
  connection.screen.update(view, messages);
  for (const std::vector<uint8_t>& message : messages) {
    connection.socket.send_binary(message, connection.out);
  }
  send_notice(connection, now_us);
  flush(connection);
}

void WebServer::send_notice(Connection& connection, uint64_t now_us) {
  const std::string_view notice = current_notice(now_us);
  const bool changed = notice_generation() != connection.notice_generation ||
                       (connection.notice_shown && notice.empty());
  if (!changed) return;
  connection.notice_generation = notice_generation();
  connection.notice_shown = !notice.empty();
  std::vector<uint8_t> message = {'N'};
  message.insert(message.end(), notice.begin(), notice.end());
  connection.socket.send_binary(message, connection.out);
}

void WebServer::present(pc::Machine& machine, uint64_t now_us) {
  const pc::VideoView view = machine.video();
  streaming_ = machine.next_receive_us() != UINT64_MAX;
  const auto waits = [&](const Connection& connection) {
    // A viewer still taking its last frame is not sent another.
    return connection.phase == Connection::Phase::viewer && connection.socket.open() &&
           !connection.has_output() &&
           (!connection.screen.up_to_date(view) ||
            notice_generation() != connection.notice_generation ||
            (connection.notice_shown && current_notice(now_us).empty()));
  };
  frame_due_ = std::any_of(connections_.begin(), connections_.end(),
                           [&](const auto& connection) { return waits(*connection); });
  if (!frame_due_ || now_us < last_frame_us_ + kFrameUs) return;
  frame_due_ = false;
  last_frame_us_ = now_us;
  for (const auto& connection : connections_) {
    if (waits(*connection)) update_viewer(*connection, view, now_us);
  }
}

uint64_t WebServer::next_wake_us(uint64_t now_us) const {
  // While the line streams, the session wakes with each frame anyway.
  uint64_t wake = frame_due_ && !streaming_ ? last_frame_us_ + kFrameUs : UINT64_MAX;
  wake = std::min(wake, keys_.next_due_us());
  for (const auto& connection : connections_) {
    if (connection->phase != Connection::Phase::viewer) {
      wake = std::min(wake, connection->deadline_us);
    } else if (connection->notice_shown) {
      wake = std::min(wake, notice_ends_us(now_us));
    }
  }
  return wake;
}

void WebServer::after_wait(pc::Machine& machine, uint64_t now_us) {
  std::erase_if(connections_, [now_us](const auto& connection) {
    return connection->drop ||
           (connection->phase != Connection::Phase::viewer && now_us >= connection->deadline_us);
  });
  while (const std::optional<pc::PcKey> key = keys_.take(now_us)) machine.press_key(*key);
}

}  // namespace host
