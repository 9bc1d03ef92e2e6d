// The part every telnet codec shares: data bytes pass through with IAC
// doubled both ways, and the UART's bytes go out a key at a time; what to
// answer to the far end's negotiation is the subclass's.
#pragma once

#include <deque>

#include "host/lines/net/key_grouper.h"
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
  void encode(uint8_t byte, uint64_t now_us, std::vector<uint8_t>& out) override {
    telnet::escape(keys_.add(byte, now_us), out);
  }
  uint64_t next_timer_us() const override { return keys_.deadline_us(); }
  void on_timer(uint64_t now_us, std::vector<uint8_t>& out) override {
    telnet::escape(keys_.take_due(now_us), out);
  }
  void set_format(const pc::LineFormat& format, std::vector<uint8_t>&) override {
    keys_.set_speed(format.baud);
  }

 protected:
  // Where answers go while decode() runs.
  std::vector<uint8_t>& reply() { return *reply_; }

 private:
  void data(uint8_t byte) override { data_->push_back(byte); }

  telnet::Parser parser_;
  KeyGrouper keys_;
  std::deque<uint8_t>* data_ = nullptr;
  std::vector<uint8_t>* reply_ = nullptr;
};

}  // namespace host
