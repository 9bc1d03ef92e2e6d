// The program's entry: start-up, the main loop and shut-down, in the orders
// that keep the keyboard hooks in place for as long as the port is open.
#include "program/core/kap.h"

#include "program/core/main_loop.h"
#include "program/core/settings.h"
#include "program/keyboard/keyboard.h"
#include "program/platform.h"
#include "program/screen/palette.h"
#include "program/screen/screen.h"
#include "program/serial/serial.h"
#include "program/videotex/videotex.h"

namespace {

constexpr uint8_t kMonoMode = 7;
constexpr uint8_t kColour40Mode = 1;
constexpr uint8_t kMonoLastColumn = 79;

constexpr int16_t kSevenBitFormat = 7;
constexpr uint8_t kEvenParity = 2;
constexpr uint8_t kNoParity = 0;
constexpr uint8_t kStopBits = 1;
constexpr uint16_t kTransmitRingSize = 128;
constexpr uint16_t kReceiveRingSize = 2048;

constexpr uint8_t kBannerAttr = 0x04;
constexpr uint8_t kStatusAttr = 0x07;
constexpr uint8_t kBannerRow = 1;
constexpr uint8_t kStatusRow = 2;
constexpr uint8_t kCursorRow = 4;
constexpr uint16_t kStatusSize = 80;

// Code page 437 bytes. The character after each escape is not a hex digit, so it cannot be taken
// into the escape.
constexpr char kBanner[] = "KAP \xFE Les d\x82veloppeurs de KAP";
static_assert(sizeof(kBanner) - 1 <= 40, "the banner fits the 40-column page");
constexpr char kStatusFormat[] = "Com %d %u Bauds %s \xFE Aide:ALT-Z";

// A monochrome start mode is kept, and the cursor's limit is set to its last column; every other
// start mode is replaced by the 40-column colour one.
void set_run_mode() {
  if (ScreenInfo.start_mode == kMonoMode) {
    scr_set_mode(kMonoMode);
    TextCursor.max_col = kMonoLastColumn;
  } else {
    scr_set_mode(kColour40Mode);
  }
}

// Seven data bits go with even parity, any other format with none, so the setting alone chooses
// between 7E1 and 8N1.
void open_line() {
  uint8_t parity = LineSettings.format == kSevenBitFormat ? kEvenParity : kNoParity;
  com_open(LineSettings.port, LineSettings.speed, parity, static_cast<uint8_t>(LineSettings.format),
           kStopBits, kTransmitRingSize, kReceiveRingSize);
}

void show_banner_and_status() {
  char status[kStatusSize];
  // Makes the same test as open_line(); change both together, or the status will not match the
  // port.
  const char* format_text = LineSettings.format == kSevenBitFormat ? "E 7 1" : "N 8 1";
  rtl_format(status, kStatusSize, kStatusFormat, static_cast<int16_t>(LineSettings.port),
             LineSettings.speed, format_text);
  uint8_t top = PageWindow.top;
  scr_put_string(PageWindow.left, static_cast<uint8_t>(top + kBannerRow), kBanner, kBannerAttr);
  scr_put_string(PageWindow.left, static_cast<uint8_t>(top + kStatusRow), status, kStatusAttr);
  scr_set_cursor(PageWindow.left, static_cast<uint8_t>(top + kCursorRow));
}

}  // namespace

// The command line is parsed before open_line() and the status text read LineSettings. The mode is
// set before the banner is drawn, so that the text lands on the final page.
void start_up(int16_t argc, const char* const* argv) {
  parse_command_line(argc, argv);
  kbd_hook(1);
  break_hook(0);
  scr_detect_mode();
  set_run_mode();
  pal_fix_yellow();
  open_line();
  show_banner_and_status();
}

// The port closes while the keyboard hook is still in. The palette follows the mode change here,
// as it does in start_up().
void shut_down() {
  com_close(LineSettings.port);
  scr_set_mode(ScreenInfo.start_mode);
  kbd_hook(0);
  break_hook(1);
  pal_restore();
}

void kap_main(int16_t argc, const char* const* argv) {
  start_up(argc, argv);
  while (quit_requested == 0) main_poll();
  shut_down();
  // kap_main() is declared [[noreturn]], so this call must not come back.
  platform_exit(0);
}
