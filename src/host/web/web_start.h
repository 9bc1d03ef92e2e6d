// Starting the web viewers for a live session: the server listening, its two
// URLs on standard error and in the help, and whether the session runs
// without a terminal.
#pragma once

#include <memory>

#include "host/web/web_server.h"

namespace host {

// Starts the server; nullptr once standard error has said why it could not.
std::unique_ptr<WebServer> start_web_viewers(const ListenAddress& where);

// With the web viewers, standard input and output that are not a terminal
// leave the browsers as the only screen.
bool web_viewers_alone();

}  // namespace host
