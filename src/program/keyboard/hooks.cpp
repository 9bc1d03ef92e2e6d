// The INT 9 hook that sends Ctrl-C and Ctrl-P to the line instead of the
// BIOS, and the INT 1Bh hook that makes Ctrl-Break do nothing.
#include "program/keyboard/keyboard.h"
#include "program/serial/line_settings.h"
#include "program/serial/serial.h"

constinit InterruptHandler kbd_old_vector = nullptr;
constinit InterruptHandler break_old_vector = nullptr;

namespace {

constexpr uint8_t kKeyboardVector = 0x09;
constexpr uint8_t kCtrlBreakVector = 0x1B;

constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint16_t kKeyboardControlPort = 0x61;
constexpr uint8_t kKeyboardAcknowledge = 0x80;
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kPicEndOfInterrupt = 0x20;
constexpr uint8_t kShiftFlagsCtrl = 0x04;

// Press codes caught while Ctrl is held; their release codes pass on.
struct CaughtKey {
  uint8_t scan;
  uint8_t sent;
};

constexpr CaughtKey kCaughtKeys[] = {
    {0x2E, 0x03},  // Ctrl-C
    {0x19, 0x10},  // Ctrl-P
};

const CaughtKey* caught_key(uint8_t scan) {
  for (const CaughtKey& key : kCaughtKeys) {
    if (key.scan == scan) return &key;
  }
  return nullptr;
}

void acknowledge_keyboard() {
  const uint8_t control = port_in8(kKeyboardControlPort);
  port_out8(kKeyboardControlPort, control | kKeyboardAcknowledge);
  port_out8(kKeyboardControlPort, control);
}

}  // namespace

void kbd_hook(int16_t install) {
  // The handler's chain target is in place before the vector points at it.
  if (install != 0) kbd_old_vector = dos_get_vector(kKeyboardVector);
  cpu_disable_interrupts();
  dos_set_vector(kKeyboardVector, install != 0 ? kbd_hook_handler : kbd_old_vector);
  cpu_enable_interrupts();
}

void break_hook(int16_t remove) {
  if (remove != 0) {
    dos_set_vector(kCtrlBreakVector, break_old_vector);
    return;
  }
  break_old_vector = dos_get_vector(kCtrlBreakVector);
  dos_set_vector(kCtrlBreakVector, break_hook_handler);
}

void kbd_hook_handler() {
  const CaughtKey* key = caught_key(port_in8(kKeyboardDataPort));
  if (key == nullptr || (bios_shift_flags() & kShiftFlagsCtrl) == 0) {
    cpu_call_interrupt_handler(kbd_old_vector);
    return;
  }
  // The BIOS never sees this press: the key and the interrupt are ended here,
  // and com_put runs with interrupts enabled again.
  acknowledge_keyboard();
  cpu_disable_interrupts();
  port_out8(kPicCommandPort, kPicEndOfInterrupt);
  cpu_enable_interrupts();
  com_put(LineSettings.port, key->sent);
}

void break_hook_handler() {}
