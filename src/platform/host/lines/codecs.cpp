/*
 * Turns the byte stream of a network connection into line data and back, either unchanged or as
 * telnet. The telnet codec has its parser sort the input: data bytes go to the caller's queue and
 * refusals to the caller's reply buffer, which the caller must send itself.
 */
#include <bitset>

#include "platform/host/lines/stream_link.h"
#include "platform/host/lines/telnet.h"

namespace host {
namespace {

class RawCodec : public Codec {
 public:
  void decode(std::span<const uint8_t> in, std::deque<uint8_t>& data,
              std::vector<uint8_t>&) override {
    data.insert(data.end(), in.begin(), in.end());
  }
  void encode(uint8_t byte, std::vector<uint8_t>& out) override { out.push_back(byte); }
};

class TelnetRefusingCodec : public Codec, private telnet::Handler {
 public:
  void decode(std::span<const uint8_t> in, std::deque<uint8_t>& data,
              std::vector<uint8_t>& reply) override {
    // The parser's callbacks carry no destination, so both pointers are set afresh before feed()
    // and are meant for use only during that call.
    data_ = &data;
    reply_ = &reply;
    parser_.feed(in, *this);
  }
  void encode(uint8_t byte, std::vector<uint8_t>& out) override { telnet::escape({&byte, 1}, out); }

 private:
  void data(uint8_t byte) override { data_->push_back(byte); }
  void negotiate(uint8_t verb, uint8_t option) override {
    // Refusing WONT/DONT again would loop with some peers: answer DO and
    // WILL only, each option once.
    if (verb == telnet::kDo && !refused_do_[option]) {
      refused_do_[option] = true;
      telnet::command(telnet::kWont, option, *reply_);
    } else if (verb == telnet::kWill && !refused_will_[option]) {
      refused_will_[option] = true;
      telnet::command(telnet::kDont, option, *reply_);
    }
  }
  void subnegotiation(uint8_t, std::span<const uint8_t>) override {}

  telnet::Parser parser_;
  // One bit for each value an option byte can take. DO and WILL are tracked apart, so the same
  // option can be refused once in each direction.
  std::bitset<256> refused_do_;
  std::bitset<256> refused_will_;
  std::deque<uint8_t>* data_ = nullptr;
  std::vector<uint8_t>* reply_ = nullptr;
};

}  // namespace

std::unique_ptr<Codec> make_raw_codec() { return std::make_unique<RawCodec>(); }

std::unique_ptr<Codec> make_telnet_refusing_codec() {
  return std::make_unique<TelnetRefusingCodec>();
}

}  // namespace host
