#include "host/web/access_token.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "host/websocket/ws_frame.h"

namespace host {
namespace {

constexpr size_t kTokenBytes = 16;

bool random_bytes(uint8_t* bytes, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = getrandom(bytes + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string make_access_token() {
  uint8_t bytes[kTokenBytes];
  if (!random_bytes(bytes, sizeof bytes)) return {};
  std::string token = ws::base64(bytes);
  // base64url, unpadded: nothing in it needs escaping in a URL.
  std::replace(token.begin(), token.end(), '+', '-');
  std::replace(token.begin(), token.end(), '/', '_');
  token.erase(token.find_last_not_of('=') + 1);
  return token;
}

bool token_matches(std::string_view given, std::string_view token) {
  // The length is no secret: every token has the same.
  return !token.empty() && given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

}  // namespace host
