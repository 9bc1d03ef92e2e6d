// What is plugged into an emulated serial port: the UART's view of the cable.
// Backends (a scripted line in tests; modem, termios, TCP, RFC 2217,
// WebSocket on the host) implement it; the UART model knows nothing else.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

enum class Parity : uint8_t { none, odd, even, mark, space };

struct LineFormat {
  uint32_t baud = 0;  // 115200 / divisor; 0 while the divisor is 0
  uint8_t data_bits = 8;
  Parity parity = Parity::none;
  uint8_t stop_bits = 1;
  bool operator==(const LineFormat&) const = default;
};

// The modem's status lines as MSR bits 4 to 7 show them.
struct ModemLines {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
  bool operator==(const ModemLines&) const = default;
};

class Line {
 public:
  virtual ~Line() = default;

  // A byte the UART has started to send.
  virtual void transmit(uint8_t byte) = 0;
  // The next byte the far end has sent, if one has arrived. The UART asks
  // only when it is ready to receive a character, so a line that holds its
  // bytes until asked gets flow control for free.
  virtual std::optional<uint8_t> receive() = 0;
  // What went wrong with the byte receive() returned last, as LSR bits:
  // 02h a byte before it was lost (overrun), 04h parity error, 08h framing
  // error, 10h break (the byte is then 00h). Most lines never report any.
  virtual uint8_t last_errors() { return 0; }
  // DTR and RTS as the MCR drives them (with loop-back off).
  virtual void set_control_lines(bool dtr, bool rts) = 0;
  // Speed and character format as the divisor latch and LCR set them.
  virtual void set_format(const LineFormat& format) = 0;
  // Break condition (LCR bit 6).
  virtual void set_break(bool on) { (void)on; }
  virtual ModemLines modem_lines() = 0;
};

}  // namespace pc
