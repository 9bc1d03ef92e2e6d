// The built-in modem behind an emulated UART: a HostLine around host::Modem
// that gives it the time and waits for its link's descriptors and timers.
#pragma once

#include <functional>
#include <memory>

#include "host/lines/modem/modem.h"

namespace host {

using Clock = std::function<uint64_t()>;

// The modem dialling what `dialer` reaches, the names `find_service` knows,
// at the time `clock` tells.
std::unique_ptr<HostLine> make_modem_line(Modem::Dialer dialer, ServiceLookup find_service,
                                          Clock clock);

}  // namespace host
