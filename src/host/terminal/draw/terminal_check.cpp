/*
 * Looks up the entry for TERM, tests it for a cursor address string and frees it again.
 */
#include "host/terminal/draw/terminal_check.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace host {

bool can_address_cursor(std::string& error) {
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "";
  const std::string wanted = "KAP needs a full-screen terminal (such as TERM=xterm-256color)";
  int status = 0;
  // With a status pointer given, setupterm returns an error instead of ending the program.
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    error = "the terminal type TERM=" + name + " is unknown here: " + wanted;
    return false;
  }
  // tigetstr gives null for an absent string and -1 for a name that is no string capability.
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  if (!addressable) error = "the terminal (TERM=" + name + ") cannot move its cursor: " + wanted;
  return addressable;
}

}  // namespace host
