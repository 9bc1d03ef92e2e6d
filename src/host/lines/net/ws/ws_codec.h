// A WebSocket client (RFC 6455) as a codec over a byte stream: the opening
// handshake, frames both ways, pings answered, keep-alive pings, the close
// handshake both ways. Pure, so it is tested and fuzzed without a socket.
#pragma once

#include <memory>

#include "host/lines/line_spec.h"
#include "host/lines/net/stream_link.h"
#include "host/lines/net/ws/ws_url.h"

namespace host {

// The UART's bytes go out one key a frame, as a KeyGrouper groups them (a
// plain byte at once). Text frames carry a byte 0x80-0xFF as
// U+0080-U+00FF; received text characters up to U+00FF become one byte each.
// With keep-alive pings (ping=), a far end that sends nothing, not even a
// pong, for two intervals has gone: the call fails. Hanging up sends a Close
// (1000); the reason of the far end's Close is shown as it is (UTF-8).
// `key` is the Sec-WebSocket-Key to send (16 random bytes in base64).
std::unique_ptr<Codec> make_ws_codec(const WsUrl& url, const LineSpec& line_spec, std::string key);

// A fresh Sec-WebSocket-Key.
std::string make_ws_key();

}  // namespace host
