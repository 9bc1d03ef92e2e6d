// The device models of one machine and the I/O bus between them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "machine/devices/bios_keyboard.h"
#include "machine/devices/cpu.h"
#include "machine/devices/keyboard_controller.h"
#include "machine/devices/pic.h"
#include "machine/devices/uart.h"
#include "machine/devices/video.h"
#include "machine/host_services.h"

namespace pc {

struct PortAccess;  // machine.h: a port access the machine's trace records
class CellWatch;    // machine.h: told what is done to one cell

// Blocks mem_alloc may still hand out (each one freed gives one back);
// negative while there is no limit. Set by Machine::limit_memory_blocks.
extern int32_t memory_blocks_left;

struct MachineDevices {
  MachineDevices(HostServices& host, Adapter adapter);

  // The I/O bus, without the trace: what the BIOS itself does on the ports.
  uint8_t in8(uint16_t port);
  void out8(uint16_t port, uint8_t value);

  // COM1..COM4 (1 to 4) for a port address, or 0.
  static uint8_t com_of(uint16_t port);

  HostServices& host;
  Pic pic;
  Cpu cpu{pic};
  IrqLine irq3{pic, 3};
  IrqLine irq4{pic, 4};
  std::array<Uart, 4> uarts{Uart{irq4, 0}, Uart{irq3, 0}, Uart{irq4, 1}, Uart{irq3, 1}};
  KeyboardController keyboard{pic};
  BiosKeyboard bios_keyboard;
  Video video;
  uint16_t speaker_hertz = 0;
  std::function<void(const PortAccess&)> trace;
  CellWatch* cell_watch = nullptr;
  uint16_t watched_offset = 0;  // the watched cell's character byte
  // The watched cell's writes not told yet (bit 0 the character, bit 1 the
  // attribute): told before anything else is, so that a write costs no call.
  // Not a character type, so that the store is known to touch nothing else.
  uint32_t untold_writes = 0;
  bool advancing = false;  // guards against a handler re-entering advance()
};

}  // namespace pc
