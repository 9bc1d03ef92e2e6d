// One pass of the main loop: carrier watch, connection mark, one key, one
// received byte.
#include "program/core/main_loop.h"

#include "program/core/local_commands.h"
#include "program/core/settings.h"
#include "program/keyboard/keyboard.h"
#include "program/minitel.h"
#include "program/platform.h"
#include "program/screen/screen.h"
#include "program/serial/serial.h"
#include "program/videotex/videotex.h"

constinit int16_t carrier_present = 0;
constinit int16_t carrier_loss_countdown = 0;

namespace {

// A carrier is believed lost after this many passes without it, each slowed
// by kLossPassMs, so that a short drop keeps the connection.
constexpr int16_t kLossPasses = 10;
constexpr uint16_t kLossPassMs = 100;
// Lets the modem finish its CONNECT reply before the service hears from us.
constexpr uint16_t kConnectSettleMs = 600;

constexpr uint8_t kMarkAttr = 0x70;
constexpr char kOnlineMark[] = "C";
constexpr char kOfflineMark[] = "F";

constexpr int16_t kFirstLocalKey = 256;
constexpr int16_t kFirstHighCharacter = 128;

void report_connection() {
  platform_wait_ms(kConnectSettleMs);
  com_put(LineSettings.port, minitel::kSep);
  com_put(LineSettings.port, minitel::kConnectionReport);
  carrier_present = 1;
}

// Returns whether the watch changed its state.
bool watch_carrier() {
  int16_t present_before = carrier_present;
  int16_t countdown_before = carrier_loss_countdown;
  if (com_carrier(LineSettings.port)) {
    carrier_loss_countdown = kLossPasses;
    if (carrier_present == 0) report_connection();
  } else if (carrier_loss_countdown > 0) {
    platform_wait_ms(kLossPassMs);
    --carrier_loss_countdown;
  } else {
    carrier_present = 0;
  }
  return carrier_present != present_before || carrier_loss_countdown != countdown_before;
}

// Only the letter is compared, so the cell is rewritten only after something
// else has replaced it.
void keep_connection_mark() {
  uint8_t col = static_cast<uint8_t>(PageWindow.right - 1);
  const char* mark = carrier_present ? kOnlineMark : kOfflineMark;
  if (scr_get_char(col, PageWindow.top) != static_cast<uint8_t>(mark[0])) {
    scr_put_string(col, PageWindow.top, mark, kMarkAttr);
  }
}

enum class KeyStep : uint8_t {
  no_key,     // nothing was typed
  passed_on,  // a plain character went to the line, or was dropped
  pass_over,  // translated or local: no received byte this pass
};

KeyStep handle_key() {
  if (dos_key_waiting() == 0) return KeyStep::no_key;
  int16_t key = kbd_read_key();
  if (kbd_translate(key)) return KeyStep::pass_over;
  if (key >= kFirstLocalKey) {
    local_command(key);
    return KeyStep::pass_over;
  }
  if (key < kFirstHighCharacter) com_put(LineSettings.port, static_cast<uint8_t>(key));
  return KeyStep::passed_on;
}

// Returns whether a byte was waiting.
bool take_received_byte() {
  if (com_rx_ready(LineSettings.port) == 0) return false;
  uint8_t b = com_get(LineSettings.port);
  if (main_decodes(b)) vd_feed(b);
  return true;
}

}  // namespace

void main_poll() {
  bool carrier_changed = watch_carrier();
  keep_connection_mark();
  KeyStep key = handle_key();
  if (key == KeyStep::pass_over) return;
  bool received = take_received_byte();
  if (key == KeyStep::no_key && !received && !carrier_changed) platform_idle();
}
