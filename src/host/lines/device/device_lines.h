// Lines to local devices: a serial device through termios, a recorded stream.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/lines/line.h"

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

// A recorded stream offered to the UART from the start, carrier always up.
// Refused when it, or its timing file, is a file `recorder` writes: the
// recording would empty what it replays.
std::unique_ptr<HostLine> make_file_line(const std::string& path, std::string& error,
                                         const Recorder* recorder = nullptr);

}  // namespace host
