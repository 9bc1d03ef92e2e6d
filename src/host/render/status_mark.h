// The connection mark ("C" or "F" near the end of row 0) is the terminal's
// own status, not part of the page: what a render, --view or a screenshot
// shows in its cell is what the page holds there, the service's character,
// or the blank of a fresh screen, unless the mark is asked for.
//
// Each pass of the program's main loop reads the mark's cell and writes the
// mark there when the letter is not already there, and goes straight on to
// the DOS key-waiting check; a pass that writes the screen from a key (the
// help screen, F4) has the key read first, and the help screen puts back
// what it covered. So the writes between the cell's last read and the key
// check are the mark's, and what the cell held at that read is the page's;
// the other writes of the character are the page's, except in a pass that
// read a second key for the help screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

namespace host {

class StatusMark : public pc::CellWatch {
 public:
  // Watches `machine` from now on, which must be before the program starts.
  explicit StatusMark(pc::Machine& machine);
  ~StatusMark();
  StatusMark(const StatusMark&) = delete;
  StatusMark& operator=(const StatusMark&) = delete;

  // `shown` (the machine's video()) with the mark's cell as the page has
  // it. The cells are a copy, valid until the next call, when they differ.
  pc::VideoView page_view(const pc::VideoView& shown) const;

  void on(Event event) override;

 private:
  struct Cell {
    uint8_t ch = 0;
    uint8_t attr = 0;
    bool operator==(const Cell&) const = default;
  };
  Cell cell() const;

  pc::Machine& machine_;
  const uint8_t* shown_;  // the machine's cells; they move only with the mode
  // Since the last key check.
  bool read_ = false;  // the cell's character was read
  Cell at_read_;       // what the cell held at the last read
  bool written_since_read_ = false;
  bool page_wrote_ = false;  // the page wrote the character before the last read
  unsigned keys_read_ = 0;
  // Across passes.
  bool covered_ = false;  // the cell shows the mark, which took the place of `page_`
  Cell page_;
  Cell mark_;
  static constexpr size_t kScreenBytes = 25 * 80 * 2;  // the largest text screen
  mutable std::array<uint8_t, kScreenBytes> page_cells_{};
};

}  // namespace host
