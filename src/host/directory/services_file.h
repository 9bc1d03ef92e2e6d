// The services file: one service a line,
//
//   NAME TARGET [OPTION ...] [# what it is]
//
// with whole-line "#" comments and blank lines. A "#" that begins a word ends
// the service's line form and starts its description, which the demo's
// directory shows; a "#" inside a word (a URL) is part of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ServiceLine {
  std::string name;
  std::string form;         // TARGET [OPTION ...] as written, for parse_line_spec
  std::string description;  // may be empty
  std::string origin;       // FILE:LINE
};

// One service line without its place: nullopt with what is wrong in `error`
// for a bad name, a missing target or a control character.
std::optional<ServiceLine> parse_service_line(std::string_view line, std::string& error);

// Splits the text of the services file called `file` into its service lines.
// A bad name, a missing target or a name given twice in the file is refused:
// false, with "FILE:LINE: what is wrong" in `error`.
bool parse_services_text(std::string_view text, const std::string& file,
                         std::vector<ServiceLine>& lines, std::string& error);

// A name as dialled and looked up: case and spaces aside.
std::string service_key(std::string_view name);

}  // namespace host
