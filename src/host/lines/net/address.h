// Network addresses of the lines: "host:port" split, and names resolved
// without blocking the poll loop.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct HostPort {
  std::string host;
  std::string port;
};

// Splits "host:port" or "[v6]:port"; nullopt when either part is missing or
// the port is not a number from 1 to 65535.
std::optional<HostPort> split_host_port(std::string_view text);

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

// A name lookup run on a helper thread, so a slow resolver never stalls the
// terminal. Numeric addresses resolve at once. fd() becomes readable when the
// result is in.
class Resolver {
 public:
  explicit Resolver(const HostPort& target);
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // What to watch while the lookup runs; -1 once it has finished.
  int fd() const;
  // Takes the result if it has arrived.
  bool finished();
  // After finished(): the addresses to try in order (empty when the name is unknown).
  const std::vector<SocketAddress>& addresses() const { return addresses_; }

 private:
  struct Lookup;
  std::shared_ptr<Lookup> lookup_;
  std::vector<SocketAddress> addresses_;
  bool done_ = false;
};

}  // namespace host
