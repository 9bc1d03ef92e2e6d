/*
 * Turns received telnet bytes into handler calls one at a time, and builds the bytes to send. The
 * parser keeps its place in member state, so a command may be split between two calls to feed at
 * any byte. The sending functions keep no state and append to the caller's vector, so their output
 * can be chained in one buffer.
 */
#include "host/lines/net/telnet/telnet.h"

namespace host::telnet {

void Parser::feed(std::span<const uint8_t> bytes, Handler& handler) {
  for (const uint8_t byte : bytes) {
    switch (state_) {
      case State::data:
        if (byte == kIac) {
          state_ = State::command;
        } else {
          handler.data(byte);
        }
        break;
      case State::command:
        if (byte == kIac) {
          handler.data(kIac);
          state_ = State::data;
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = State::option;
        } else if (byte == kSb) {
          state_ = State::sub_option;
        } else {
          state_ = State::data;
        }
        break;
      case State::option:
        handler.negotiate(verb_, byte);
        state_ = State::data;
        break;
      case State::sub_option:
        sub_option_ = byte;
        value_.clear();
        state_ = State::sub_value;
        break;
      case State::sub_value:
        if (byte == kIac) {
          state_ = State::sub_iac;
        } else if (value_.size() < kMaxValue) {
          value_.push_back(byte);
        }
        break;
      case State::sub_iac:
        if (byte == kIac) {
          if (value_.size() < kMaxValue) value_.push_back(kIac);
          state_ = State::sub_value;
        } else {
          // IAC SE ends it; any other command inside is a broken peer: end it too.
          handler.subnegotiation(sub_option_, value_);
          state_ = State::data;
        }
        break;
    }
  }
}

void escape(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  for (const uint8_t byte : bytes) {
    out.push_back(byte);
    if (byte == kIac) out.push_back(kIac);
  }
}

void put_data(std::span<const uint8_t> bytes, bool binary, std::vector<uint8_t>& out) {
  for (const uint8_t byte : bytes) {
    out.push_back(byte);
    if (byte == kIac) out.push_back(kIac);
    // FF 0D goes out as FF FF 0D 00 in text mode and as FF FF 0D in binary.
    if (byte == kCr && !binary) out.push_back(0);
  }
}

void command(uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
  out.insert(out.end(), {kIac, verb, option});
}

void subnegotiate(uint8_t option, std::span<const uint8_t> value, std::vector<uint8_t>& out) {
  out.insert(out.end(), {kIac, kSb, option});
  escape(value, out);
  out.insert(out.end(), {kIac, kSe});
}

}  // namespace host::telnet
