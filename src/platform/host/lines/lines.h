// The lines a COM port can be given with --comN=LINE.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/host_line.h"

namespace host {

class Recorder;

struct LineOptions {
  // Extra phone book entries of the built-in modem: number -> target.
  std::map<std::string, std::string> phone_book;
  // Where what the service sends is recorded (--record), or null.
  std::shared_ptr<Recorder> recorder;
};

// Builds the line described by `form`:
//   modem                     the built-in Hayes modem (the default)
//   demo                      the built-in demo service, always connected
//   /dev/...                  a serial device through termios
//   tcp://host:port           a direct TCP connection
//   rfc2217://host:port       a network serial port
//   ws://... wss://...        a WebSocket service
//   file:PATH                 a recorded .vdt stream, at its recorded pace
//                             when PATH.timing is there, else at the line rate
// With a recorder in `options`, what the line delivers is recorded; behind
// the built-in modem only what the dialled service sends, not the modem's own
// echo and results. Returns nullptr and sets `error` to a message for the user when the line
// cannot be had.
std::unique_ptr<HostLine> make_line(std::string_view form, const LineOptions& options,
                                    std::string& error);

// How a connection that the built-in modem dialled is going, for its result
// codes. A link's carrier (modem_lines().dcd) is up exactly while `up`.
enum class LinkState { connecting, up, refused, timed_out, unreachable, closed };

class Link : public HostLine {
 public:
  virtual LinkState link_state() const = 0;
};

// Starts a connection to what the modem was asked to dial (without blocking):
//   host:port            TCP, with the far end's telnet negotiation refused and stripped
//   tcp://host:port      TCP, raw
//   ws://... wss://...   a WebSocket service (TLS verified)
//   demo                 the built-in demo service
// Returns nullptr and sets `error` when the target cannot even be tried (bad form).
std::unique_ptr<Link> dial(std::string_view target, const LineOptions& options, std::string& error);

// The built-in Hayes modem (platform/host/lines/modem.cpp).
std::unique_ptr<HostLine> make_modem_line(const LineOptions& options);

// The built-in demo service as a link that is always up (services/demo/).
std::unique_ptr<Link> make_demo_link();

// Wrap a line or a dialled link so that every byte it delivers to the UART
// also goes to `recorder`.
std::unique_ptr<HostLine> make_recording_line(std::unique_ptr<HostLine> inner,
                                              std::shared_ptr<Recorder> recorder);
std::unique_ptr<Link> make_recording_link(std::unique_ptr<Link> inner,
                                          std::shared_ptr<Recorder> recorder);

}  // namespace host
