/*
 * Passes typed keys through until the menu key opens the menu, then uses up the next key whatever
 * it is, with open_ as the only state between calls. One table feeds both the menu's text and the
 * choice of command, so an entry added there changes both.
 */
#include "host/terminal/keys/kap_menu.h"

#include <cctype>

#include "host/terminal/keys/key_layout.h"

namespace host {
namespace {

constexpr uint8_t kMenuKey = 0x1D;  // Ctrl-]

// Each command's letter, and the key that gives it: the program's own
// Alt-letter command, or else the host's screenshot key.
struct MenuItem {
  char letter;
  std::string_view what;
  bool alt_letter;
};
constexpr MenuItem kMenuItems[] = {
    {'x', "quit", true},    {'z', "help", true},        {'c', "clear the page", true},
    {'h', "hang up", true}, {'s', "screenshot", false},
};

pc::PcKey command_key(const MenuItem& item) {
  return item.alt_letter ? alt_key(static_cast<uint8_t>(item.letter)) : extended_key(scan::kF12);
}

}  // namespace

std::string KapMenu::line() {
  std::string text = "KAP:";
  for (const MenuItem& item : kMenuItems) {
    if (&item != kMenuItems) text += " \u00B7";
    text += ' ';
    text += item.letter;
    text += ' ';
    text += item.what;
  }
  return text;
}

std::string_view KapMenu::help_line() { return "Ctrl-]: KAP's menu"; }

std::optional<Keystroke> KapMenu::filter(const Keystroke& typed) {
  if (!open_) {
    if (typed.key.ascii != kMenuKey || typed.key.alt) return typed;
    open_ = !typed.pasted;
    return std::nullopt;
  }
  // Closed before the key is looked at, so a letter of no item, or a second Ctrl-], also ends the
  // menu and is swallowed.
  open_ = false;
  if (typed.pasted) return std::nullopt;
  const int letter = std::tolower(typed.key.ascii);
  for (const MenuItem& item : kMenuItems) {
    // Marked as typed, not pasted: KeyQueue::add() skips a local command that carries the pasted
    // mark.
    if (item.letter == letter) return Keystroke{command_key(item), false};
  }
  return std::nullopt;
}

}  // namespace host
