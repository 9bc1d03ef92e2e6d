#include <bitset>

#include "host/lines/net/stream_link.h"
#include "host/lines/net/telnet/telnet_codec.h"

namespace host {
namespace {

class RawCodec : public Codec {
 public:
  void decode(std::span<const uint8_t> in, std::deque<uint8_t>& data,
              std::vector<uint8_t>&) override {
    data.insert(data.end(), in.begin(), in.end());
  }
  void encode(uint8_t byte, uint64_t, std::vector<uint8_t>& out) override { out.push_back(byte); }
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
