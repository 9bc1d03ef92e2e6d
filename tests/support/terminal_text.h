// What a terminal shows as plain text, judged by the C library's own UTF-8
// decoder rather than by KAP's: the reference that the sanitizer is held to.
#pragma once

#include <string>

namespace terminal_text {

// Well-formed UTF-8 throughout, with no C0, DEL or C1 character in it.
bool shows_as_it_is(const std::string& text);

}  // namespace terminal_text
