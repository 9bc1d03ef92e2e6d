// A line as the user writes it: a target in one of the line forms, then
// options for the service behind it ("ws://host/ws protocol=tty ping=10").
// --comN=, --dial= and the modem's ATD all read this one form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// How a WebSocket carries the line's bytes.
enum class WsFrames { text, binary };

struct LineSpec {
  // A line form as written: ws://, wss://, tcp://host:port, host:port
  // (telnet), rfc2217://host:port, demo, modem, file:PATH, a device path.
  std::string target;
  // WebSocket only: the subprotocol to offer (empty: none), the frame type
  // the line's bytes go out in, and keep-alive pings (0: none).
  std::string protocol;
  WsFrames frames = WsFrames::text;
  uint16_t ping_seconds = 0;
  bool operator==(const LineSpec&) const = default;
};

// Where a line is to be used: behind a COM port, or dialled by the modem
// (a services entry, --dial).
enum class LineUse : uint8_t { port, dialled };

// Reads "TARGET [OPTION ...]" with the options protocol=NAME,
// frames=text|binary and ping=SECONDS, separated by blanks. nullopt with a
// message in `error` for an unknown option, a bad value, an option the
// target's form does not take, or a target no line form takes for `use`
// (the message lists those that do).
std::optional<LineSpec> parse_line_spec(std::string_view text, std::string& error,
                                        LineUse use = LineUse::port);

}  // namespace host
