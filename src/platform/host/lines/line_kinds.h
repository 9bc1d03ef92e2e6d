// The kinds of line make_line() builds, one file each.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/lines/address.h"
#include "platform/host/lines/lines.h"

namespace host {

// A direct TCP connection: up at start, closed when DTR drops, made again
// when DTR rises after that.
std::unique_ptr<HostLine> make_tcp_line(const HostPort& target);

}  // namespace host

namespace host {

// The modem control lines of a serial device, behind a seam a test can drive.
class ModemControl {
 public:
  virtual ~ModemControl() = default;
  // TIOCM_* bits now, or nullopt when the device has no modem lines (a pty).
  virtual std::optional<int> status() = 0;
  // Raises (on) or drops the TIOCM_* lines in `bits`.
  virtual void drive(int bits, bool on) = 0;
};
using ModemControlFactory = std::function<std::unique_ptr<ModemControl>(int fd)>;
std::unique_ptr<ModemControl> make_ioctl_modem_control(int fd);

// A serial device through termios: raw, the UART's speed and format, carrier
// from DCD. A device without modem lines reports no carrier.
std::unique_ptr<HostLine> make_serial_line(const std::string& path, std::string& error,
                                           const ModemControlFactory& modem_control);

// A network serial port (telnet with the COM port option).
std::unique_ptr<HostLine> make_rfc2217_line(const HostPort& target);

// A WebSocket service: up at start, closed when DTR drops, opened again when
// DTR rises after that. nullptr with `error` set for a malformed URL.
std::unique_ptr<HostLine> make_ws_line(std::string_view url, std::string& error);

// A recorded stream offered to the UART from the start, carrier always up.
std::unique_ptr<HostLine> make_file_line(const std::string& path, std::string& error);

}  // namespace host
