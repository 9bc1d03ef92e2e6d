// Keys by name, as a script writes them: the Minitel's function keys (ENVOI,
// SUITE...) on the PC keys the program translates into them, and the PC keys
// the terminal knows (F1 to F12, Up, Home, Ctrl-A...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace host {

// The key called `name`, in any case.
std::optional<pc::PcKey> named_key(std::string_view name);

// The name of `key` for named_key(): its Minitel name where the program
// translates it into a function key, else its PC name; empty when it has
// neither (a character, an Alt key).
std::string key_name(const pc::PcKey& key);

// The Minitel function key whose code follows SEP, or empty.
std::string_view minitel_key_name(uint8_t code);

// Whether `name` is one of the Minitel's function keys (ENVOI, SUITE...).
bool is_minitel_key_name(std::string_view name);

// The names for a message: the Minitel's, then the PC's.
std::string key_names_list();

}  // namespace host
