// The lines' end as the program ends: every call hung up as its protocol
// wants, never waiting long for the far ends.
#pragma once

#include <span>

#include "host/lines/host_line.h"

namespace host {

// Hangs every line up and serves them until each has settled, or at most
// kHangUpWaitUs: the far ends hear goodbye before the connections go.
void hang_up_lines(std::span<HostLine* const> lines);

}  // namespace host
