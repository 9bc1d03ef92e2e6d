// KAP's menu: Ctrl-] and a letter give KAP's commands as the keys that give
// them; nothing of it reaches the program as typed.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/terminal/keys/kap_menu.h"
#include "host/terminal/keys/key_layout.h"
#include "host/terminal/keys/key_queue.h"

namespace host {
namespace {

// Ctrl keeps the low five bits of the character: ']' is 0x5D, and 0x5D & 0x1F is 0x1D.
const Keystroke kCtrlBracket{ascii_key(0x1D)};

Keystroke typed(char ch) { return {ascii_key(static_cast<uint8_t>(ch))}; }

// Opens a fresh menu with Ctrl-], gives it one key and returns what comes through, nullopt when
// the key is swallowed. Each use also checks that Ctrl-] itself goes nowhere and that a single
// key, whatever it is, closes the menu.
std::optional<Keystroke> after_menu(const Keystroke& key) {
  KapMenu menu;
  EXPECT_EQ(menu.filter(kCtrlBracket), std::nullopt);
  EXPECT_TRUE(menu.open());
  std::optional<Keystroke> passed = menu.filter(key);
  EXPECT_FALSE(menu.open());
  return passed;
}

TEST(KapMenu, EachLetterGivesItsCommandsKey) {
  const struct {
    char letter;
    pc::PcKey key;
  } cases[] = {
      {'x', alt_key('x')}, {'z', alt_key('z')}, {'c', alt_key('c')},
      {'h', alt_key('h')}, {'X', alt_key('x')}, {'s', extended_key(scan::kF12)},
  };
  for (const auto& c : cases) {
    const std::optional<Keystroke> passed = after_menu(typed(c.letter));
    // Stops the test here, because reading through an empty optional below would be undefined.
    ASSERT_TRUE(passed) << c.letter;
    EXPECT_EQ(passed->key, c.key) << c.letter;
    EXPECT_FALSE(passed->pasted);
  }
}

// The program's own commands, each acted on at once however much is queued.
TEST(KapMenu, TheAltKeysAreTheProgramsLocalCommands) {
  for (char letter : {'x', 'z', 'c', 'h'}) {
    EXPECT_TRUE(is_local_command(after_menu(typed(letter))->key)) << letter;
  }
}

TEST(KapMenu, AnyOtherKeyClosesItAndGoesNowhere) {
  // Alt-x and F12 are what the menu gives for x and s, yet pressed while it is open they are
  // dropped like the rest. A second Ctrl-] closes the menu and does not open it again.
  for (const Keystroke& key : {typed('a'), typed('\r'), kCtrlBracket, Keystroke{alt_key('x')},
                               Keystroke{extended_key(scan::kF12)}}) {
    EXPECT_EQ(after_menu(key), std::nullopt);
  }
}

TEST(KapMenu, KeysPassWhileItIsClosed) {
  KapMenu menu;
  // The last key is made from the same 0x1D as kCtrlBracket, but as an Alt key: it must pass and
  // open nothing.
  for (const Keystroke& key :
       {typed('x'), typed('\x03'), Keystroke{alt_key('x')}, Keystroke{alt_key(0x1D)}}) {
    EXPECT_EQ(menu.filter(key), key);
    EXPECT_FALSE(menu.open());
  }
}

// Pasted text commands nothing.
TEST(KapMenu, APastedCtrlBracketIsDroppedAndAPastedKeyPicksNothing) {
  KapMenu menu;
  EXPECT_EQ(menu.filter({kCtrlBracket.key, true}), std::nullopt);
  EXPECT_FALSE(menu.open());
  // Opened by a typed key this time, so that the next line shows a pasted x closing the menu
  // without quitting.
  EXPECT_EQ(menu.filter(kCtrlBracket), std::nullopt);
  EXPECT_EQ(menu.filter({typed('x').key, true}), std::nullopt);
  EXPECT_FALSE(menu.open());
}

TEST(KapMenu, ItsLineNamesEveryLetter) {
  EXPECT_EQ(
      KapMenu::line(),
      "KAP: x quit \u00B7 z help \u00B7 c clear the page \u00B7 h hang up \u00B7 s screenshot");
}

}  // namespace
}  // namespace host
