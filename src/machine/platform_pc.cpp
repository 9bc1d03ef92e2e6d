// platform.h on the emulated PC: every service acts on Machine::current().
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "machine/devices.h"
#include "machine/machine.h"
#include "program/platform.h"

using pc::Machine;
using pc::MachineDevices;
using pc::PortAccess;

namespace {

// Looked up afresh on every call, so a service follows a change of the current machine. With no
// machine built, current() ends in no_machine(), which does not return.
MachineDevices& devices() { return Machine::current().devices(); }

void record(MachineDevices& d, PortAccess::Kind kind, uint16_t port, uint16_t value) {
  if (d.trace) d.trace(PortAccess{kind, port, value});
}

// The watched cell's writes since the last event come first; their order
// among themselves does not matter to a watch.
void tell(MachineDevices& d, pc::CellWatch::Event event) {
  if (d.cell_watch == nullptr) return;
  // Bit 0 stands for the character byte and bit 1 for the attribute byte, so repeated writes to
  // one byte are told once: two character writes and an attribute write leave 3. The mask is
  // cleared before the callbacks, so a watch that causes another event is not told of the same
  // writes twice.
  const uint32_t writes = d.untold_writes;
  d.untold_writes = 0;
  if (writes & 1) d.cell_watch->on(pc::CellWatch::Event::character_written);
  if (writes & 2) d.cell_watch->on(pc::CellWatch::Event::attribute_written);
  d.cell_watch->on(event);
}

}  // namespace

uint8_t port_in8(uint16_t port) {
  MachineDevices& d = devices();
  const uint8_t value = d.in8(port);
  record(d, PortAccess::in8, port, value);
  return value;
}

// A port write may raise an interrupt line or unmask a request: the
// processor takes it at once.
void port_out8(uint16_t port, uint8_t value) {
  MachineDevices& d = devices();
  // Recorded before the device acts, so that in the trace this write stands ahead of the port
  // accesses of a handler run by deliver_pending().
  record(d, PortAccess::out8, port, value);
  d.out8(port, value);
  d.cpu.deliver_pending();
}

uint16_t port_in16(uint16_t port) {
  MachineDevices& d = devices();
  // Low byte first, then the next port: 0x34 and 0x12 give 0x1234. The cast makes the port after
  // 0xFFFF port 0, and the trace gets one in16 entry for the pair.
  const uint8_t low = d.in8(port);
  const uint8_t high = d.in8(static_cast<uint16_t>(port + 1));
  const uint16_t value = static_cast<uint16_t>(high << 8 | low);
  record(d, PortAccess::in16, port, value);
  return value;
}

void port_out16(uint16_t port, uint16_t value) {
  MachineDevices& d = devices();
  record(d, PortAccess::out16, port, value);
  d.out8(port, static_cast<uint8_t>(value & 0xFF));
  d.out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  // Comes after both halves, so that this call does not start a handler between the two bytes.
  d.cpu.deliver_pending();
}

void cpu_disable_interrupts() { devices().cpu.set_interrupt_flag(false); }

void cpu_enable_interrupts() {
  MachineDevices& d = devices();
  // The flag is set first, because a request held back while it was clear can be delivered only
  // once it is set.
  d.cpu.set_interrupt_flag(true);
  d.cpu.deliver_pending();
}

void cpu_call_interrupt_handler(InterruptHandler handler) {
  MachineDevices& d = devices();
  d.cpu.run_as_interrupt(handler);
  d.cpu.deliver_pending();  // the interrupt return may set the flag again
}

InterruptHandler dos_get_vector(uint8_t vector) { return devices().cpu.vector(vector); }

void dos_set_vector(uint8_t vector, InterruptHandler handler) {
  devices().cpu.set_vector(vector, handler);
}

uint8_t dos_key_waiting() {
  Machine& m = Machine::current();
  // The watch and the observer are told before advance(), so they see the program as it reached
  // the check, ahead of the interrupt handlers that advance() may run. The key buffer is looked at
  // last, so a key brought in by advance() counts.
  tell(m.devices(), pc::CellWatch::Event::key_checked);
  if (m.devices().key_check_observer) m.devices().key_check_observer();
  m.advance();
  return m.devices().bios_keyboard.has_key() ? 0xFF : 0;
}

uint16_t bios_wait_key() {
  Machine& m = Machine::current();
  for (;;) {
    m.advance();
    // The optional keeps "no key" apart from the key of character 0 and scan 0 that Ctrl-Break
    // stores, which a test for zero would miss.
    if (const std::optional<uint16_t> key = m.devices().bios_keyboard.take_key()) {
      tell(m.devices(), pc::CellWatch::Event::key_read);
      return *key;
    }
    // The screen is shown before the wait, so the user sees what the program drew before it
    // stopped for a key. The wait ends at the next device event at the latest, and the loop then
    // serves it and looks again.
    m.host().present(m);
    m.host().wait_for_events(m, m.next_event_us());
  }
}

uint8_t bios_shift_flags() { return devices().bios_keyboard.shift_flags(); }

void bios_set_mode(uint8_t mode) {
  MachineDevices& d = devices();
  d.video.set_mode(mode);
  tell(d, pc::CellWatch::Event::mode_set);
}

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  devices().video.set_cursor_shape(start_line, end_line);
}

void bios_set_cursor_position(uint8_t page, uint8_t row, uint8_t col) {
  devices().video.set_cursor_position(page, row, col);
}

void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right) {
  devices().video.scroll_up(lines, attr, top, left, bottom, right);
}

void bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                      uint8_t right) {
  devices().video.scroll_down(lines, attr, top, left, bottom, right);
}

uint8_t bios_get_mode() { return devices().video.mode(); }

uint8_t bios_ega_info(uint8_t bl) { return devices().video.ega_info(bl); }

void bios_set_palette_register(uint8_t reg, uint8_t value) {
  devices().video.set_palette_register(reg, value);
}

uint8_t video_read(uint16_t segment, uint16_t offset) {
  MachineDevices& d = devices();
  // A read is told at once, which also flushes the writes made before it and so keeps their order.
  // Only the character byte's offset matches, in whichever segment.
  if (d.cell_watch != nullptr && offset == d.watched_offset)
    tell(d, pc::CellWatch::Event::character_read);
  return d.video.read(segment, offset);
}

void video_write(uint16_t segment, uint16_t offset, uint8_t value) {
  MachineDevices& d = devices();
  d.video.write(segment, offset, value);
  // Clearing bit 0 brings both bytes of a cell to its even offset: with 0x10 watched, a write to
  // 0x11 matches and sets bit 1. The write is only marked here; tell() reports it with the next
  // event.
  if (d.cell_watch != nullptr && (offset & ~1u) == d.watched_offset) [[unlikely]]
    d.untold_writes |= 1u << (offset & 1);
}

void video_write_cell(uint16_t segment, uint16_t offset, uint8_t ch, uint8_t attr) {
  MachineDevices& d = devices();
  d.video.write_cell(segment, offset, ch, attr);
  if (d.cell_watch != nullptr && offset == d.watched_offset) [[unlikely]]
    d.untold_writes |= 3;
}

void platform_wait_ms(uint16_t ms) {
  Machine& m = Machine::current();
  // Fixed once, so waits that end early do not lengthen the total.
  const uint64_t deadline = m.host().now_us() + uint64_t{ms} * 1000;
  m.host().present(m);
  for (;;) {
    // Runs before the deadline is tested, so even a wait of 0 ms serves the devices once.
    m.advance();
    if (m.host().now_us() >= deadline) return;
    // Sleeps no further than the next device event, so interrupts due during the wait are not held
    // back to its end.
    m.host().wait_for_events(m, std::min(deadline, m.next_event_us()));
  }
}

void platform_idle() {
  Machine& m = Machine::current();
  m.advance();
  m.host().present(m);
  m.host().wait_for_events(m, m.next_event_us());
  // Takes in what fell due during the wait before the program goes on. There is one wait and no
  // loop, so the caller must check for itself whether anything came.
  m.advance();
}

void speaker_tone_on(uint16_t hertz) {
  MachineDevices& d = devices();
  d.speaker_hertz = hertz;
  d.host.speaker(hertz);
}

void speaker_tone_off() {
  MachineDevices& d = devices();
  d.speaker_hertz = 0;
  d.host.speaker(0);
}

void print_line(const char* text) { devices().host.print_line(std::string_view(text)); }

void platform_exit(uint8_t status) {
  devices().host.exit_program(status);
  std::abort();  // a host that breaks its promise must not return into the program
}
