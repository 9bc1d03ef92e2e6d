/*
 * Carries bytes between an emulated UART and a serial device whose descriptor never blocks. What
 * the UART sends is queued in `outgoing_` and written as the device takes it; what the device
 * sends is read by the poll loop's handler into `received_`, where receive() picks it up. Both
 * directions and the modem lines depend on `fd_`: once a read or write fails for good it becomes
 * -1, and nothing more is asked of the device.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "host/lines/device/device_lines.h"
#include "host/loop/clock.h"
#include "host/terminal/notice.h"

namespace host {
namespace {

constexpr size_t kTransmitCapacity = 65536;
// DCD has no descriptor event: look at it this often while a device has it.
constexpr uint64_t kModemPollUs = 50'000;

// Borrows the descriptor, which SerialLine owns. Once the line has closed it, its methods no
// longer call here, as the number could by then belong to another file.
class IoctlModemControl : public ModemControl {
 public:
  explicit IoctlModemControl(int fd) : fd_(fd) {}
  std::optional<int> status() override {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return std::nullopt;
    return bits;
  }
  void drive(int bits, bool on) override { ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits); }

 private:
  int fd_;
};

struct Speed {
  uint32_t baud;
  speed_t code;
};
constexpr std::array kSpeeds = {Speed{50, B50},       Speed{75, B75},        Speed{110, B110},
                                Speed{134, B134},     Speed{150, B150},      Speed{200, B200},
                                Speed{300, B300},     Speed{600, B600},      Speed{1200, B1200},
                                Speed{1800, B1800},   Speed{2400, B2400},    Speed{4800, B4800},
                                Speed{9600, B9600},   Speed{19200, B19200},  Speed{38400, B38400},
                                Speed{57600, B57600}, Speed{115200, B115200}};

// A tie keeps the earlier, slower entry, as only a strictly smaller distance replaces it: 14400 is
// 4800 away from both 9600 and 19200, and gives B9600.
speed_t nearest_speed(uint32_t baud) {
  const Speed* best = &kSpeeds[0];
  for (const Speed& speed : kSpeeds) {
    if (std::labs(static_cast<long>(speed.baud) - static_cast<long>(baud)) <
        std::labs(static_cast<long>(best->baud) - static_cast<long>(baud))) {
      best = &speed;
    }
  }
  return best->code;
}

constexpr std::array<tcflag_t, 4> kCharacterSizes = {CS5, CS6, CS7, CS8};

class SerialLine : public HostLine {
 public:
  // Members are initialised in the order they are declared, so `modem_` must stay declared before
  // `has_modem_lines_`, which asks it.
  SerialLine(std::string path, int fd, std::unique_ptr<ModemControl> modem)
      : path_(std::move(path)),
        fd_(fd),
        modem_(std::move(modem)),
        has_modem_lines_(modem_->status().has_value()) {}
  ~SerialLine() override {
    if (fd_ >= 0) close(fd_);
  }

  // Tries to write at once; what the device does not take waits for POLLOUT. With the queue full,
  // the new byte is dropped and the older ones stay.
  void transmit(uint8_t byte) override {
    if (fd_ >= 0 && outgoing_.size() < kTransmitCapacity) outgoing_.push_back(byte);
    flush();
  }

  std::optional<uint8_t> receive() override { return take_oldest(received_); }

  void set_control_lines(bool dtr, bool rts) override {
    if (fd_ < 0) return;
    modem_->drive(TIOCM_DTR, dtr);
    modem_->drive(TIOCM_RTS, rts);
  }

  void set_format(const pc::LineFormat& format) override {
    termios settings{};
    if (fd_ < 0 || tcgetattr(fd_, &settings) != 0) return;
    // A rate of 0 keeps the present speed; nearest_speed() would make it 50 baud.
    if (format.baud != 0) {
      cfsetispeed(&settings, nearest_speed(format.baud));
      cfsetospeed(&settings, nearest_speed(format.baud));
    }
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    if (format.data_bits >= 5 && format.data_bits <= 8) {
      settings.c_cflag |= kCharacterSizes[format.data_bits - 5];
    }
    switch (format.parity) {
      case pc::Parity::none:
        break;
      case pc::Parity::odd:
        settings.c_cflag |= PARENB | PARODD;
        break;
      case pc::Parity::even:
        settings.c_cflag |= PARENB;
        break;
      // CMSPAR makes the parity bit constant: 1 with PARODD, 0 without it.
      case pc::Parity::mark:
        settings.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
      case pc::Parity::space:
        settings.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (format.stop_bits == 2) settings.c_cflag |= CSTOPB;
    tcsetattr(fd_, TCSANOW, &settings);
  }

  pc::ModemLines modem_lines() override {
    const std::optional<int> bits = fd_ >= 0 ? modem_->status() : std::nullopt;
    if (!bits) return {};
    return {.cts = (*bits & TIOCM_CTS) != 0,
            .dsr = (*bits & TIOCM_DSR) != 0,
            .ri = (*bits & TIOCM_RI) != 0,
            .dcd = (*bits & TIOCM_CAR) != 0};
  }

  void watch(PollLoop& loop) override {
    if (fd_ < 0) return;
    const short events = (wants_more(received_) ? POLLIN : 0) | (outgoing_.empty() ? 0 : POLLOUT);
    loop.watch(fd_, events, [this](short revents) {
      // poll() reports hang-ups and errors even when not asked for; the read then finds out why.
      // It may close the device, hence the second look at `fd_` before flushing.
      if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) read_available();
      if (fd_ >= 0 && (revents & POLLOUT)) flush();
    });
  }

  // Counted from now at each call, so it limits one sleep rather than setting a fixed deadline.
  uint64_t next_timer_us() const override {
    return fd_ >= 0 && has_modem_lines_ ? now_us() + kModemPollUs : UINT64_MAX;
  }

 private:
  void read_available() {
    uint8_t buffer[1024];
    // With 1024 bytes held there is room for 3072, but one read takes at most 1024. The 2048 then
    // held are above the low-water mark, so POLLIN is not asked for until the UART has brought
    // them down to 1024.
    const size_t room = room_for_more(received_);
    const ssize_t got = read(fd_, buffer, std::min(room, sizeof buffer));
    if (got > 0) {
      received_.insert(received_.end(), buffer, buffer + got);
    } else if (got == 0) {
      vanish("closed");
    } else if (errno != EAGAIN && errno != EINTR) {
      vanish(std::strerror(errno));
    }
  }

  void flush() {
    while (fd_ >= 0 && !outgoing_.empty()) {
      uint8_t buffer[1024];
      const size_t count = std::min(outgoing_.size(), sizeof buffer);
      std::copy_n(outgoing_.begin(), count, buffer);
      const ssize_t sent = write(fd_, buffer, count);
      if (sent < 0) {
        if (errno != EAGAIN && errno != EINTR) vanish(std::strerror(errno));
        return;
      }
      // A write may take only part of the buffer: just that part leaves the queue, and the rest
      // goes next, in order.
      outgoing_.erase(outgoing_.begin(), outgoing_.begin() + sent);
    }
  }

  // The device went away (unplugged, or the far side of a pty closed): the
  // line stays dead, without carrier, until the program ends. The user is
  // told, as a modem behind it can no longer say so.
  void vanish(const char* why) {
    post_notice(path_ + ": the device has gone (" + why + ")");
    close(fd_);
    // Keeps the destructor from closing the number a second time, and ends the loop in flush().
    fd_ = -1;
    outgoing_.clear();
  }

  std::string path_;
  int fd_;
  std::unique_ptr<ModemControl> modem_;
  bool has_modem_lines_;
  // Not cleared when the device goes, so the UART still gets what had arrived.
  std::deque<uint8_t> received_;
  std::deque<uint8_t> outgoing_;
};

}  // namespace

std::unique_ptr<ModemControl> make_ioctl_modem_control(int fd) {
  return std::make_unique<IoctlModemControl>(fd);
}

std::unique_ptr<HostLine> make_serial_line(const std::string& path, std::string& error,
                                           const ModemControlFactory& modem_control) {
  // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the device from
  // becoming the program's controlling terminal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    error = path + " is not a serial device";
    close(fd);
    return nullptr;
  }
  cfmakeraw(&settings);
  // Carrier is read, not obeyed; closing leaves DTR alone so a call survives.
  settings.c_cflag |= CREAD | CLOCAL;
  settings.c_cflag &= ~(HUPCL | CRTSCTS);
  // With VMIN at 0 a read that finds nothing could return 0, which read_available() takes for a
  // closed device.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &settings);
  return std::make_unique<SerialLine>(path, fd, modem_control(fd));
}

}  // namespace host
