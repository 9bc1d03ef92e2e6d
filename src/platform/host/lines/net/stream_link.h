// A line or dialled link over a network transport: raw bytes or telnet with
// every option refused, carrier while the transport is up.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "platform/host/lines/net/transport.h"

namespace host {

// Turns what the far end sends into data for the UART, and the UART's bytes
// into what the far end expects.
class Codec {
 public:
  virtual ~Codec() = default;
  // Appends the data in `in` to `data` and any answer due to `reply`.
  virtual void decode(std::span<const uint8_t> in, std::deque<uint8_t>& data,
                      std::vector<uint8_t>& reply) = 0;
  virtual void encode(uint8_t byte, std::vector<uint8_t>& out) = 0;
};

std::unique_ptr<Codec> make_raw_codec();
// Telnet as a client: the server's ECHO and SUPPRESS-GO-AHEAD accepted, its
// other options refused (each answered once), its commands stripped, 0xFF
// doubled both ways.
std::unique_ptr<Codec> make_telnet_client_codec();

using TransportFactory = std::function<std::unique_ptr<Transport>()>;
using CodecFactory = std::function<std::unique_ptr<Codec>()>;

// What DTR does to the connection.
enum class DtrPolicy {
  ignored,   // a dialled link: the modem hangs up by dropping the link
  hangs_up,  // a direct line: DTR dropping closes it, rising again reconnects
};

std::unique_ptr<Link> make_stream_link(TransportFactory transport, CodecFactory codec,
                                       DtrPolicy dtr);

// A network serial port (telnet with the COM port option).
std::unique_ptr<HostLine> make_rfc2217_line(const HostPort& target);

}  // namespace host
