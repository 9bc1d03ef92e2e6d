// Text for the modem's own lines, which the DTE reads as plain ASCII: what a
// far end wrote in UTF-8 as near as ASCII gets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// `utf8` in printable ASCII, at most `max_chars` characters (npos: all): a letter loses
// its accent ("fermé à clé" becomes "ferme a cle"), a ligature or a
// typographic sign is spelt out, and anything else, control characters and
// bytes that are not UTF-8 included, becomes '?'.
std::string to_printable_ascii(std::string_view utf8, size_t max_chars);

}  // namespace host
