// The kinds of line make_line() builds, one file each.
#pragma once

#include <memory>
#include <string>

#include "platform/host/lines/address.h"
#include "platform/host/lines/lines.h"

namespace host {

// A direct TCP connection: up at start, closed when DTR drops, made again
// when DTR rises after that.
std::unique_ptr<HostLine> make_tcp_line(const HostPort& target);

}  // namespace host
