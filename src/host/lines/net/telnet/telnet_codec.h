// The part every telnet codec shares: data bytes pass through with IAC
// doubled both ways, NVT's CR NUL stands for a CR unless BINARY is agreed,
// and the UART's bytes go out a key at a time; what to answer to the far
// end's negotiation is the subclass's.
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
    telnet::put_data(keys_.add(byte, now_us), binary_out_, out);
  }
  uint64_t next_timer_us() const override { return keys_.deadline_us(); }
  void on_timer(uint64_t now_us, std::vector<uint8_t>& out) override {
    telnet::put_data(keys_.take_due(now_us), binary_out_, out);
  }
  void set_format(const pc::LineFormat& format, std::vector<uint8_t>&) override {
    keys_.set_speed(format.baud);
  }

 protected:
  // Where answers go while decode() runs.
  std::vector<uint8_t>& reply() { return *reply_; }
  // Whether the far end has agreed to take, or to send, bytes as they are
  // (BINARY), without NVT's CR NUL.
  void set_binary_out(bool on) { binary_out_ = on; }
  void set_binary_in(bool on) { binary_in_ = on; }

 private:
  void data(uint8_t byte) override {
    const bool after_cr = after_cr_;
    after_cr_ = byte == telnet::kCr && !binary_in_;
    if (after_cr && byte == 0) return;  // the NUL of a CR alone
    data_->push_back(byte);
  }

  telnet::Parser parser_;
  KeyGrouper keys_;
  std::deque<uint8_t>* data_ = nullptr;
  std::vector<uint8_t>* reply_ = nullptr;
  bool binary_out_ = false;
  bool binary_in_ = false;
  bool after_cr_ = false;
};

}  // namespace host
