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
};

std::optional<WsUrl> parse_ws_url(std::string_view text);

}  // namespace host
