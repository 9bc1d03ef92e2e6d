// The keyboard controller: port 60h holds the last scan code, port 61h is
// the system control port whose bit 7 pulse acknowledges a key, and IRQ 1
// is raised while a code waits to be read. Codes queued by the keyboard
// come one at a time, each with the character the BIOS gives for it.
#pragma once

#include <cstdint>
#include <deque>

#include "machine/devices/pic.h"

namespace pc {

class KeyboardController {
 public:
  static constexpr uint16_t data_port = 0x60;
  static constexpr uint16_t control_port = 0x61;
  static constexpr uint8_t irq = 1;

  explicit KeyboardController(Pic& pic) : pic_(pic) {}

  // One code from the keyboard; `key_word` (scan << 8 | character) is what
  // the BIOS stores for it, 0 when the code is not a key press to store.
  void queue(uint8_t code, uint16_t key_word);

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  // Presents the next queued code once the last one has been read.
  bool advance() { return has_work() && present_next(); }
  bool has_work() const { return !output_full_ && !codes_.empty(); }
  // No code waits, in port 60h or queued.
  bool idle() const { return !output_full_ && codes_.empty(); }

  // The BIOS word that came with the code in port 60h.
  uint16_t key_word() const { return key_word_; }
  uint8_t control() const { return control_; }

 private:
  bool present_next();
  void update();  // sets the IRQ 1 input

  struct Code {
    uint8_t code;
    uint16_t key_word;
  };
  Pic& pic_;
  std::deque<Code> codes_;
  uint8_t data_ = 0;
  uint16_t key_word_ = 0;
  bool output_full_ = false;
  uint8_t control_ = 0;
};

}  // namespace pc
