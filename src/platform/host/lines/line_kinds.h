// The kinds of line make_line() builds, one file each.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/lines/address.h"
#include "platform/host/lines/line.h"

namespace host {

// The built-in Hayes modem (platform/host/lines/modem.cpp).
std::unique_ptr<HostLine> make_modem_line(const LineOptions& options);

// The built-in demo service as a link that is always up (services/demo/).
std::unique_ptr<Link> make_demo_link();

// Wraps a line or a dialled link so that every byte it delivers to the UART
// is also recorded.
std::unique_ptr<HostLine> make_recording_line(std::unique_ptr<HostLine> inner,
                                              std::shared_ptr<Recorder> recorder);
std::unique_ptr<Link> make_recording_link(std::unique_ptr<Link> inner,
                                          std::shared_ptr<Recorder> recorder);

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

// A recorded stream offered to the UART from the start, carrier always up.
std::unique_ptr<HostLine> make_file_line(const std::string& path, std::string& error);

}  // namespace host
