#include <bitset>

#include "host/lines/net/key_grouper.h"
#include "host/lines/net/stream_link.h"
#include "host/lines/net/telnet/telnet_codec.h"

namespace host {
namespace {

// Bytes as they are, the UART's a key at a time.
class RawCodec : public Codec {
 public:
  void decode(std::span<const uint8_t> in, std::deque<uint8_t>& data,
              std::vector<uint8_t>&) override {
    data.insert(data.end(), in.begin(), in.end());
  }
  void encode(uint8_t byte, uint64_t now_us, std::vector<uint8_t>& out) override {
    append(keys_.add(byte, now_us), out);
  }
  uint64_t next_timer_us() const override { return keys_.deadline_us(); }
  void on_timer(uint64_t now_us, std::vector<uint8_t>& out) override {
    append(keys_.take_due(now_us), out);
  }
  void set_format(const pc::LineFormat& format, std::vector<uint8_t>&) override {
    keys_.set_speed(format.baud);
  }

 private:
  static void append(const std::vector<uint8_t>& key, std::vector<uint8_t>& out) {
    out.insert(out.end(), key.begin(), key.end());
  }

  KeyGrouper keys_;
};

// A telnet client: the server may echo and go without go-aheads, as
// character-at-a-time services do; every other option is refused.
class TelnetClientCodec : public TelnetCodec {
 private:
  void negotiate(uint8_t verb, uint8_t option) override {
    // Answering WONT/DONT, or an option twice, would loop with some peers:
    // answer DO and WILL only, each option once.
    if (verb == telnet::kDo && !answered_do_[option]) {
      answered_do_[option] = true;
      telnet::command(telnet::kWont, option, reply());
    } else if (verb == telnet::kWill && !answered_will_[option]) {
      answered_will_[option] = true;
      const bool welcome = option == telnet::kEcho || option == telnet::kSuppressGoAhead;
      telnet::command(welcome ? telnet::kDo : telnet::kDont, option, reply());
    }
  }
  void subnegotiation(uint8_t, std::span<const uint8_t>) override {}

  std::bitset<256> answered_do_;
  std::bitset<256> answered_will_;
};

}  // namespace

std::unique_ptr<Codec> make_raw_codec() { return std::make_unique<RawCodec>(); }

std::unique_ptr<Codec> make_telnet_client_codec() { return std::make_unique<TelnetClientCodec>(); }

}  // namespace host
