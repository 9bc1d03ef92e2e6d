#include <algorithm>
#include <bitset>
#include <deque>
#include <iterator>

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

enum Control : uint8_t {
  kAskDtr = 7,
  kDtrOn = 8,
  kDtrOff = 9,
  kAskRts = 10,
  kRtsOn = 11,
  kRtsOff = 12,
};
constexpr uint8_t kParityCodes[] = {1, 2, 3, 4, 5};  // none odd even mark space

enum ModemState : uint8_t { kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80 };

// How long the UART's settings wait for the server to tell the port's own
// before they go anyway.
constexpr uint64_t kAskingWaitUs = 2'000'000;

// A setting of the port that the server tells when asked: its command, the
// value that asks for it, and the answers that are a value of it. The baud
// rate is four bytes: four zeros ask for it, any others are a rate.
struct PortSetting {
  uint8_t command;
  uint8_t ask;
  uint8_t lowest;
  uint8_t highest;
};
// Asked for in this order, and put back in it: the format last, as the
// server answers every change of it.
constexpr PortSetting kPortSettings[] = {
    {kSetControl, kAskDtr, kDtrOn, kDtrOff},
    {kSetControl, kAskRts, kRtsOn, kRtsOff},
    {kSetBaudrate, 0, 0, 0},
    {kSetDatasize, 0, 5, 8},
    {kSetParity, 0, 1, 5},
    {kSetStopsize, 0, 1, 3},
};
constexpr size_t kSettingCount = std::size(kPortSettings);

bool is_value_of(const PortSetting& setting, std::span<const uint8_t> value) {
  if (setting.command == kSetBaudrate) {
    return value.size() == 4 && (value[0] | value[1] | value[2] | value[3]) != 0;
  }
  return value.size() == 1 && value[0] >= setting.lowest && value[0] <= setting.highest;
}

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

  uint64_t next_timer_us() const override {
    const uint64_t asking = asking_ == Asking::under_way ? asking_until_us_ : UINT64_MAX;
    return std::min(TelnetCodec::next_timer_us(), asking);
  }

  // The first call after the questions starts the clock of the wait for
  // their answers.
  void on_timer(uint64_t now_us, std::vector<uint8_t>& out) override {
    TelnetCodec::on_timer(now_us, out);
    if (asking_ != Asking::under_way) return;
    if (asking_until_us_ == 0) {
      asking_until_us_ = now_us + kAskingWaitUs;
    } else if (now_us >= asking_until_us_) {
      stop_asking(out);
    }
  }

  // The port gets back what the server told of it. Nothing else: what it did
  // not tell cannot be put back, and before its answers nothing was changed.
  void close(std::vector<uint8_t>& out) override {
    if (!com_port_ || asking_ != Asking::done) return;
    for (size_t i = 0; i < kSettingCount; ++i) {
      if (!found_[i].empty()) set(kPortSettings[i].command, found_[i], out);
    }
    closing_ = true;
  }

  bool awaits_close() const override { return closing_ && answers_due_ > 0; }

 private:
  enum class Asking { not_begun, under_way, done };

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
        ask_for_settings(reply());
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
    if (option != telnet::kComPort || value.size() < 2) return;
    const uint8_t code = value[0];
    const std::span<const uint8_t> told = value.subspan(1);
    // The latest report wins: a server may first repeat an older one.
    if (code == kNotifyModemstate + kServerOffset) modem_state_ = told[0];
    if (code < kSetBaudrate + kServerOffset || code > kSetControl + kServerOffset) return;
    const uint8_t command = code - kServerOffset;
    if (asking_ == Asking::under_way) {
      note_answer(command, told);
    } else if (answered_[command] && answers_due_ > 0) {
      --answers_due_;
    }
  }

  // A server may answer a question with what the port is set to when it
  // answers, after changes sent behind the question: the UART's settings
  // wait until it has answered the last one.
  void ask_for_settings(std::vector<uint8_t>& out) {
    const uint8_t four_zeros[] = {0, 0, 0, 0};
    for (const PortSetting& setting : kPortSettings) {
      if (setting.command == kSetBaudrate) {
        subnegotiate(setting.command, four_zeros, out);
      } else {
        subnegotiate(setting.command, {&setting.ask, 1}, out);
      }
    }
    asking_ = Asking::under_way;
    asking_until_us_ = 0;
  }

  void note_answer(uint8_t command, std::span<const uint8_t> told) {
    for (size_t i = 0; i < kSettingCount; ++i) {
      const PortSetting& setting = kPortSettings[i];
      if (setting.command != command || !found_[i].empty() || !is_value_of(setting, told)) {
        continue;
      }
      found_[i].assign(told.begin(), told.end());
      // Every change of the format is answered: close() waits for those.
      if (command != kSetControl) answered_[command] = true;
    }
    if (command == kPortSettings[kSettingCount - 1].command) stop_asking(reply());
  }

  void stop_asking(std::vector<uint8_t>& out) {
    asking_ = Asking::done;
    send_settings(out);
  }

  // Sends what changed since the server last heard it, once it speaks the
  // option and has told the port's settings.
  void send_settings(std::vector<uint8_t>& out) {
    if (!com_port_ || asking_ != Asking::done || closing_) return;
    if (format_.baud != 0 && (!sent_.format || sent_.format->baud != format_.baud)) {
      const uint32_t baud = format_.baud;
      const uint8_t value[] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                               static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
      set(kSetBaudrate, value, out);
    }
    if (!sent_.format || sent_.format->data_bits != format_.data_bits) {
      set(kSetDatasize, {&format_.data_bits, 1}, out);
    }
    if (!sent_.format || sent_.format->parity != format_.parity) {
      set(kSetParity, {&kParityCodes[static_cast<size_t>(format_.parity)], 1}, out);
    }
    if (!sent_.format || sent_.format->stop_bits != format_.stop_bits) {
      const uint8_t stop = format_.stop_bits == 2 ? 2 : 1;
      set(kSetStopsize, {&stop, 1}, out);
    }
    sent_.format = format_;
    if (sent_.dtr != dtr_) {
      const uint8_t control = dtr_ ? kDtrOn : kDtrOff;
      set(kSetControl, {&control, 1}, out);
      sent_.dtr = dtr_;
    }
    if (sent_.rts != rts_) {
      const uint8_t control = rts_ ? kRtsOn : kRtsOff;
      set(kSetControl, {&control, 1}, out);
      sent_.rts = rts_;
    }
  }

  // A change of a setting, counted when the server answers such changes.
  void set(uint8_t command, std::span<const uint8_t> value, std::vector<uint8_t>& out) {
    subnegotiate(command, value, out);
    if (answered_[command]) ++answers_due_;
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

  Asking asking_ = Asking::not_begun;
  uint64_t asking_until_us_ = 0;
  // The port's settings as the server told them, each as its value.
  std::vector<uint8_t> found_[kSettingCount];
  // The commands the server answers, and the answers still to come.
  std::bitset<kSetControl + 1> answered_;
  size_t answers_due_ = 0;
  bool closing_ = false;
};

}  // namespace

std::unique_ptr<Codec> make_rfc2217_codec() { return std::make_unique<Rfc2217Codec>(); }

}  // namespace host
