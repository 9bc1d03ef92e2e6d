/*
 * Builds a raw line over a WebSocket, parsing the URL once beforehand so that a bad one gives null
 * and a message before any connection is tried.
 */
#include "platform/host/lines/line_kinds.h"
#include "platform/host/lines/stream_link.h"

namespace host {

std::unique_ptr<HostLine> make_ws_line(std::string_view url, std::string& error) {
  const std::optional<WsUrl> target = parse_ws_url(url);
  if (!target) {
    error = "bad WebSocket address '" + std::string(url) + "': expected ws://host[:port]/path";
    return nullptr;
  }
  return make_stream_link([target = *target] { return make_ws_transport(target); }, make_raw_codec,
                          DtrPolicy::hangs_up);
}

}  // namespace host
