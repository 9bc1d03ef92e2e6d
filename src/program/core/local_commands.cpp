// The Alt-key commands that act on the terminal itself, and the help screen.
#include "program/core/local_commands.h"

#include "program/core/settings.h"
#include "program/keyboard/keyboard.h"
#include "program/platform.h"
#include "program/screen/screen.h"
#include "program/serial/serial.h"
#include "program/videotex/videotex.h"

namespace {

// How long DTR stays low, in milliseconds; the program waits throughout.
constexpr uint16_t kHangUpMs = 500;

void request_quit() { quit_requested = 1; }

struct LocalCommand {
  KeyCode key;  // kScanCodeBase + the Alt key's scan code
  void (*run)();
};

// Both local_command() and local_command_key() search this table, so one entry is enough to add a
// command. Alt-H has scan code 35, hence 1035.
constexpr LocalCommand kLocalCommands[] = {
    {1035, hang_up},        // Alt-H
    {1044, show_help},      // Alt-Z
    {1045, request_quit},   // Alt-X
    {1046, vd_clear_page},  // Alt-C
};

// Rows 0 to 23 are blanked; row 24 needs no blanking because the footer's 40 characters cover it.
constexpr uint8_t kHelpRows = kHelpFooterRow;  // the footer fills its own row
constexpr uint8_t kHelpAttr = 0x17;
constexpr uint8_t kHelpTitleAttr = 0x70;
constexpr char kBlankHelpRow[] = "                                        ";
static_assert(sizeof(kBlankHelpRow) - 1 == 40);

struct HelpRow {
  uint8_t row;
  uint8_t attr;
  const char* text;  // code page 437
};

// Exactly 40 characters, so the title's attribute reaches across the whole row.
constexpr char kHelpTitle[] = "KAP par l'\x82quipe KAP \xFE Touches Fonction ";
static_assert(sizeof(kHelpTitle) - 1 == 40);

// Hex escapes are split off from a following letter that would extend them.
constexpr HelpRow kHelpScreen[] = {
    {0, kHelpTitleAttr, kHelpTitle},
    {2, kHelpAttr, " F1         : GUIDE"},
    {3, kHelpAttr, " F2         : REPETITION"},
    {4, kHelpAttr, " F3         : mode page/rouleau"},
    {5, kHelpAttr, " F4         : Intensit\x82 Couleur"},
    {6, kHelpAttr, " F10        : CONNEXION/FIN"},
    {7, kHelpAttr, " ENVOI      : Enter"},
    {8, kHelpAttr,
     " RETOUR     : Fl\x8A"
     "che haute"},
    {9, kHelpAttr,
     " SUITE      : Fl\x8A"
     "che basse"},
    {10, kHelpAttr, " SOMMAIRE   : Home"},
    {11, kHelpAttr, " CORRECTION : BackSpace"},
    {12, kHelpAttr, " ANNULATION : Delete"},
    {13, kHelpAttr,
     " ALT_C      : Efface l'\x82"
     "cran"},
    {14, kHelpAttr, " ALT_H      : Raccroche le modem"},
    {15, kHelpAttr,
     " ALT_Z      : Cet \x82"
     "cran d'aide"},
    {16, kHelpAttr, " ALT_X      :  Retour sous DOS"},
    {18, kHelpAttr, " Lorsque pas de porteuse, BackSpace et"},
    {19, kHelpAttr, " Enter jouent leur vrai r\x93le."},
    {kHelpFooterRow, kHelpTitleAttr, kHelpFooter},
};

// Blanking comes first: it wipes the page underneath and gives the help colour to the space after
// short texts and to rows without an entry, such as 1 and 17.
void draw_help_screen() {
  for (uint8_t row = 0; row < kHelpRows; ++row) scr_put_string(0, row, kBlankHelpRow, kHelpAttr);
  for (const HelpRow& line : kHelpScreen) scr_put_string(0, line.row, line.text, line.attr);
}

// Returns null for a key without a command, which local_command() then ignores.
const LocalCommand* find_local_command(int16_t key) {
  for (const LocalCommand& command : kLocalCommands) {
    if (command.key == key) return &command;
  }
  return nullptr;
}

}  // namespace

void local_command(int16_t key) {
  if (const LocalCommand* command = find_local_command(key)) command->run();
}

uint8_t local_command_key(int16_t key) { return find_local_command(key) != nullptr; }

// Does nothing without a carrier, as there is no call to end. Otherwise DTR is dropped long enough
// for the modem to notice, then raised again so that the line can be used for another call.
void hang_up() {
  if (com_carrier(LineSettings.port) == 0) return;
  com_set_dtr(LineSettings.port, 0);
  platform_wait_ms(kHangUpMs);
  com_set_dtr(LineSettings.port, 1);
}

// The key that closes the help is thrown away, whatever it is.
void show_help() {
  // The page must be saved before the help overwrites it. main_poll() called this through
  // local_command(), so its pass does not go on until the key has been read and the page is back.
  scr_save();
  scr_cursor_visible(0);
  draw_help_screen();
  kbd_read_key();
  scr_restore();
  scr_cursor_visible(1);
}
