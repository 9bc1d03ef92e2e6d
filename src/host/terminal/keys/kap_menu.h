// KAP's own menu, for terminals whose Alt key sends nothing KAP can read:
// Ctrl-] (telnet's escape key) opens it, and the next key picks one of KAP's
// commands (quit, help, clear the page, hang up, screenshot) or closes it.
// A key in, what goes on out: the commands come out as the keys that give
// them (Alt-X and the like, F12), so they take the same path as those keys.
// Ctrl-] itself never reaches the line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/keys/key_decoder.h"

namespace host {

class KapMenu {
 public:
  // What the message row shows while the menu is open.
  static std::string line();
  // What the help screen says of it.
  static std::string_view help_line();

  bool open() const { return open_; }
  // The key to pass on in place of `typed`: itself, the key of the command
  // it picks in the menu, or nothing when the menu takes it. Pasted text
  // commands nothing: a pasted Ctrl-] is dropped, and a pasted key closes
  // the menu.
  std::optional<Keystroke> filter(const Keystroke& typed);

 private:
  bool open_ = false;
};

}  // namespace host
