// Where the web viewers are served: the address and port --web names, the
// listening socket made for it, and the host name the URLs give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct ListenAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 0;          // 0: one the system picks
  bool host_written = false;  // the user named the address
};

// "PORT", "ADDR:PORT" or "[ADDR]:PORT" (an empty text: the default, this
// machine alone and a port the system picks); nullopt for anything else.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

struct Listener {
  int fd = -1;                // listening, non-blocking
  std::string url_authority;  // "host:port" for the URLs
  bool loopback = true;       // reachable from this machine alone
};

// Binds and listens; on failure `error` says why.
std::optional<Listener> listen_at(const ListenAddress& where, std::string& error);

}  // namespace host
