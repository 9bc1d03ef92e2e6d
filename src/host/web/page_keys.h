// The keys a control page sends, as the PC keys the user's terminal would
// give for them. One text message a key, or a run of characters:
//   "t" TEXT   characters typed          "p" TEXT   characters pasted
//   "k" NAME   a key by its browser name (Enter, ArrowUp, F1, Backspace ...)
//   "a" C      the key of letter or digit C held with Alt
//   "c" C      the key of letter C held with Ctrl
// A message of any other form, a name not known, a character with no PC
// key, give no key.
#pragma once

#include <string_view>
#include <vector>

#include "host/terminal/keys/key_decoder.h"

namespace host {

// `message` is valid UTF-8 (a WebSocket text message).
void keys_from_page(std::string_view message, std::vector<Keystroke>& keys);

}  // namespace host
