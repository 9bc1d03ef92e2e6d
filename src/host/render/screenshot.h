// F12 while the terminal runs: the screen as it is saved as PNG and as text
// in the current folder under a time-stamped name, said briefly below the
// page. The page itself is not touched and the program never sees the key.
#pragma once

#include <string>

#include "machine/machine.h"

namespace host {

// For the host-key handler of the terminal: true when it took the key (F12)
// and saved `screen`.
bool screenshot_key(const pc::PcKey& key, const pc::VideoView& screen);

// Saves the screen as STEM.png and STEM.txt in `folder`, STEM being
// kap-YYYYMMDD-HHMMSS (with -2, -3... when taken); returns the notice for
// the user.
std::string save_screenshot(const pc::VideoView& view, const std::string& folder);

}  // namespace host
