#include "platform/host/lines/ws_url.h"

#include "platform/host/lines/address.h"

namespace host {

std::optional<WsUrl> parse_ws_url(std::string_view text) {
  WsUrl url;
  if (text.starts_with("wss://")) {
    url.secure = true;
    text.remove_prefix(6);
  } else if (text.starts_with("ws://")) {
    text.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  const size_t slash = text.find_first_of("/?");
  std::string_view authority = text.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
  if (url.path.starts_with('?')) url.path.insert(0, "/");
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  const std::string default_port = url.secure ? "443" : "80";
  // A bracketed IPv6 address has colons of its own, so only "]:" shows a port there: "[::1]"
  // becomes "[::1]:80", while "[::1]:8080" stays as it is.
  const bool has_port = authority.starts_with('[') ? authority.find("]:") != std::string_view::npos
                                                   : authority.find(':') != std::string_view::npos;
  const std::string with_port =
      has_port ? std::string(authority) : std::string(authority) + ":" + default_port;
  const std::optional<HostPort> split = split_host_port(with_port);
  if (!split) return std::nullopt;
  url.host = split->host;
  url.port = std::stoi(split->port);
  return url;
}

}  // namespace host
