#include <bitset>

#include "platform/host/lines/net/stream_link.h"
#include "platform/host/lines/net/telnet.h"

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
class TelnetClientCodec : public Codec, private telnet::Handler {
 public:
  void decode(std::span<const uint8_t> in, std::deque<uint8_t>& data,
              std::vector<uint8_t>& reply) override {
    data_ = &data;
    reply_ = &reply;
    parser_.feed(in, *this);
  }
  void encode(uint8_t byte, uint64_t, std::vector<uint8_t>& out) override {
    telnet::escape({&byte, 1}, out);
  }

 private:
  void data(uint8_t byte) override { data_->push_back(byte); }
  void negotiate(uint8_t verb, uint8_t option) override {
    // Answering WONT/DONT, or an option twice, would loop with some peers:
    // answer DO and WILL only, each option once.
    if (verb == telnet::kDo && !answered_do_[option]) {
      answered_do_[option] = true;
      telnet::command(telnet::kWont, option, *reply_);
    } else if (verb == telnet::kWill && !answered_will_[option]) {
      answered_will_[option] = true;
      const bool welcome = option == telnet::kEcho || option == telnet::kSuppressGoAhead;
      telnet::command(welcome ? telnet::kDo : telnet::kDont, option, *reply_);
    }
  }
  void subnegotiation(uint8_t, std::span<const uint8_t>) override {}

  telnet::Parser parser_;
  std::bitset<256> answered_do_;
  std::bitset<256> answered_will_;
  std::deque<uint8_t>* data_ = nullptr;
  std::vector<uint8_t>* reply_ = nullptr;
};

}  // namespace

std::unique_ptr<Codec> make_raw_codec() { return std::make_unique<RawCodec>(); }

std::unique_ptr<Codec> make_telnet_client_codec() { return std::make_unique<TelnetClientCodec>(); }

}  // namespace host
