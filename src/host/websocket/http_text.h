// HTTP's header text, read alike by the WebSocket client's handshake and the
// web viewers' server: names compared in any case, values without the blanks
// around them.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace host {

inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace host
