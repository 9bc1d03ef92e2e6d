/*
 * Turns the text of a listen option into a host and port, then into a listening socket with the
 * host and port its URLs should carry. Parsing comes first and touches no network, so a malformed
 * text is refused before a name is looked up or a socket made. The socket is described from the
 * address it was really bound to, not from the one asked for, because port 0 and host names are
 * settled only by then.
 */
#include "host/web/listen_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace host {
namespace {

constexpr int kBacklog = 16;

// The whole text must be digits: "80x" stops early and "70000" exceeds 0xFFFF, so both fail.
// `port` is left as it was on failure.
bool parse_port(std::string_view text, uint16_t& port) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  if (text.empty() || failure != std::errc() || stop != end || value > 0xFFFF) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool is_loopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
}

bool is_wildcard(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr == htonl(INADDR_ANY);
  }
  return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

// This machine's name when it is a plain DNS name, for URLs that reach a
// socket bound to every address.
std::optional<std::string> machine_name() {
  char name[256] = {};
  // One byte is held back so that a name cut to fit still ends in a zero.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  const std::string_view text = name;
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
  if (!plain) return std::nullopt;
  return std::string(text);
}

std::string authority(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  uint16_t port = 0;
  std::string host;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
    host = text;
  } else {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
    host = std::string("[") + text + "]";
  }
  // A wildcard address is no destination for a browser, so the machine's name replaces it; without
  // a plain name the numeric form stays.
  if (is_wildcard(address)) {
    if (const std::optional<std::string> name = machine_name()) host = *name;
  }
  return host + ":" + std::to_string(port);
}

}  // namespace

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  ListenAddress where;
  if (text.empty()) return where;
  // The last colon parts host from port, so "[::1]:80" gives "[::1]" and "80". A bare "[::1]" is
  // cut inside its brackets, leaving "[:", which is refused below.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    if (!parse_port(text, where.port)) return std::nullopt;
    return where;
  }
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address goes in brackets
  }
  if (host.empty() || !parse_port(text.substr(colon + 1), where.port)) return std::nullopt;
  where.host = host;
  where.host_written = true;
  return where;
}

std::optional<Listener> listen_at(const ListenAddress& where, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(where.port);
  if (const int failure = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found)) {
    error = where.host + ": " + gai_strerror(failure);
    return std::nullopt;
  }
  Listener listener;
  // Set before any attempt, so `error` can hold text even on success; the returned optional is
  // what tells the outcome.
  error = "no address to listen on";
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int fd = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, address->ai_addr, address->ai_addrlen) != 0 || listen(fd, kBacklog) != 0) {
      // Read before close(), which may change errno.
      error = std::strerror(errno);
      close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    // The first address that binds and listens wins; the rest are not tried.
    listener = {fd, authority(bound), is_loopback(bound)};
    break;
  }
  freeaddrinfo(found);
  // `fd` is still -1 when every address failed, and `error` then tells of the last failure.
  if (listener.fd < 0) return std::nullopt;
  return listener;
}

}  // namespace host
