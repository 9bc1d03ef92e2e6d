/*
 * Ties the devices into one PC: routes port accesses to the chip concerned, installs the BIOS
 * interrupt handlers and moves the devices on by the host's clock. advance() steps the UARTs and
 * the keyboard, then lets the processor take pending interrupts, whose handlers reach the devices
 * through in8() and out8() and so make room for the next byte. Key presses are only queued for it.
 */
#include "machine/machine.h"

#include <cstdio>
#include <cstdlib>

#include "machine/devices.h"

namespace pc {

namespace {

constexpr std::array<uint16_t, 4> com_bases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t keyboard_vector = 0x09;
constexpr uint8_t ctrl_break_vector = 0x1B;

constexpr uint8_t left_shift_make = 0x2A;
constexpr uint8_t ctrl_make = 0x1D;
constexpr uint8_t alt_make = 0x38;
constexpr uint8_t scroll_lock_make = 0x46;
constexpr uint8_t break_bit = 0x80;

void ignore_interrupt() {}

// What the BIOS leaves on a hardware interrupt nobody has claimed: it ends it.
void unclaimed_irq() { Machine::current().devices().out8(Pic::command_port, 0x20); }

// The BIOS's own INT 9 handler, the one a hook chains to: it reads the scan
// code, keeps the shift flags and the key buffer, acknowledges the key and
// the interrupt, and calls INT 1Bh for Ctrl-Break.
void bios_keyboard_interrupt() {
  MachineDevices& d = Machine::current().devices();
  const uint8_t code = d.in8(KeyboardController::data_port);
  const bool ctrl_break = d.bios_keyboard.take_code(code, d.keyboard.key_word());
  const uint8_t control = d.in8(KeyboardController::control_port);
  d.out8(KeyboardController::control_port, control | 0x80);
  d.out8(KeyboardController::control_port, control);
  // Ended before INT 1Bh runs: while IRQ 1 is in service, the Pic delivers neither it nor lower
  // priorities such as the COM ports' IRQ 3 and 4.
  d.out8(Pic::command_port, 0x20);
  if (ctrl_break) {
    d.cpu.run_as_interrupt(d.cpu.vector(ctrl_break_vector));
    d.bios_keyboard.store(0x0000);
  }
}

void bios_ctrl_break_interrupt() {}

}  // namespace

MachineDevices::MachineDevices(HostServices& host_services, Adapter adapter)
    : host(host_services), video(adapter) {
  // Later entries overwrite earlier ones, so the general default comes first and vectors 09h and
  // 1Bh last. A hardware vector left on ignore_interrupt would send no end-of-interrupt command,
  // and its level would stay in service.
  for (unsigned n = 0; n < 256; ++n) cpu.set_vector(static_cast<uint8_t>(n), ignore_interrupt);
  for (unsigned irq = 0; irq < 8; ++irq) {
    cpu.set_vector(static_cast<uint8_t>(Pic::first_vector + irq), unclaimed_irq);
  }
  cpu.set_vector(keyboard_vector, bios_keyboard_interrupt);
  cpu.set_vector(ctrl_break_vector, bios_ctrl_break_interrupt);
}

// Clearing the low three bits gives the base: 3FDh becomes 3F8h, so COM1, register 5. Callers test
// for 0 before using com - 1 as an index.
uint8_t MachineDevices::com_of(uint16_t port) {
  // Each port's eight registers are aligned on eight.
  static_assert(com_bases[0] % 8 == 0 && com_bases[1] % 8 == 0 && com_bases[2] % 8 == 0 &&
                com_bases[3] % 8 == 0);
  switch (port & ~7u) {
    case com_bases[0]:
      return 1;
    case com_bases[1]:
      return 2;
    case com_bases[2]:
      return 3;
    case com_bases[3]:
      return 4;
    default:
      return 0;
  }
}

uint8_t MachineDevices::in8(uint16_t port) {
  if (port == Pic::command_port || port == Pic::mask_port) return pic.read(port);
  if (port == KeyboardController::data_port || port == KeyboardController::control_port) {
    return keyboard.read(port);
  }
  if (const uint8_t com = com_of(port)) {
    return uarts[com - 1].read(static_cast<uint8_t>(port - com_bases[com - 1]));
  }
  return 0xFF;  // nothing answers: the bus floats high
}

void MachineDevices::out8(uint16_t port, uint8_t value) {
  if (port == Pic::command_port || port == Pic::mask_port) {
    pic.write(port, value);
  } else if (port == KeyboardController::data_port || port == KeyboardController::control_port) {
    keyboard.write(port, value);
  } else if (const uint8_t com = com_of(port)) {
    uarts[com - 1].write(static_cast<uint8_t>(port - com_bases[com - 1]), value);
  }
}

Machine::Machine(HostServices& host, Adapter adapter)
    : host_(host), devices_(std::make_unique<MachineDevices>(host, adapter)), previous_(current_) {
  current_ = this;
}

// Machines must end in reverse order of creation, since each puts back only the previous_ it
// saved.
Machine::~Machine() {
  if (current_ == this) current_ = previous_;
  memory_blocks_left = -1;
}

void Machine::no_machine() {
  std::fputs("kap: no emulated PC is running\n", stderr);
  std::abort();
}

void Machine::attach_line(uint8_t com, Line* line) {
  if (com >= 1 && com <= 4) devices_->uarts[com - 1].attach(line);
}

namespace {

class AdvanceGuard {
 public:
  explicit AdvanceGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~AdvanceGuard() { flag_ = false; }
  AdvanceGuard(const AdvanceGuard&) = delete;
  AdvanceGuard& operator=(const AdvanceGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void Machine::advance() {
  MachineDevices& d = *devices_;
  // An interrupt handler run from the loop below may come back here; the inner call steps no
  // device and only lets interrupts through.
  if (d.advancing) {
    d.cpu.deliver_pending();
    return;
  }
  AdvanceGuard guard(d.advancing);
  const uint64_t now = host_.now_us();
  // One step per device per round, so that bytes and keys that are overdue
  // still come one interrupt each.
  for (;;) {
    // With now fixed, the rounds run out. At 9600 bps and ten bits a character takes 1042 us; a
    // streaming UART 2500 us late takes the bytes due at 0, 1042 and 2084 in three rounds, if the
    // handler reads each one, and the fourth finds the next due at 3126.
    bool changed = false;
    for (Uart& uart : d.uarts) changed |= uart.advance(now);
    changed |= d.keyboard.advance();
    d.cpu.deliver_pending();
    if (!changed) break;
  }
}

void Machine::lines_may_have_changed() {
  for (Uart& uart : devices_->uarts) uart.line_may_have_changed();
}

// 0 means at once. Bytes due from a line are left to next_receive_us().
uint64_t Machine::next_event_us() const {
  uint64_t next = devices_->keyboard.has_work() ? 0 : UINT64_MAX;
  for (const Uart& uart : devices_->uarts) next = std::min(next, uart.next_event_us());
  return next;
}

uint64_t Machine::next_receive_us() const {
  uint64_t next = UINT64_MAX;
  for (const Uart& uart : devices_->uarts) next = std::min(next, uart.streaming_due_us());
  return next;
}

uint64_t Machine::receive_ready_us(uint8_t com) const {
  if (com < 1 || com > 4) return UINT64_MAX;
  return devices_->uarts[com - 1].receive_ready_us();
}

// Modifiers go down first and come up last, in reverse order, so they are held around the key.
// Shift with scan 1Eh and ASCII 41h queues 2Ah, 1Eh, 9Eh, AAh; only the key's make code carries a
// word, here 1E41h.
void Machine::press_key(const PcKey& key) {
  KeyboardController& kbc = devices_->keyboard;
  if (key.shift) kbc.queue(left_shift_make, 0);
  if (key.ctrl) kbc.queue(ctrl_make, 0);
  if (key.alt) kbc.queue(alt_make, 0);
  kbc.queue(key.scan, static_cast<uint16_t>(key.scan << 8 | key.ascii));
  kbc.queue(key.scan | break_bit, 0);
  if (key.alt) kbc.queue(alt_make | break_bit, 0);
  if (key.ctrl) kbc.queue(ctrl_make | break_bit, 0);
  if (key.shift) kbc.queue(left_shift_make | break_bit, 0);
}

void Machine::press_ctrl_break() {
  KeyboardController& kbc = devices_->keyboard;
  kbc.queue(ctrl_make, 0);
  kbc.queue(scroll_lock_make, 0);
  kbc.queue(scroll_lock_make | break_bit, 0);
  kbc.queue(ctrl_make | break_bit, 0);
}

VideoView Machine::video() const { return devices_->video.view(); }

uint16_t Machine::speaker_hertz() const { return devices_->speaker_hertz; }

void Machine::set_port_trace(std::function<void(const PortAccess&)> trace) {
  devices_->trace = std::move(trace);
}

// The bare pointer is kept, so the watch must outlive its use; the count restarts for it.
void Machine::watch_cell(uint16_t offset, CellWatch* watch) {
  devices_->watched_offset = offset;
  devices_->cell_watch = watch;
  devices_->untold_writes = 0;
}

void Machine::limit_memory_blocks(int32_t blocks) { memory_blocks_left = blocks; }

}  // namespace pc
