/*
 * Starts the browser server and announces it: the two URL lines go to standard error and, word for
 * word, into the help, with a warning in between when the server is not on loopback.
 */
#include "host/web/web_start.h"

#include <unistd.h>

#include <cstdio>

#include "host/terminal/notice.h"

namespace host {

std::unique_ptr<WebServer> start_web_viewers(const ListenAddress& where) {
  std::string error;
  std::unique_ptr<WebServer> server = WebServer::start(where, error);
  if (!server) {
    print_message("--web: " + error);
    return nullptr;
  }
  const std::string control = "web control: " + server->control_url();
  const std::string watch = "web watch: " + server->watch_url();
  std::fprintf(stderr, "%s\n%s\n", control.c_str(), watch.c_str());
  if (server->reachable_from_afar()) {
    print_message(
        "warning: the web viewers can be reached from other machines: anyone who has one of "
        "these URLs can use it");
  }
  std::fflush(stderr);
  add_help_line(control);
  add_help_line(watch);
  return server;
}

// One redirected stream is enough: piped input with output still on a terminal gives true.
bool web_viewers_alone() { return isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0; }

}  // namespace host
