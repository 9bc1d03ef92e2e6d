/*
 * Builds the bytes both WebSocket ends need: frame headers appended to the caller's buffer, and
 * the handshake answer, a SHA-1 digest put through base64.
 */
#include "host/websocket/ws_frame.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace host::ws {
namespace {

constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr uint8_t kFin = 0x80;
constexpr uint8_t kMasked = 0x80;
constexpr uint8_t kSixteenBitLength = 126;
constexpr uint8_t kSixtyFourBitLength = 127;

}  // namespace

void append_frame_header(uint8_t opcode, uint64_t length, std::span<const uint8_t> mask,
                         std::vector<uint8_t>& out) {
  out.push_back(static_cast<uint8_t>(kFin | opcode));
  const uint8_t masked = mask.empty() ? 0 : kMasked;
  // The length takes the shortest of three forms, high byte first: 125 fits in the second byte,
  // 300 becomes 126, 0x01, 0x2C, and 65536 becomes 127 and eight bytes.
  if (length < kSixteenBitLength) {
    out.push_back(static_cast<uint8_t>(masked | length));
  } else if (length <= 0xFFFF) {
    out.insert(out.end(), {static_cast<uint8_t>(masked | kSixteenBitLength),
                           static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  } else {
    out.push_back(static_cast<uint8_t>(masked | kSixtyFourBitLength));
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(length >> shift));
  }
  // The mask closes the header; the payload is neither masked nor appended here.
  out.insert(out.end(), mask.begin(), mask.end());
}

std::string accept_key(std::string_view key) {
  std::string joined(key);
  joined += kAcceptGuid;
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return base64(digest);
}

std::string base64(std::span<const uint8_t> bytes) {
  // Four characters for each started group of three bytes: a 20-byte digest gives 4 * 7 = 28, and
  // the resize below drops the extra one.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // EVP_EncodeBlock ends it in NUL
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace host::ws
