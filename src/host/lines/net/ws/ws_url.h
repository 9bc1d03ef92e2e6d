// ws:// and wss:// addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct WsUrl {
  bool secure = false;
  std::string host;
  int port = 0;
  std::string path;  // with the query, "/" when absent

  // The Host header: the port only when it is not the scheme's own.
  std::string host_header() const;
};

// nullopt with a message in `error` for a malformed address. A space, a
// control character or a byte beyond ASCII anywhere is refused, so that
// nothing but the path itself reaches the request line.
std::optional<WsUrl> parse_ws_url(std::string_view text, std::string& error);

}  // namespace host
