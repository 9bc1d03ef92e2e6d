// The part every telnet codec shares: data bytes pass through with IAC
// doubled both ways; what to answer to the far end's negotiation is the
// subclass's.
#pragma once

#include <deque>

#include "host/lines/net/stream_link.h"
#include "host/lines/net/telnet/telnet.h"

namespace host {

class TelnetCodec : public Codec, protected telnet::Handler {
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

 protected:
  // Where answers go while decode() runs.
  std::vector<uint8_t>& reply() { return *reply_; }

 private:
  void data(uint8_t byte) override { data_->push_back(byte); }

  telnet::Parser parser_;
  std::deque<uint8_t>* data_ = nullptr;
  std::vector<uint8_t>* reply_ = nullptr;
};

}  // namespace host
