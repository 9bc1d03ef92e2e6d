/*
 * Feeds queued scan codes to port 60h one at a time: loading one raises IRQ 1, and a read or an
 * acknowledge lowers it so that the next can come.
 */
#include "machine/devices/keyboard_controller.h"

namespace pc {

namespace {
constexpr uint8_t acknowledge_bit = 0x80;
}

void KeyboardController::queue(uint8_t code, uint16_t key_word) {
  codes_.push_back({code, key_word});
}

uint8_t KeyboardController::read(uint16_t port) {
  if (port == control_port) return control_;
  output_full_ = false;  // the value stays readable, the request drops
  update();
  return data_;
}

void KeyboardController::write(uint16_t port, uint8_t value) {
  if (port != control_port) return;
  // Only a rise of bit 7 acknowledges: writing 0x80 twice counts once.
  if ((value & acknowledge_bit) && !(control_ & acknowledge_bit)) output_full_ = false;
  control_ = value;
  update();
}

bool KeyboardController::present_next() {
  // Needs a queued code, which advance() has checked through has_work().
  data_ = codes_.front().code;
  key_word_ = codes_.front().key_word;
  codes_.pop_front();
  output_full_ = true;
  update();
  return true;
}

void KeyboardController::update() { pic_.set_input(irq, output_full_); }

}  // namespace pc
