// The lines a COM port can be given with --comN=LINE.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/host_line.h"

namespace host {

struct LineOptions {
  // Extra phone book entries of the built-in modem: number -> target.
  std::map<std::string, std::string> phone_book;
};

// Builds the line described by `spec`:
//   modem                     the built-in Hayes modem (the default)
//   demo                      the built-in demo service, always connected
//   /dev/...                  a serial device through termios
//   tcp://host:port           a direct TCP connection
//   rfc2217://host:port       a network serial port
//   ws://... wss://...        a WebSocket service
//   file:PATH                 a recorded .vdt stream played at the line rate
// Returns nullptr and sets `error` to a message for the user when the line
// cannot be had.
std::unique_ptr<HostLine> make_line(std::string_view spec, const LineOptions& options,
                                    std::string& error);

// Wraps a line so that every byte it delivers to the UART is also appended to
// the file at `path` as it arrives.
std::unique_ptr<HostLine> make_recording_line(std::unique_ptr<HostLine> inner,
                                              const std::string& path, std::string& error);

}  // namespace host
