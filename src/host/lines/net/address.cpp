/*
 * Splits "host:port" text and turns a host into socket addresses without making the caller wait
 * for a name server. The Resolver first tries the host as a numeric address; failing that, a
 * detached thread looks it up, stores the addresses in the shared Lookup and writes one byte to
 * its pipe. The owner watches fd() and calls finished(), which takes the byte, then the addresses,
 * and gives up its share of the Lookup.
 */
#include "host/lines/net/address.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <thread>

namespace host {

std::optional<HostPort> split_host_port(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    // For "[::1]" the substr is empty rather than out of range, so a missing port is refused here
    // and close + 2 below stays within the text.
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // A second colon means an IPv6 address without brackets, where the port can't be told from the
    // last group.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  unsigned number = 0;
  // from_chars stops at the first character that is no digit, so "80x" is caught by comparing
  // `end`; an empty or overflowing port sets `error`.
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (host.empty() || error != std::errc() || end != port.data() + port.size() || number < 1 ||
      number > 65535) {
    return std::nullopt;
  }
  return HostPort{std::string(host), std::string(port)};
}

namespace {

std::vector<SocketAddress> collect(const addrinfo* list) {
  std::vector<SocketAddress> found;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    address.family = entry->ai_family;
    found.push_back(address);
  }
  return found;
}

std::optional<std::vector<SocketAddress>> resolve(const HostPort& target, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int status = getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &list);
  // Here the host is merely not numeric, and nullopt asks for a real lookup. Without
  // AI_NUMERICHOST the result always holds a list, empty on failure, which the helper thread
  // relies on.
  if (status == EAI_NONAME && (flags & AI_NUMERICHOST)) return std::nullopt;
  std::vector<SocketAddress> found;
  if (status == 0) {
    found = collect(list);
    freeaddrinfo(list);
  }
  return found;
}

}  // namespace

// Shared with the helper thread, which may outlive the Resolver.
struct Resolver::Lookup {
  std::mutex mutex;
  std::vector<SocketAddress> addresses;
  int pipe_fds[2] = {-1, -1};
  ~Lookup() {
    for (int fd : pipe_fds) {
      if (fd >= 0) close(fd);
    }
  }
};

Resolver::Resolver(const HostPort& target) {
  if (auto numeric = resolve(target, AI_NUMERICHOST)) {
    addresses_ = std::move(*numeric);
    done_ = true;
    return;
  }
  lookup_ = std::make_shared<Lookup>();
  if (pipe2(lookup_->pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    lookup_.reset();
    done_ = true;
    return;
  }
  // The thread has its own copy of the target and its own share of the Lookup, so the pipe stays
  // open until both sides are done with it.
  std::thread([lookup = lookup_, target] {
    auto found = resolve(target, 0);
    std::lock_guard lock(lookup->mutex);
    lookup->addresses = std::move(*found);
    const char done = 1;
    (void)!write(lookup->pipe_fds[1], &done, 1);
  }).detach();
}

Resolver::~Resolver() = default;

int Resolver::fd() const { return done_ ? -1 : lookup_->pipe_fds[0]; }

bool Resolver::finished() {
  if (done_) return true;
  char byte;
  // The pipe doesn't block: while it is empty, read fails and the lookup counts as still running.
  if (read(lookup_->pipe_fds[0], &byte, 1) != 1) return false;
  {
    std::lock_guard lock(lookup_->mutex);
    addresses_ = std::move(lookup_->addresses);
  }
  done_ = true;
  lookup_.reset();
  return true;
}

}  // namespace host
