/*
 * Builds a raw TCP line; the factory holds its own copy of `target` for later reconnections.
 */
#include "platform/host/lines/line_kinds.h"
#include "platform/host/lines/stream_link.h"

namespace host {

std::unique_ptr<HostLine> make_tcp_line(const HostPort& target) {
  return make_stream_link([target] { return make_tcp_transport(target); }, make_raw_codec,
                          DtrPolicy::hangs_up);
}

}  // namespace host
