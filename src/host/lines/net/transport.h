// A byte stream to a far end that the poll loop drives: what the network
// lines are built on.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/lines/line.h"
#include "host/lines/net/address.h"

namespace host {

class Transport {
 public:
  virtual ~Transport() = default;

  virtual LinkState state() const = 0;
  // Why the transport is not up, for the user; empty while all is well.
  virtual const std::string& error() const = 0;
  // The descriptor to watch now and its events (fd -1: nothing to watch).
  // Input is read only while `want_input`, which holds the far end back when
  // the receiver is full.
  virtual pollfd descriptor(bool want_input) = 0;
  // Handles what poll() reported for that descriptor (0 for a timer) and
  // appends at most `room` received bytes.
  virtual void service(short revents, size_t room, std::vector<uint8_t>& received) = 0;
  virtual uint64_t next_timer_us() const { return UINT64_MAX; }
  // Queues bytes for the far end; dropped unless the transport is up.
  virtual void send(std::span<const uint8_t> bytes) = 0;
  // Whether bytes queued by send() still wait to go out.
  virtual bool sending() const { return false; }
};

// TLS over the connection: the certificate is checked against the system's
// trusted certificates (SSL_CERT_FILE, SSL_CERT_DIR) and `ca_file`, and
// against `server_name`.
struct TlsOptions {
  std::string server_name;
  std::string ca_file;  // empty: the system's only
};

// The text of a certificates file (PEM), read as every file from outside is:
// a regular file, never waited for, of at most 1 MiB. False with why in
// `error`, written to follow "FILE: ".
bool read_ca_file(const std::string& path, std::string& pem, std::string& error);

// TCP to `target` (host:port), connecting without blocking; each address the
// name resolves to is tried in turn.
std::unique_ptr<Transport> make_tcp_transport(const HostPort& target,
                                              std::optional<TlsOptions> tls = std::nullopt);

}  // namespace host
