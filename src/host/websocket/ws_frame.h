// What both ends of a WebSocket (RFC 6455) share: the frame types, the
// frame header, and the key that proves the opening handshake was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::ws {

enum Opcode : uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// Control frames carry at most this many bytes.
inline constexpr size_t kMaxControlPayload = 125;

inline bool is_control(uint8_t opcode) { return (opcode & 0x08) != 0; }

// Appends the header of a final frame of `opcode` carrying `length` bytes;
// a client's frame is masked with `mask`, a server's (mask empty) is not.
void append_frame_header(uint8_t opcode, uint64_t length, std::span<const uint8_t> mask,
                         std::vector<uint8_t>& out);

// The Sec-WebSocket-Accept that answers a Sec-WebSocket-Key.
std::string accept_key(std::string_view key);

std::string base64(std::span<const uint8_t> bytes);

}  // namespace host::ws
