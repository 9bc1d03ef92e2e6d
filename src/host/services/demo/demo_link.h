// The built-in demo service as a link that is up until the user leaves it.
#pragma once

#include <memory>

#include "host/directory/service_directory.h"
#include "host/lines/line.h"

namespace host {

// Its directory lists `services`; `dialled` (behind the modem) lets a
// service chosen there be dialled next.
std::unique_ptr<Link> make_demo_link(const ServiceDirectory& services, bool dialled);

}  // namespace host
