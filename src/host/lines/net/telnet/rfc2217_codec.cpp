#include <bitset>
#include <deque>

#include "host/lines/net/stream_link.h"
#include "host/lines/net/telnet/telnet_codec.h"

namespace host {
namespace {

// COM port option commands (the server answers with the code + 100).
enum Command : uint8_t {
  kSetBaudrate = 1,
  kSetDatasize = 2,
  kSetParity = 3,
  kSetStopsize = 4,
  kSetControl = 5,
  kNotifyModemstate = 7,
  kSetModemstateMask = 11,
};
constexpr uint8_t kServerOffset = 100;

enum Control : uint8_t { kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12 };
constexpr uint8_t kParityCodes[] = {1, 2, 3, 4, 5};  // none odd even mark space

enum ModemState : uint8_t { kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80 };

class Rfc2217Codec : public TelnetCodec {
 public:
  void start(std::vector<uint8_t>& out) override {
    for (const uint8_t option : {telnet::kComPort, telnet::kBinary, telnet::kSuppressGoAhead}) {
      telnet::command(telnet::kWill, option, out);
    }
    for (const uint8_t option : {telnet::kBinary, telnet::kSuppressGoAhead}) {
      telnet::command(telnet::kDo, option, out);
    }
  }

  void set_format(const pc::LineFormat& format, std::vector<uint8_t>& out) override {
    TelnetCodec::set_format(format, out);
    format_ = format;
    send_settings(out);
  }

  void set_control_lines(bool dtr, bool rts, std::vector<uint8_t>& out) override {
    dtr_ = dtr;
    rts_ = rts;
    send_settings(out);
  }

  std::optional<pc::ModemLines> modem_lines() const override {
    return pc::ModemLines{.cts = (modem_state_ & kCts) != 0,
                          .dsr = (modem_state_ & kDsr) != 0,
                          .ri = (modem_state_ & kRi) != 0,
                          .dcd = (modem_state_ & kDcd) != 0};
  }

 private:
  static bool offered(uint8_t option) {
    return option == telnet::kComPort || option == telnet::kBinary ||
           option == telnet::kSuppressGoAhead;
  }

  void negotiate(uint8_t verb, uint8_t option) override {
    if (option == telnet::kBinary) note_binary(verb);
    // Each change of the option is answered once, and the settings go out
    // whole only the first time: a server switching it on and off again
    // gets no more than it sends.
    if (verb == telnet::kDo && option == telnet::kComPort && !com_port_) {
      com_port_ = true;
      if (agreed_once_) {
        telnet::command(telnet::kWill, option, reply());
      } else {
        agreed_once_ = true;
        const uint8_t all = 0xFF;
        subnegotiate(kSetModemstateMask, {&all, 1}, reply());
        sent_ = {};
      }
      send_settings(reply());
    } else if (verb == telnet::kDont && option == telnet::kComPort && com_port_) {
      com_port_ = false;
      telnet::command(telnet::kWont, option, reply());
    } else if (verb == telnet::kDo && !offered(option) && !refused_do_[option]) {
      refused_do_[option] = true;
      telnet::command(telnet::kWont, option, reply());
    } else if (verb == telnet::kWill && !offered(option) && !refused_will_[option]) {
      refused_will_[option] = true;
      telnet::command(telnet::kDont, option, reply());
    }
  }

  // BINARY as offered both ways at the start: DO/DONT answer for what this
  // end sends, WILL/WONT for what the server sends.
  void note_binary(uint8_t verb) {
    if (verb == telnet::kDo || verb == telnet::kDont) set_binary_out(verb == telnet::kDo);
    if (verb == telnet::kWill || verb == telnet::kWont) set_binary_in(verb == telnet::kWill);
  }

  void subnegotiation(uint8_t option, std::span<const uint8_t> value) override {
    // The latest report wins: a server may first repeat an older one.
    if (option == telnet::kComPort && value.size() >= 2 &&
        value[0] == kNotifyModemstate + kServerOffset) {
      modem_state_ = value[1];
    }
  }

  // Sends what changed since the server last heard it, once it speaks the option.
  void send_settings(std::vector<uint8_t>& out) {
    if (!com_port_) return;
    if (format_.baud != 0 && (!sent_.format || sent_.format->baud != format_.baud)) {
      const uint32_t baud = format_.baud;
      const uint8_t value[] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                               static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
      subnegotiate(kSetBaudrate, value, out);
    }
    if (!sent_.format || sent_.format->data_bits != format_.data_bits) {
      subnegotiate(kSetDatasize, {&format_.data_bits, 1}, out);
    }
    if (!sent_.format || sent_.format->parity != format_.parity) {
      subnegotiate(kSetParity, {&kParityCodes[static_cast<size_t>(format_.parity)], 1}, out);
    }
    if (!sent_.format || sent_.format->stop_bits != format_.stop_bits) {
      const uint8_t stop = format_.stop_bits == 2 ? 2 : 1;
      subnegotiate(kSetStopsize, {&stop, 1}, out);
    }
    sent_.format = format_;
    if (sent_.dtr != dtr_) {
      const uint8_t control = dtr_ ? kDtrOn : kDtrOff;
      subnegotiate(kSetControl, {&control, 1}, out);
      sent_.dtr = dtr_;
    }
    if (sent_.rts != rts_) {
      const uint8_t control = rts_ ? kRtsOn : kRtsOff;
      subnegotiate(kSetControl, {&control, 1}, out);
      sent_.rts = rts_;
    }
  }

  static void subnegotiate(uint8_t command, std::span<const uint8_t> value,
                           std::vector<uint8_t>& out) {
    std::vector<uint8_t> body{command};
    body.insert(body.end(), value.begin(), value.end());
    telnet::subnegotiate(telnet::kComPort, body, out);
  }

  struct Sent {
    std::optional<pc::LineFormat> format;
    std::optional<bool> dtr;
    std::optional<bool> rts;
  };

  bool com_port_ = false;
  bool agreed_once_ = false;
  std::bitset<256> refused_do_;
  std::bitset<256> refused_will_;
  uint8_t modem_state_ = 0;
  pc::LineFormat format_;
  bool dtr_ = false;
  bool rts_ = false;
  Sent sent_;
};

}  // namespace

std::unique_ptr<Codec> make_rfc2217_codec() { return std::make_unique<Rfc2217Codec>(); }

}  // namespace host
