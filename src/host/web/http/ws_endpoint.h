// The server's end of a WebSocket (RFC 6455) once the opening handshake is
// done: reads the browser's frames (masked, as a client's must be), answers
// pings and the close handshake, and frames what the server sends. Pure, so
// it is tested and fuzzed without a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

class WsEndpoint {
 public:
  // A whole message from the browser.
  struct Message {
    bool text = false;  // a text message is valid UTF-8
    std::string payload;
  };

  // Close codes the server sends.
  static constexpr uint16_t kNormal = 1000;
  static constexpr uint16_t kGoingAway = 1001;
  static constexpr uint16_t kProtocolError = 1002;
  static constexpr uint16_t kBadText = 1007;
  static constexpr uint16_t kTooBig = 1009;

  // Messages longer than `max_message` bytes close the socket.
  explicit WsEndpoint(size_t max_message) : max_message_(max_message) {}

  // Takes bytes from the browser: appends its whole messages to `messages`
  // and what must go back (pongs, the close handshake) to `reply`.
  void read(std::span<const uint8_t> bytes, std::vector<Message>& messages,
            std::vector<uint8_t>& reply);

  // A binary message to the browser, while open.
  void send_binary(std::span<const uint8_t> payload, std::vector<uint8_t>& out) const;
  // Starts the close handshake.
  void close(uint16_t code, std::vector<uint8_t>& out);

  // Messages may still come and go.
  bool open() const { return state_ == State::open; }
  // Nothing more is to be read or sent: the connection may be dropped once
  // what was queued has gone.
  bool finished() const { return state_ == State::finished; }

 private:
  enum class State { open, closing, finished };

  // Reads the frame at the front of pending_, if whole; false when more
  // bytes are needed or the socket is done.
  bool read_frame(std::vector<Message>& messages, std::vector<uint8_t>& reply);
  void end_message(std::vector<Message>& messages, std::vector<uint8_t>& reply);
  void control(uint8_t opcode, std::string payload, std::vector<uint8_t>& reply);
  void fail(uint16_t code, std::vector<uint8_t>& reply);

  size_t max_message_;
  State state_ = State::open;
  std::string pending_;  // bytes of frames not yet whole
  bool in_message_ = false;
  Message message_;  // the fragmented message under way
};

// Whether `text` is well-formed UTF-8.
bool valid_utf8(std::string_view text);

}  // namespace host
