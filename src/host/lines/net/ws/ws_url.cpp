#include "host/lines/net/ws/ws_url.h"

#include "host/lines/net/address.h"

namespace host {

std::string WsUrl::host_header() const {
  // A host with colons goes into brackets, so that they are not taken for the port's: ::1 on port
  // 8080 gives [::1]:8080.
  const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port == (secure ? 443 : 80) ? name : name + ":" + std::to_string(port);
}

std::optional<WsUrl> parse_ws_url(std::string_view text, std::string& error) {
  const std::string expected = "': expected ws://host[:port]/path or wss://...";
  // Runs before the errors that quote the address, so what they quote is printable ASCII.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      error =
          "bad WebSocket address: a space, control character or non-ASCII byte in it "
          "(write it percent-encoded)";
      return std::nullopt;
    }
  }
  WsUrl url;
  std::string_view rest = text;
  if (rest.starts_with("wss://")) {
    url.secure = true;
    rest.remove_prefix(6);
  } else if (rest.starts_with("ws://")) {
    rest.remove_prefix(5);
  } else {
    error = "bad WebSocket address '" + std::string(text) + expected;
    return std::nullopt;
  }
  const size_t slash = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (const size_t fragment = url.path.find('#'); fragment != std::string::npos) {
    url.path.erase(fragment);
  }
  if (!url.path.starts_with('/')) url.path.insert(0, "/");
  if (authority.find('@') != std::string_view::npos) {
    error = "bad WebSocket address '" + std::string(text) + "': a user name is not supported";
    return std::nullopt;
  }
  const std::string default_port = url.secure ? "443" : "80";
  // A bracketed address has colons of its own, so only one right after the bracket marks a port.
  const bool has_port = authority.starts_with('[') ? authority.find("]:") != std::string_view::npos
                                                   : authority.find(':') != std::string_view::npos;
  const std::string with_port =
      has_port ? std::string(authority) : std::string(authority) + ":" + default_port;
  const std::optional<HostPort> split = split_host_port(with_port);
  if (!split) {
    error = "bad WebSocket address '" + std::string(text) + expected;
    return std::nullopt;
  }
  url.host = split->host;
  // stoi() throws on anything but a number that fits an int, so this relies on split_host_port()
  // to let nothing else through.
  url.port = std::stoi(split->port);
  return url;
}

}  // namespace host
