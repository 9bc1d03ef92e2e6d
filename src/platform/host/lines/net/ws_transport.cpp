// libwebsockets runs its own service loop, so each WebSocket gets a thread
// of its own; the poll loop sees it through an eventfd.
#include <arpa/inet.h>
#include <libwebsockets.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/host/lines/net/address.h"
#include "platform/host/lines/net/transport.h"
#include "platform/host/lines/net/ws_url.h"

namespace host {
namespace {

// The level at which reading pauses, not a hard cap: the piece that crosses it is kept whole. With
// 16000 bytes held, 1024 more make 17024 and pause the socket until fewer than 8192 remain.
constexpr size_t kReceiveCapacity = 16384;
constexpr size_t kFrameBytes = 1024;
constexpr unsigned kConnectTimeoutSeconds = 30;

// What the poll loop and the service thread share.
struct WsShared {
  WsShared(WsUrl target, LineSpec line) : url(std::move(target)), spec(std::move(line)) {}
  ~WsShared() { close(event_fd); }

  // Makes the eventfd readable. Several notices may merge into one count, so the reader must look
  // at the state and the queue, not at the number.
  void notify() {
    const uint64_t one = 1;
    (void)!write(event_fd, &one, sizeof one);
  }
  // Call with the mutex held. The first failure wins: a close reported after an earlier error
  // leaves the state and text alone, but still wakes the poll loop.
  void fail(LinkState failure, std::string why) {
    if (state == LinkState::connecting || state == LinkState::up) {
      state = failure;
      error = std::move(why);
    }
    notify();
  }

  const WsUrl url;
  const LineSpec spec;
  const int event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Guards the changing members below, apart from `socket`, once the service thread runs.
  std::mutex mutex;
  LinkState state = LinkState::connecting;
  std::string error;
  std::deque<uint8_t> received;
  std::deque<uint8_t> outgoing;
  bool paused = false;
  bool stop = false;
  // Set only while the service loop may be woken; null before it starts and once it is ending.
  lws_context* context = nullptr;
  lws* socket = nullptr;  // service thread only
};

// Runs on the service thread with the mutex held, so nothing called under the lock may lead back
// into this function.
int on_event(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t len) {
  auto* shared = static_cast<WsShared*>(lws_context_user(lws_get_context(wsi)));
  if (shared == nullptr) return 0;
  std::unique_lock lock(shared->mutex);
  switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
      shared->state = LinkState::up;
      shared->notify();
      break;
    case LWS_CALLBACK_CLIENT_RECEIVE: {
      const auto* bytes = static_cast<const uint8_t*>(in);
      shared->received.insert(shared->received.end(), bytes, bytes + len);
      if (shared->received.size() >= kReceiveCapacity && !shared->paused) {
        shared->paused = true;
        lws_rx_flow_control(wsi, 0);
      }
      shared->notify();
      break;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
      // lws_write() puts the frame header in the LWS_PRE bytes before the payload, so the buffer
      // must leave room for it.
      uint8_t frame[LWS_PRE + kFrameBytes];
      const size_t count = std::min(shared->outgoing.size(), kFrameBytes);
      std::copy_n(shared->outgoing.begin(), count, frame + LWS_PRE);
      shared->outgoing.erase(shared->outgoing.begin(), shared->outgoing.begin() + count);
      const bool more = !shared->outgoing.empty();
      // The frame is already copied out, so the poll loop need not wait for the lock during the
      // write.
      lock.unlock();
      if (count > 0 && lws_write(wsi, frame + LWS_PRE, count, LWS_WRITE_BINARY) < 0) return -1;
      // One write is made per callback, so another is requested while bytes remain: 2500 queued
      // bytes leave as 1024, 1024 and 452.
      if (more) lws_callback_on_writable(wsi);
      break;
    }
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
      shared->fail(LinkState::refused, in == nullptr ? "connection failed"
                                       : len > 0 ? std::string(static_cast<const char*>(in), len)
                                                 : std::string(static_cast<const char*>(in)));
      break;
    case LWS_CALLBACK_CLIENT_CLOSED:
      shared->fail(LinkState::closed, "connection closed by the far end");
      break;
    // Where lws_cancel_service() from the poll loop's thread arrives. That thread only queues
    // bytes and wakes this one, because other libwebsockets calls belong on the service thread.
    // The event is not tied to the connection, hence `shared->socket` rather than `wsi`.
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
      if (shared->socket != nullptr && shared->state == LinkState::up) {
        if (!shared->outgoing.empty()) lws_callback_on_writable(shared->socket);
        if (shared->paused && shared->received.size() < kReceiveCapacity / 2) {
          shared->paused = false;
          lws_rx_flow_control(shared->socket, 1);
        }
      }
      break;
    default:
      break;
  }
  return 0;
}

const lws_protocols kProtocols[] = {{"kap-videotex", on_event, 0, 0, 0, nullptr, 0},
                                    {nullptr, nullptr, 0, 0, 0, nullptr, 0}};

std::string numeric(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = address.family == AF_INET6
                        ? static_cast<const void*>(
                              &reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr)
                        : static_cast<const void*>(
                              &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr);
  inet_ntop(address.family, raw, text, sizeof text);
  return text;
}

// Body of the service thread: opens the connection and runs the library's loop until a stop is
// asked for or the link ends. `address` is the thread's own copy; `shared` must outlive the
// thread, which the destructor of WsTransport ensures by joining it.
void serve(WsShared* shared, std::string address) {
  lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
  info.user = shared;
  info.timeout_secs = kConnectTimeoutSeconds;
  info.connect_timeout_secs = kConnectTimeoutSeconds;
  lws_context* context = lws_create_context(&info);
  {
    std::lock_guard lock(shared->mutex);
    if (context == nullptr) {
      shared->fail(LinkState::refused, "cannot start the WebSocket client");
      return;
    }
    shared->context = context;
  }
  const std::string host_header = shared->url.host_header();
  lws_client_connect_info connect{};
  connect.context = context;
  connect.address = address.c_str();
  connect.port = shared->url.port;
  connect.path = shared->url.path.c_str();
  // The connection goes to the numeric address, so the host name from the URL has to be given
  // separately for the request's headers.
  connect.host = host_header.c_str();
  connect.origin = host_header.c_str();
  connect.ssl_connection = shared->url.secure ? LCCSCF_USE_SSL : 0;
  connect.local_protocol_name = kProtocols[0].name;
  if (!shared->spec.protocol.empty()) connect.protocol = shared->spec.protocol.c_str();
  connect.pwsi = &shared->socket;
  if (lws_client_connect_via_info(&connect) == nullptr) {
    std::lock_guard lock(shared->mutex);
    // If on_event() has already reported an error during the call, fail() keeps that text instead
    // of this one.
    shared->fail(LinkState::refused, "cannot connect to " + shared->url.host);
  }
  while (true) {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stop ||
          (shared->state != LinkState::connecting && shared->state != LinkState::up)) {
        // Cleared under the mutex before the context is destroyed, so send() and service() cannot
        // wake a context that is gone.
        shared->context = nullptr;
        break;
      }
    }
    // Called without the lock: on_event() takes it, and a std::mutex locked twice by one thread
    // would deadlock.
    lws_service(context, 1000);
  }
  lws_context_destroy(context);
}

class WsTransport : public Transport {
 public:
  WsTransport(const WsUrl& url, const LineSpec& spec)
      : shared_(url, spec), resolver_(HostPort{url.host, std::to_string(url.port)}) {
    start_when_resolved();
  }
  // The stop flag is set before the wake-up so that the loop sees it on its next check. The join
  // must finish before `shared_` goes away, since the thread uses it to the end.
  ~WsTransport() override {
    {
      std::lock_guard lock(shared_.mutex);
      shared_.stop = true;
      if (shared_.context != nullptr) lws_cancel_service(shared_.context);
    }
    if (thread_.joinable()) thread_.join();
  }

  LinkState state() const override {
    std::lock_guard lock(shared_.mutex);
    return shared_.state;
  }
  const std::string& error() const override {
    std::lock_guard lock(shared_.mutex);
    // A copy taken under the lock, as the returned reference outlives the lock and the service
    // thread may change the original. The next call overwrites it.
    error_ = shared_.error;
    return error_;
  }

  void collect_fd(std::vector<pollfd>& fds, bool want_input) override {
    // The thread stays joinable from its start to the destructor, so this tells the lookup phase
    // from the connection phase.
    if (!thread_.joinable() && resolver_.fd() >= 0) {
      fds.push_back({resolver_.fd(), POLLIN, 0});
      return;
    }
    std::lock_guard lock(shared_.mutex);
    // Bytes already waiting make the descriptor ready, so the loop comes back.
    if (want_input && !shared_.received.empty()) shared_.notify();
    fds.push_back({shared_.event_fd, POLLIN, 0});
  }

  void service(const pollfd&, size_t room, std::vector<uint8_t>& received) override {
    if (!thread_.joinable()) {
      start_when_resolved();
      return;
    }
    // The counter is reset before the queue is examined: a notice that comes in between makes the
    // descriptor ready again instead of being lost.
    uint64_t count;
    (void)!read(shared_.event_fd, &count, sizeof count);
    std::lock_guard lock(shared_.mutex);
    const size_t take = std::min(room, shared_.received.size());
    received.insert(received.end(), shared_.received.begin(), shared_.received.begin() + take);
    shared_.received.erase(shared_.received.begin(), shared_.received.begin() + take);
    // Wakes the service thread so that it can check whether enough has been taken to resume
    // reading.
    if (shared_.paused && shared_.context != nullptr) lws_cancel_service(shared_.context);
  }

  void send(std::span<const uint8_t> bytes) override {
    std::lock_guard lock(shared_.mutex);
    if (shared_.state != LinkState::up) return;
    shared_.outgoing.insert(shared_.outgoing.end(), bytes.begin(), bytes.end());
    if (shared_.context != nullptr) lws_cancel_service(shared_.context);
  }

 private:
  // The name is looked up off the service thread too, so that closing the
  // line never waits for a slow resolver.
  void start_when_resolved() {
    // Read without the lock because this function is called only while no service thread exists. A
    // failed lookup changes the state, so it is reported once.
    if (shared_.state != LinkState::connecting || !resolver_.finished()) return;
    if (resolver_.addresses().empty()) {
      std::lock_guard lock(shared_.mutex);
      shared_.fail(LinkState::unreachable, "unknown host " + shared_.url.host);
      return;
    }
    thread_ = std::thread(serve, &shared_, numeric(resolver_.addresses().front()));
  }

  // Mutable because the const getters lock its mutex.
  mutable WsShared shared_;
  Resolver resolver_;
  std::thread thread_;
  mutable std::string error_;
};

}  // namespace

std::unique_ptr<Transport> make_ws_transport(const WsUrl& url, const LineSpec& spec) {
  // libwebsockets would otherwise write its log over the user's screen.
  lws_set_log_level(0, nullptr);
  return std::make_unique<WsTransport>(url, spec);
}

}  // namespace host
