// Whether the user's terminal can show a page at all.
#pragma once

#include <string>

namespace host {

// A page needs a terminal that can put its cursor anywhere. False, with a
// message for the user in `error`, for one that cannot (TERM=dumb) or whose
// type is unknown; nothing is written to the terminal.
bool can_address_cursor(std::string& error);

}  // namespace host
