// What an ATD dial string reaches: a service by name or number, or a direct
// address.
#pragma once

#include <string>
#include <string_view>

#include "host/lines/line.h"
#include "host/lines/line_spec.h"

namespace host {

struct DialTarget {
  // none: nothing to dial, or a target no line form takes.
  enum class Kind { none, unknown_number, address };
  Kind kind = Kind::none;
  LineSpec line_spec;  // for Kind::address: what host::dial is given
  // For Kind::none with a target: why no line form takes it; for
  // unknown_number: why nobody answers.
  std::string error;
};

// `dial_string` is what follows ATD: an optional T or P (tone, pulse), then a
// name or number `find_service` knows (in any case, spaces ignored), another
// phone number (nobody answers it), or a line "TARGET [OPTION ...]"
// (host:port, tcp://, ws://, wss://, with the scheme in any case, as a
// Minitel keyboard types capitals).
DialTarget resolve_dial_string(std::string_view dial_string, const ServiceLookup& find_service);

}  // namespace host
