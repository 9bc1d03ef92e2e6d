/*
 * Carries a line's bytes over one TCP connection without blocking the poll loop that drives it.
 * advance() waits for the name lookup, then tries the resolved addresses in turn until one
 * connects or the list runs out. While the link is up, service() reads into the caller's buffer
 * and flush() drains what send() has queued. Failures go through fail(), which settles the final
 * state and text and closes the socket; after that collect_fd() offers no descriptor and send()
 * and service() do nothing.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/lines/net/address.h"
#include "platform/host/lines/net/transport.h"

namespace host {
namespace {

// One allowance of 30 seconds for the lookup and all the address attempts together, not for each
// address.
constexpr uint64_t kConnectTimeoutUs = 30'000'000;

class TcpTransport : public Transport {
 public:
  explicit TcpTransport(const HostPort& target)
      : target_(target), resolver_(target), deadline_us_(now_us() + kConnectTimeoutUs) {
    advance();
  }
  ~TcpTransport() override { close_socket(); }

  LinkState state() const override { return state_; }
  const std::string& error() const override { return error_; }

  // Pushes one entry in every state, so the caller can pair entries with lines. The descriptor is
  // -1 when there is nothing to wait for, and poll() skips those.
  void collect_fd(std::vector<pollfd>& fds, bool want_input) override {
    pollfd entry{-1, 0, 0};
    if (state_ == LinkState::connecting && !resolved_) {
      entry = {resolver_.fd(), POLLIN, 0};
    } else if (state_ == LinkState::connecting) {
      entry = {socket_, POLLOUT, 0};
    } else if (state_ == LinkState::up) {
      const short events = (want_input ? POLLIN : 0) | (outgoing_.empty() ? 0 : POLLOUT);
      // poll() reports an error or hang-up even when no event is asked for:
      // left to it, a reset while the receiver is full would never let it sleep.
      if (events != 0) entry = {socket_, events, 0};
    }
    fds.push_back(entry);
  }

  void service(const pollfd& fd, size_t room, std::vector<uint8_t>& received) override {
    if (state_ == LinkState::connecting) {
      // A pending socket is examined only after poll() has reported on it: SO_ERROR also reads 0
      // while a connect is still in progress, and advance() would take that for success.
      if (!resolved_ || fd.revents != 0) advance();
      if (state_ == LinkState::connecting && now_us() >= deadline_us_) {
        fail(LinkState::timed_out, "no answer from " + target_.host);
      }
      return;
    }
    if (state_ != LinkState::up) return;
    // A hang-up is read too, since data may still be waiting ahead of it; recv() then reports the
    // end itself.
    if (fd.revents & (POLLIN | POLLHUP | POLLERR)) read_into(room, received);
    // A reset socket is not writable: the failed send is what notices it.
    if (state_ == LinkState::up && (fd.revents & (POLLOUT | POLLERR | POLLHUP))) flush();
  }

  uint64_t next_timer_us() const override {
    return state_ == LinkState::connecting ? deadline_us_ : UINT64_MAX;
  }

  // Bytes offered while the link is not up are dropped. Others queue behind those still unsent,
  // which keeps their order.
  void send(std::span<const uint8_t> bytes) override {
    if (state_ != LinkState::up) return;
    outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
    flush();
  }

 private:
  // Moves the connection on: lookup done, then each address in turn.
  void advance() {
    if (!resolved_) {
      if (!resolver_.finished()) return;
      resolved_ = true;
      if (resolver_.addresses().empty()) {
        fail(LinkState::unreachable, "unknown host " + target_.host);
        return;
      }
    }
    // An open socket here means a connect was under way, and SO_ERROR holds its outcome. On
    // failure the loop below goes on with the next address.
    if (socket_ >= 0) {
      int status = 0;
      socklen_t length = sizeof status;
      getsockopt(socket_, SOL_SOCKET, SO_ERROR, &status, &length);
      if (status == 0) {
        const int on = 1;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        state_ = LinkState::up;
        return;
      }
      if (status == EINPROGRESS || status == EALREADY) return;
      last_errno_ = status;
      close_socket();
    }
    const auto& addresses = resolver_.addresses();
    while (next_address_ < addresses.size()) {
      const SocketAddress& address = addresses[next_address_++];
      socket_ = socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (socket_ < 0) {
        last_errno_ = errno;
        continue;
      }
      if (connect(socket_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) ==
              0 ||
          errno == EINPROGRESS) {
        return;  // POLLOUT tells how it went
      }
      last_errno_ = errno;
      close_socket();
    }
    // The last attempt alone decides: a timeout on the first address and ECONNREFUSED on the
    // second give `refused`.
    const bool refused = last_errno_ == ECONNREFUSED;
    fail(refused ? LinkState::refused : LinkState::unreachable,
         target_.host + ":" + target_.port + ": " + std::strerror(last_errno_));
  }

  void read_into(size_t room, std::vector<uint8_t>& received) {
    uint8_t buffer[4096];
    const size_t want = room < sizeof buffer ? room : sizeof buffer;
    // A zero-length recv() returns 0, which would be mistaken for the far end closing.
    if (want == 0) return;
    const ssize_t got = recv(socket_, buffer, want, 0);
    if (got > 0) {
      received.insert(received.end(), buffer, buffer + got);
    } else if (got == 0) {
      fail(LinkState::closed, "connection closed by the far end");
    } else if (errno != EAGAIN && errno != EINTR) {
      fail(LinkState::closed, std::strerror(errno));
    }
  }

  void flush() {
    while (!outgoing_.empty()) {
      // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a signal that would
      // end the program.
      const ssize_t sent = ::send(socket_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno != EAGAIN && errno != EINTR) fail(LinkState::closed, std::strerror(errno));
        return;
      }
      // The kernel may take only part: of 1000 bytes with 600 accepted, the last 400 stay for the
      // next turn, or for POLLOUT after EAGAIN.
      outgoing_.erase(outgoing_.begin(), outgoing_.begin() + sent);
    }
  }

  void fail(LinkState state, std::string why) {
    state_ = state;
    error_ = std::move(why);
    outgoing_.clear();
    close_socket();
  }

  void close_socket() {
    if (socket_ >= 0) close(socket_);
    // Makes a second call harmless, as when the destructor follows fail().
    socket_ = -1;
  }

  HostPort target_;
  Resolver resolver_;
  uint64_t deadline_us_;
  bool resolved_ = false;
  size_t next_address_ = 0;
  int socket_ = -1;
  int last_errno_ = ECONNREFUSED;
  LinkState state_ = LinkState::connecting;
  std::string error_;
  std::vector<uint8_t> outgoing_;
};

}  // namespace

std::unique_ptr<Transport> make_tcp_transport(const HostPort& target) {
  return std::make_unique<TcpTransport>(target);
}

}  // namespace host
