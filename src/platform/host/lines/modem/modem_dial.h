// What an ATD dial string reaches: a phone book entry or a direct address.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/host/lines/line_spec.h"

namespace host {

struct DialTarget {
  // none: nothing to dial, or a target no line form takes.
  enum class Kind { none, unknown_number, address };
  Kind kind = Kind::none;
  LineSpec spec;      // for Kind::address: what host::dial is given
  std::string error;  // for Kind::none with a target: why no line form takes it
};

// `dial_string` is what follows ATD: an optional T or P (tone, pulse), then a
// phone number (spaces allowed) or a line "TARGET [OPTION ...]" (host:port,
// tcp://, ws://, wss://, with the scheme in any case, as a Minitel keyboard
// types capitals). Numbers are looked up in `phone_book` first, then in the
// built-in one ("3615": the demo service).
DialTarget resolve_dial_string(std::string_view dial_string,
                               const std::map<std::string, LineSpec>& phone_book);

// A phone number as the phone book keys it: without its spaces.
std::string phone_book_key(std::string_view number);

}  // namespace host
