// What an ATD dial string reaches: a phone book entry or a direct address.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace host {

struct DialTarget {
  enum class Kind { none, unknown_number, address };
  Kind kind = Kind::none;
  std::string address;  // for Kind::address: what host::dial is given
};

// `dial_string` is what follows ATD: an optional T or P (tone, pulse), then a
// phone number (spaces allowed) or an address (host:port, tcp://, ws://,
// wss://). Numbers are looked up in `phone_book` first, then in the built-in
// one ("3615": the demo service).
DialTarget resolve_dial_string(std::string_view dial_string,
                               const std::map<std::string, std::string>& phone_book);

// A phone number as the phone book keys it: without its spaces.
std::string phone_book_key(std::string_view number);

}  // namespace host
