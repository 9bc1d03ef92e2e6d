// A line or dialled link over a network transport, with a codec for what the
// far end speaks (raw bytes, telnet, WebSocket framing): carrier while the
// transport is up and the codec's handshake, if any, is done.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/lines/net/transport.h"
#include "machine/line.h"

namespace host {

// Turns what the far end sends into data for the UART, and the UART's bytes
// into what the far end expects. Pure: bytes in, bytes out, time given.
class Codec {
 public:
  enum class State { opening, open, refused, closed };

  virtual ~Codec() = default;
  // The transport has connected: what to send first (a handshake).
  virtual void start(std::vector<uint8_t>& out) { (void)out; }
  virtual State state() const { return State::open; }
  // Why the codec refused or closed the connection; empty otherwise.
  virtual std::string failure() const { return {}; }
  // Appends the data in `in` to `data` and any answer due to `reply`.
  virtual void decode(std::span<const uint8_t> in, std::deque<uint8_t>& data,
                      std::vector<uint8_t>& reply) = 0;
  // A byte from the UART at `now_us`; may be held to go out with the next.
  virtual void encode(uint8_t byte, uint64_t now_us, std::vector<uint8_t>& out) = 0;
  // When on_timer() has something to send (held bytes, a keep-alive).
  virtual uint64_t next_timer_us() const { return UINT64_MAX; }
  virtual void on_timer(uint64_t now_us, std::vector<uint8_t>& out) {
    (void)now_us;
    (void)out;
  }
  // The UART's speed and format, and DTR and RTS, with what to tell the far
  // end of them when the codec carries them.
  virtual void set_format(const pc::LineFormat& format, std::vector<uint8_t>& out) {
    (void)format;
    (void)out;
  }
  virtual void set_control_lines(bool dtr, bool rts, std::vector<uint8_t>& out) {
    (void)dtr;
    (void)rts;
    (void)out;
  }
  // The status lines when the far end reports them; nullopt: carrier is the
  // connection.
  virtual std::optional<pc::ModemLines> modem_lines() const { return std::nullopt; }
  // This end hangs up: what to tell the far end first (a WebSocket's Close,
  // an RFC 2217 port's settings put back).
  virtual void close(std::vector<uint8_t>& out) { (void)out; }
  // Whether the far end's answer to close() is still to come.
  virtual bool awaits_close() const { return false; }
  // The far end has sent more than the line can hold for now, so it is
  // there even though nothing is read from it.
  virtual void far_end_held_back() {}
};

// Every codec sends the UART's bytes a key at a time (see KeyGrouper).
std::unique_ptr<Codec> make_raw_codec();
// Telnet as a client: the server's ECHO and SUPPRESS-GO-AHEAD accepted, its
// other options refused (each answered once), its commands stripped, 0xFF
// doubled both ways; NVT text, so a CR goes as CR NUL and a received CR
// NUL is a CR.
std::unique_ptr<Codec> make_telnet_client_codec();

using TransportFactory = std::function<std::unique_ptr<Transport>()>;
using CodecFactory = std::function<std::unique_ptr<Codec>()>;

// What DTR does to the connection.
enum class DtrPolicy {
  ignored,   // a dialled link: the modem hangs up by dropping the link
  hangs_up,  // a direct line: DTR dropping hangs up
  carried,   // a direct line whose codec carries DTR to the far end
};

// What the far end sends is read as it comes, up to this much ahead of the
// UART (then TCP holds the far end back until the UART has taken a good
// part of it), so that a slow line never keeps a keep-alive from its answer.
constexpr size_t kReadAheadCapacity = size_t{1} << 20;
constexpr size_t kReadAheadLowWater = kReadAheadCapacity - (size_t{64} << 10);

// A link to `name` (the target as the user gave it, for the notices). Every
// call has kAnswerWaitUs to connect and finish its handshake. What the far
// end sent before the call ended is delivered before the carrier goes, and
// hanging up says goodbye as the codec's protocol does.
//
// A direct line (DtrPolicy::hangs_up or carried) connects at once and tells
// the user by a notice that it calls, and why a call failed or ended. It
// then stays down until the program asks again: the CONNEXION/FIN key (SEP
// 0x49) typed while the call is down.
std::unique_ptr<Link> make_stream_link(std::string name, TransportFactory transport,
                                       CodecFactory codec, DtrPolicy dtr);

// A network serial port: telnet with the COM port option (RFC 2217); speed,
// format, DTR and RTS go to the server, carrier and the other status lines
// come from its reports. Each change of an option is answered once. The
// port is left as it was found: its settings are asked for first, and
// close() puts back those the server told.
std::unique_ptr<Codec> make_rfc2217_codec();

}  // namespace host
