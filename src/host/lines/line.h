// What every line is: a HostLine behind a UART; a Link is what the built-in
// modem dials, and says how its connection is going and why it failed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/lines/host_line.h"
#include "host/lines/line_spec.h"

namespace host {

class Recorder;

// How long a call may take to answer: to connect, and then to finish the
// handshake its protocol begins with.
constexpr uint64_t kAnswerWaitUs = 30'000'000;

// How a connection is going. A link's carrier (modem_lines().dcd) is up
// exactly while `up`.
enum class LinkState { connecting, up, refused, timed_out, unreachable, closed };

class Link : public HostLine {
 public:
  virtual LinkState link_state() const = 0;
  // Why the connection failed or ended, in the user's words (text from the
  // far end already made safe to show); empty while all is well.
  virtual std::string failure() const { return {}; }
  // Once closed: what the service passed the user on to, for the modem to
  // dial as after ATDT (a name or a number); empty for a plain end.
  virtual std::string next_call() const { return {}; }
};

// The LineSpec of the service the user knows by `name` (case and spaces
// aside), if there is one.
using ServiceLookup = std::function<std::optional<LineSpec>(std::string_view name)>;

// The built-in demo service; `dialled` (behind the modem) lets a service
// chosen in its directory be dialled next.
using DemoMaker = std::function<std::unique_ptr<Link>(bool dialled)>;

struct LineOptions {
  // What the built-in modem dials by name or number.
  ServiceLookup find_service;
  // The "demo" line, which lists the services: the host gives it, as the
  // lines know no services of their own.
  DemoMaker make_demo;
  // Where what the service sends is recorded (--record), or null.
  std::shared_ptr<Recorder> recorder;
  // Certificates trusted for wss:// besides the system's (--ca).
  std::string ca_file;
};

}  // namespace host
