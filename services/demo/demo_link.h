// The built-in demo service as a link that is always up.
#pragma once

#include <memory>

#include "platform/host/lines/line.h"

namespace host {

std::unique_ptr<Link> make_demo_link();

}  // namespace host
