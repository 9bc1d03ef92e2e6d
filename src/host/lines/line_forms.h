// The forms a line can take, in one table that --comN=, the modem's ATD,
// the help text and the error messages all read.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/lines/line.h"
#include "host/lines/line_spec.h"

namespace host {

struct LineForm {
  // What a target of this form begins with, or the whole target when
  // `exact`; empty for the forms `claims` recognises.
  std::string_view prefix;
  bool exact;
  bool (*claims)(std::string_view target);
  // Why a target of this form is malformed; empty when it is well formed.
  std::string (*parse)(std::string_view target);
  // The line behind a COM port (nullptr: not a --comN line).
  std::unique_ptr<HostLine> (*make_line)(const LineSpec& line_spec, const LineOptions& options,
                                         std::string& error);
  // What the built-in modem reaches when it dials it (nullptr: not dialled).
  std::unique_ptr<Link> (*make_link)(const LineSpec& line_spec, const LineOptions& options);
  // Takes the WebSocket options (protocol=, frames=, ping=).
  bool websocket;
  std::string_view usage;
  std::string_view help;
};

std::span<const LineForm> line_forms();

// The form that takes `target`, or nullptr.
const LineForm* find_line_form(std::string_view target);

// The forms for --help, one a line, each indented by `indent` spaces; a star
// marks those the modem dials.
std::string line_forms_help(size_t indent);

// Builds the line "TARGET [OPTION ...]" describes for a COM port. Returns
// nullptr and sets `error` to a message for the user when it cannot be had.
std::unique_ptr<HostLine> make_line(std::string_view text, const LineOptions& options,
                                    std::string& error);

// Starts a connection to what the modem was asked to dial, without blocking.
// Returns nullptr and sets `error` when the target is no form the modem dials.
std::unique_ptr<Link> dial(const LineSpec& line_spec, const LineOptions& options,
                           std::string& error);

}  // namespace host
