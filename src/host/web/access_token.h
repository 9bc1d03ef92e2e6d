// The secrets in the viewers' URLs: whoever has one may watch (or type), so
// each is 128 random bits from the system's random source, and a token
// given is compared in constant time.
#pragma once

#include <string>
#include <string_view>

namespace host {

// 22 URL-safe characters (base64url of 16 random bytes); empty when the
// system gives no random bytes.
std::string make_access_token();

// Whether `given` is `token`, in a time that does not depend on where they differ.
bool token_matches(std::string_view given, std::string_view token);

}  // namespace host
