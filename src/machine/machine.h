// The emulated PC under the program: processor interrupt flag and vectors,
// 8259, four 8250 UARTs, keyboard controller with the BIOS keyboard, video
// adapter with INT 10h, speaker, DOS services. platform.h's functions talk to
// the one installed machine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "machine/devices/video.h"
#include "machine/host_services.h"
#include "machine/line.h"

namespace pc {

// One key as the PC keyboard produces it: the key's scan code, the character
// the BIOS gives for it (0 for function keys, cursor keys and Alt keys) and
// the modifiers held. press_key turns it into make and break codes.
struct PcKey {
  uint8_t scan = 0;
  uint8_t ascii = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool operator==(const PcKey&) const = default;
};

struct PortAccess {
  enum Kind : uint8_t { in8, out8, in16, out16 } kind;
  uint16_t port;
  uint16_t value;
  bool operator==(const PortAccess&) const = default;
};

struct MachineDevices;  // the device models, private to machine/

// Told, as the program does it, what it does to one cell of text memory and
// when its main loop reaches the keyboard services: for a host that must
// tell which of the cell's writes were whose.
class CellWatch {
 public:
  enum class Event : uint8_t {
    character_read,     // the cell's character byte was read
    character_written,  // ... written
    attribute_written,  // its attribute byte was written
    key_checked,        // the DOS key-waiting check (INT 21h AH=0Bh) was made
    key_read,           // the BIOS key wait (INT 16h AH=00h) returned a key
    mode_set,           // a video mode was set, which blanks text memory
  };
  virtual void on(Event event) = 0;

 protected:
  ~CellWatch() = default;
};

class Machine {
 public:
  Machine(HostServices& host, Adapter adapter);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that platform.h's functions act on: the last one built
  // (once it is gone, the one that was current before it).
  // Inline: every port access and BIOS call of the program starts here.
  static Machine& current() {
    if (!current_) no_machine();
    return *current_;
  }

  HostServices& host() { return host_; }

  // Plugs a line into COM1..COM4 (nullptr unplugs it); the machine does not
  // own it.
  void attach_line(uint8_t com, Line* line);

  // Brings every device up to the host's time and delivers the interrupts that
  // are due while the interrupt flag is set. Called at every service point.
  void advance();
  // The lines may have received bytes or changed their modem lines: the next
  // advance() looks at them even if no time has passed.
  void lines_may_have_changed();
  // Earliest time at which a device has something to do, or UINT64_MAX;
  // bytes a line holds for its UART are not counted (see next_receive_us).
  uint64_t next_event_us() const;
  // Earliest time at which a UART whose line is streaming takes its next
  // byte, or UINT64_MAX. A host that wakes later brings in, at one advance(),
  // every byte due by then at the line's rate.
  uint64_t next_receive_us() const;
  // Earliest time at which the UART of COM1..COM4 takes a byte from its line
  // (it may have one waiting), or UINT64_MAX while it cannot take one.
  uint64_t receive_ready_us(uint8_t com) const;

  // Keys from the user.
  void press_key(const PcKey& key);
  // Whether the program has read every key pressed: none waits in the
  // keyboard controller or in the BIOS key buffer.
  bool keys_read() const;
  // Ctrl-Break: the BIOS calls INT 1Bh and stores a key of character 0, scan 0.
  void press_ctrl_break();

  VideoView video() const;
  uint16_t speaker_hertz() const;  // 0 when silent

  // Records every port access until cleared (nullptr).
  void set_port_trace(std::function<void(const PortAccess&)> trace);
  // Tells `watch` about the cell whose character byte is at `offset` in
  // either text segment, until cleared (nullptr).
  void watch_cell(uint16_t offset, CellWatch* watch);

  // Called at every DOS key-waiting check (INT 21h AH=0Bh), before it looks.
  // The program's main loop makes one such check a pass, before it takes a
  // received byte, so the observer sees the program between two passes.
  // nullptr removes it.
  void set_key_check_observer(std::function<void()> observer);

  // From now on mem_alloc hands out at most `blocks` more blocks (each one
  // freed gives one back) and then reports memory exhausted; negative lifts
  // the limit, and so does the end of the machine.
  void limit_memory_blocks(int32_t blocks);

  MachineDevices& devices() { return *devices_; }

 private:
  [[noreturn]] static void no_machine();

  static inline Machine* current_ = nullptr;
  HostServices& host_;
  std::unique_ptr<MachineDevices> devices_;
  Machine* previous_;
};

}  // namespace pc
