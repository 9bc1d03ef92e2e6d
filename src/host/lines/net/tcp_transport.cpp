/*
 * Carries a byte stream over non-blocking TCP, with optional TLS on top, driven by the caller's
 * poll loop. The caller polls descriptor(), hands the result to service(), and calls service() too
 * when next_timer_us() is due. While connecting, service() moves through name lookup, one address
 * after another, and the TLS handshake; once up, it reads into the caller's buffer and writes out
 * what send() queued. Plain and TLS paths share one socket and one outgoing queue, and a failure
 * in either ends in fail(), which records state and reason and closes the socket.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/files/input_file.h"
#include "host/lines/net/address.h"
#include "host/lines/net/transport.h"

namespace host {
namespace {

constexpr char kClosedByFarEnd[] = "connection closed by the far end";

// One deleter for both OpenSSL handles, so that the connection and its context can each sit in a
// unique_ptr.
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// The reason OpenSSL gives for what just failed.
std::string ssl_reason() {
  // Takes the oldest entry of the thread's error queue, then empties the rest so that it cannot be
  // taken for the reason of a later failure. The queue can be empty, as when the connection simply
  // ends; the fallback text covers that.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? reason : "the connection broke off";
}

// The certificates of `ca_file`, trusted beside the system's.
bool trust_ca_file(SSL_CTX* context, const std::string& ca_file, std::string& error) {
  std::string pem;
  if (!read_ca_file(ca_file, pem, error)) return false;
  const std::unique_ptr<BIO, decltype(&BIO_free)> text(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  // Null when the text cannot be parsed; the loop is then skipped and the count stays 0, which is
  // reported as an error.
  STACK_OF(X509_INFO)* found = PEM_X509_INFO_read_bio(text.get(), nullptr, nullptr, nullptr);
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  int trusted = 0;
  for (int i = 0; found != nullptr && i < sk_X509_INFO_num(found); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(found, i);
    if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) ++trusted;
    if (info->crl != nullptr && X509_STORE_add_crl(store, info->crl) == 1) ++trusted;
  }
  // The store holds its own references to what was added, so the parsed list can be freed here.
  sk_X509_INFO_pop_free(found, X509_INFO_free);
  // Errors left by parsing or by rejected entries would otherwise be reported by the next TLS
  // call.
  ERR_clear_error();
  if (trusted == 0) error = "no certificate in it";
  return trusted > 0;
}

class TcpTransport : public Transport {
 public:
  TcpTransport(const HostPort& target, std::optional<TlsOptions> tls)
      : target_(target), tls_(std::move(tls)), resolver_(target) {
    // Starts at once: if the lookup has already finished, the first connect is issued here,
    // otherwise service() carries on.
    advance();
  }
  ~TcpTransport() override { close_socket(); }

  LinkState state() const override { return state_; }
  const std::string& error() const override { return error_; }

  pollfd descriptor(bool want_input) override {
    // poll() skips a negative descriptor, so this entry stands for "nothing to wait for".
    pollfd entry{-1, 0, 0};
    // Kept for next_timer_us(), which must not ask for a wake-up to read when the caller has no
    // room.
    want_input_ = want_input;
    if (state_ == LinkState::connecting && !resolved_) {
      entry = {resolver_.fd(), POLLIN, 0};
    } else if (state_ == LinkState::connecting && ssl_) {
      entry = {socket_, handshake_events_, 0};
    } else if (state_ == LinkState::connecting) {
      entry = {socket_, POLLOUT, 0};
    } else if (state_ == LinkState::up) {
      const short events = (want_input ? POLLIN : 0) | (outgoing_.empty() ? 0 : POLLOUT);
      // poll() reports an error or hang-up even when no event is asked for:
      // left to it, a reset while the receiver is full would never let it sleep.
      if (events != 0) entry = {socket_, events, 0};
    }
    return entry;
  }

  void service(short revents, size_t room, std::vector<uint8_t>& received) override {
    if (state_ == LinkState::connecting) {
      if (ssl_) {
        if (revents != 0) handshake();
      } else if (!resolved_ || revents != 0) {
        // During the lookup advance() asks the resolver itself, so it runs whatever poll() said.
        // Once a connect is pending it needs an event, because SO_ERROR reads 0 for an attempt
        // still in progress too and would pass for success.
        advance();
      }
      return;
    }
    if (state_ != LinkState::up) return;
    // TLS may hold decrypted bytes that poll() cannot see.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) || (ssl_ && SSL_pending(ssl_.get()) > 0)) {
      read_into(room, received);
    }
    // A reset socket is not writable: the failed send is what notices it.
    if (state_ == LinkState::up && (revents & (POLLOUT | POLLERR | POLLHUP))) flush();
  }

  uint64_t next_timer_us() const override {
    // Decrypted bytes already inside OpenSSL raise no poll event, so 0 asks for service() at once.
    // Without want_input_ a full receiver would make the loop spin.
    if (state_ == LinkState::up && ssl_ && want_input_ && SSL_pending(ssl_.get()) > 0) return 0;
    return UINT64_MAX;
  }

  // Bytes given before the link is up, or after a write found the far end gone, are dropped.
  // Otherwise they join the queue behind older ones, and what the socket does not take now waits
  // for POLLOUT.
  void send(std::span<const uint8_t> bytes) override {
    if (state_ != LinkState::up) return;
    if (far_end_gone_) return;
    outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
    flush();
  }

  bool sending() const override { return state_ == LinkState::up && !outgoing_.empty(); }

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
    if (socket_ >= 0) {
      int status = 0;
      socklen_t length = sizeof status;
      // Tells how the pending connect ended: 0 is success, anything else is the error of this
      // address.
      getsockopt(socket_, SOL_SOCKET, SO_ERROR, &status, &length);
      if (status == 0) {
        const int on = 1;
        // Sends small writes at once instead of letting TCP gather them, which matters for single
        // keystrokes.
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (tls_) {
          start_tls();
        } else {
          state_ = LinkState::up;
        }
        return;
      }
      if (status == EINPROGRESS || status == EALREADY) return;
      last_errno_ = status;
      close_socket();
    }
    const auto& addresses = resolver_.addresses();
    // The index moves on before the attempt, so no address is tried twice. Immediate failures go
    // straight to the next one; a pending connect leaves the loop and comes back through
    // service().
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
    // The last address tried decides: refused by the first and unreachable at the second is
    // reported as unreachable.
    const bool refused = last_errno_ == ECONNREFUSED;
    fail(refused ? LinkState::refused : LinkState::unreachable,
         target_.host + ":" + target_.port + ": " +
             (refused ? std::string("connection refused") : std::strerror(last_errno_)));
  }

  // Runs once TCP is connected. A failure from here on ends the call as refused, without trying
  // the remaining addresses.
  void start_tls() {
    context_.reset(SSL_CTX_new(TLS_client_method()));
    if (!context_) return fail(LinkState::refused, "TLS: " + ssl_reason());
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context_.get());
    std::string why;
    if (!tls_->ca_file.empty() && !trust_ca_file(context_.get(), tls_->ca_file, why)) {
      return fail(LinkState::refused,
                  "cannot use the certificates in " + tls_->ca_file + ": " + why);
    }
    ssl_.reset(SSL_new(context_.get()));
    SSL_set_fd(ssl_.get(), socket_);
    // Partial writes let SSL_write report progress record by record. The moving buffer is needed
    // because outgoing_ may reallocate when send() appends between a blocked write and its retry.
    SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const std::string& name = tls_->server_name;
    X509_VERIFY_PARAM* check = SSL_get0_param(ssl_.get());
    // An address is checked against the certificate's addresses, a name
    // against its names (and sent as SNI).
    if (X509_VERIFY_PARAM_set1_ip_asc(check, name.c_str()) != 1) {
      SSL_set_tlsext_host_name(ssl_.get(), name.c_str());
      X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(check, name.c_str(), name.size());
    }
    handshake();
  }

  // Called again for each event until SSL_connect finishes; OpenSSL keeps its place between calls.
  // The state stays connecting meanwhile, so nothing is queued before the certificate has been
  // checked.
  void handshake() {
    ERR_clear_error();
    const int result = SSL_connect(ssl_.get());
    if (result == 1) {
      state_ = LinkState::up;
      return;
    }
    const int error = SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      // TLS may need to read or to write next, whichever side's turn it is; descriptor() polls for
      // just that.
      handshake_events_ = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
      return;
    }
    // Asked first, since a rejected certificate has a more telling reason than the general
    // handshake error.
    const long verified = SSL_get_verify_result(ssl_.get());
    if (verified != X509_V_OK) {
      return fail(LinkState::refused, "certificate of " + tls_->server_name + " not trusted: " +
                                          X509_verify_cert_error_string(verified));
    }
    fail(LinkState::refused, "TLS with " + tls_->server_name + " failed: " + ssl_reason());
  }

  // Reads until `room` is used up or nothing more waits: a line that holds
  // much reads it in few wake-ups.
  void read_into(size_t room, std::vector<uint8_t>& received) {
    uint8_t buffer[16384];
    while (room > 0 && state_ == LinkState::up) {
      // With room for 20000 bytes, the first pass asks for 16384 and, if it gets them all, the
      // second for 3616.
      const size_t want = room < sizeof buffer ? room : sizeof buffer;
      const size_t got = ssl_ ? read_tls(buffer, want) : read_plain(buffer, want);
      received.insert(received.end(), buffer, buffer + got);
      room -= got;
      // A short read ends the loop, also after an error, which gives 0. With TLS it may only mean
      // the end of a record; next_timer_us() brings the caller back for decrypted bytes still
      // held.
      if (got < want) return;
    }
  }

  size_t read_plain(uint8_t* buffer, size_t want) {
    const ssize_t got = recv(socket_, buffer, want, 0);
    if (got > 0) return static_cast<size_t>(got);
    // Zero is the far end's orderly close. A reset gets the same message; other errors keep their
    // own text, and EAGAIN or EINTR just mean trying later.
    if (got == 0 || errno == ECONNRESET) {
      fail(LinkState::closed, kClosedByFarEnd);
    } else if (errno != EAGAIN && errno != EINTR) {
      fail(LinkState::closed, std::strerror(errno));
    }
    return 0;
  }

  size_t read_tls(uint8_t* buffer, size_t want) {
    ERR_clear_error();
    const int got = SSL_read(ssl_.get(), buffer, static_cast<int>(want));
    if (got > 0) return static_cast<size_t>(got);
    const int error = SSL_get_error(ssl_.get(), got);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
    fail(LinkState::closed,
         error == SSL_ERROR_ZERO_RETURN ? kClosedByFarEnd : "TLS: " + ssl_reason());
    return 0;
  }

  void flush_tls() {
    while (!outgoing_.empty()) {
      ERR_clear_error();
      // May take only part of the queue; what was taken is erased and the loop offers the rest.
      const int sent = SSL_write(ssl_.get(), outgoing_.data(), static_cast<int>(outgoing_.size()));
      if (sent <= 0) {
        const int error = SSL_get_error(ssl_.get(), sent);
        if (error == SSL_ERROR_SYSCALL && (errno == EPIPE || errno == ECONNRESET)) {
          far_end_gone_ = true;  // as for plain TCP: the reads tell the rest
          outgoing_.clear();
        } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
          fail(LinkState::closed, "TLS: " + ssl_reason());
        }
        return;
      }
      outgoing_.erase(outgoing_.begin(), outgoing_.begin() + sent);
    }
  }

  void flush() {
    if (ssl_) return flush_tls();
    while (!outgoing_.empty()) {
      const ssize_t sent = ::send(socket_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
      if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) {
        // The far end has gone, but what it sent before may still wait to
        // be read: reading tells how it went, after that.
        far_end_gone_ = true;
        outgoing_.clear();
        return;
      }
      if (sent < 0) {
        // A full socket buffer or an interrupted call keeps the queue for the next POLLOUT.
        if (errno != EAGAIN && errno != EINTR) fail(LinkState::closed, std::strerror(errno));
        return;
      }
      outgoing_.erase(outgoing_.begin(), outgoing_.begin() + sent);
    }
  }

  // Unsent bytes are discarded, but what was already read stays with the caller.
  void fail(LinkState state, std::string why) {
    state_ = state;
    error_ = std::move(why);
    outgoing_.clear();
    close_socket();
  }

  void close_socket() {
    // The TLS object goes before the descriptor it uses. Setting socket_ to -1 makes a second call
    // harmless, as when the destructor follows fail().
    ssl_.reset();
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }

  HostPort target_;
  std::optional<TlsOptions> tls_;
  std::unique_ptr<SSL_CTX, SslDeleter> context_;
  std::unique_ptr<SSL, SslDeleter> ssl_;
  short handshake_events_ = POLLOUT;
  bool want_input_ = true;
  Resolver resolver_;
  bool resolved_ = false;
  size_t next_address_ = 0;
  int socket_ = -1;
  int last_errno_ = ECONNREFUSED;
  LinkState state_ = LinkState::connecting;
  std::string error_;
  std::vector<uint8_t> outgoing_;
  bool far_end_gone_ = false;  // a write found it gone; reads go on
};

}  // namespace

// The limit of 1048576 bytes also keeps the text's size within the int that BIO_new_mem_buf takes.
bool read_ca_file(const std::string& path, std::string& pem, std::string& error) {
  // Far more than a bundle of every public authority.
  constexpr size_t kMaxCaFileBytes = 1 << 20;
  return read_regular_file(path, kMaxCaFileBytes, pem, error);
}

// Failures to connect show up later in state() and error(), not in the returned pointer.
std::unique_ptr<Transport> make_tcp_transport(const HostPort& target,
                                              std::optional<TlsOptions> tls) {
  return std::make_unique<TcpTransport>(target, std::move(tls));
}

}  // namespace host
