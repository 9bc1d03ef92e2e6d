/*
 * The server's end of a WebSocket connection, working on buffers alone: received bytes go in,
 * whole messages and the frames to send come out. Bytes gather in pending_ until a frame is
 * complete; it is then unmasked and either handled as a control frame or joined to message_, which
 * is handed over at its final fragment. The state goes from open to closing when this side closes
 * first, and to finished on the peer's close or an error, after which input is ignored.
 */
#include "host/web/http/ws_endpoint.h"

#include "host/websocket/ws_frame.h"

namespace host {
namespace {

constexpr uint8_t kFin = 0x80;
constexpr uint8_t kReservedBits = 0x70;
constexpr uint8_t kOpcodeBits = 0x0F;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kLengthBits = 0x7F;
constexpr size_t kMaskSize = 4;

void frame(uint8_t opcode, std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
  ws::append_frame_header(opcode, payload.size(), {}, out);
  out.insert(out.end(), payload.begin(), payload.end());
}

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t code = 0;
    // C0 and C1 could only begin overlong forms, and leads above F4 only codes beyond U+10FFFF; 80
    // to BF cannot begin a character.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Catches overlong forms the lead byte does not show: E0 80 80 decodes to 0, below 0x800. A
    // proper C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

void WsEndpoint::read(std::span<const uint8_t> bytes, std::vector<Message>& messages,
                      std::vector<uint8_t>& reply) {
  if (state_ == State::finished) return;
  pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (state_ != State::finished && read_frame(messages, reply)) {
  }
}

bool WsEndpoint::read_frame(std::vector<Message>& messages, std::vector<uint8_t>& reply) {
  if (pending_.size() < 2) return false;
  const auto first = static_cast<uint8_t>(pending_[0]);
  const auto second = static_cast<uint8_t>(pending_[1]);
  const uint8_t opcode = first & kOpcodeBits;
  const bool fin = (first & kFin) != 0;
  const bool known = opcode <= ws::kBinary || (opcode >= ws::kClose && opcode <= ws::kPong);
  // Judged from the first two bytes, without waiting for the payload. A client's frames must be
  // masked, control frames cannot be fragmented, a continuation needs a message under way, and a
  // new message cannot start inside another.
  if ((first & kReservedBits) != 0 || (second & kMaskBit) == 0 || !known ||
      (ws::is_control(opcode) && !fin) || (opcode == ws::kContinuation && !in_message_) ||
      ((opcode == ws::kText || opcode == ws::kBinary) && in_message_)) {
    fail(kProtocolError, reply);
    return false;
  }
  const uint8_t short_length = second & kLengthBits;
  // Lengths up to 125 stand in the second byte itself; 126 and 127 announce 2 or 8 more bytes,
  // highest first. So 126, 01, 00 means 256, with a header of 2 + 2 + 4 = 8 bytes.
  const size_t length_bytes = short_length == 126 ? 2 : short_length == 127 ? 8 : 0;
  const size_t header = 2 + length_bytes + kMaskSize;
  if (pending_.size() < 2 + length_bytes) return false;
  uint64_t length = short_length;
  if (length_bytes != 0) {
    length = 0;
    for (size_t i = 0; i < length_bytes; ++i)
      length = length << 8 | static_cast<uint8_t>(pending_[2 + i]);
  }
  if (ws::is_control(opcode) && length > ws::kMaxControlPayload) {
    fail(kProtocolError, reply);
    return false;
  }
  // Control frames may come between a message's fragments, so they don't count towards its size.
  const size_t so_far = ws::is_control(opcode) ? 0 : message_.payload.size();
  // Refused on the announced length, before the payload is gathered. Length is tested alone first,
  // since a value near 2^64 could wrap the sum.
  if (length > max_message_ || so_far + length > max_message_) {
    fail(kTooBig, reply);
    return false;
  }
  // Nothing has been consumed yet, so the next read() starts again at this frame's header.
  if (pending_.size() < header + length) return false;

  std::string payload = pending_.substr(header, length);
  // Points into pending_, so the frame may be erased only after unmasking.
  const char* mask = pending_.data() + 2 + length_bytes;
  for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % kMaskSize];
  pending_.erase(0, header + length);

  if (ws::is_control(opcode)) {
    // Returns true even if control() ended the connection; read() stops on the state.
    control(opcode, std::move(payload), reply);
    return true;
  }
  if (opcode != ws::kContinuation) {
    in_message_ = true;
    message_ = {opcode == ws::kText, {}};
  }
  message_.payload += payload;
  if (fin) end_message(messages, reply);
  return true;
}

void WsEndpoint::end_message(std::vector<Message>& messages, std::vector<uint8_t>& reply) {
  in_message_ = false;
  // Checked on the joined message, not on each frame: a character may be split between two
  // fragments.
  if (message_.text && !valid_utf8(message_.payload)) {
    fail(kBadText, reply);
    return;
  }
  // Once the server has begun to close, what still comes is not acted on.
  if (state_ == State::open) messages.push_back(std::move(message_));
  // Leaves an empty payload after the move, so the next message's size counts from 0.
  message_ = {};
}

void WsEndpoint::control(uint8_t opcode, std::string payload, std::vector<uint8_t>& reply) {
  if (opcode == ws::kPing) {
    if (state_ == State::open) frame(ws::kPong, bytes_of(payload), reply);
  } else if (opcode == ws::kClose) {
    if (payload.size() == 1) {
      fail(kProtocolError, reply);  // a close code is two bytes
      return;
    }
    // The browser's close is answered with its code; ours was the answer to it.
    if (state_ == State::open) frame(ws::kClose, bytes_of(payload.substr(0, 2)), reply);
    // Reached from open or closing alike: both sides have now sent their close. An empty payload
    // is valid and is answered with an empty close.
    state_ = State::finished;
  }
}

void WsEndpoint::send_binary(std::span<const uint8_t> payload, std::vector<uint8_t>& out) const {
  if (state_ == State::open) frame(ws::kBinary, payload, out);
}

void WsEndpoint::close(uint16_t code, std::vector<uint8_t>& out) {
  // Keeps a close frame from being sent twice.
  if (state_ != State::open) return;
  // The code goes highest byte first: 1000 is 03 E8.
  const uint8_t payload[] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  frame(ws::kClose, payload, out);
  state_ = State::closing;
}

void WsEndpoint::fail(uint16_t code, std::vector<uint8_t>& reply) {
  // Must run before the state changes, as close() writes its frame only while open. Finishing at
  // once means the peer's answer is not awaited.
  close(code, reply);
  state_ = State::finished;
  pending_.clear();
}

}  // namespace host
