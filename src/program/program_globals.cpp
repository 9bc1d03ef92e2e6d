// One place for every global of the program: add yours here.
//
// Each global is referenced weakly: a test links only the parts of the
// program it uses, and a global nothing linked defines is absent (its
// address is null) and needs no reset.
#include "program/program_globals.h"

#include "program/core/main_loop.h"
#include "program/core/settings.h"
#include "program/keyboard/keyboard.h"
#include "program/platform.h"
#include "program/screen/palette.h"
#include "program/screen/screen.h"
#include "program/serial/serial.h"
#include "program/videotex/videotex.h"

#define KAP_WEAK __attribute__((weak))

extern LineSettingsRecord LineSettings KAP_WEAK;
extern int16_t quit_requested KAP_WEAK;
extern int16_t carrier_present KAP_WEAK;
extern int16_t carrier_loss_countdown KAP_WEAK;
extern PortRecord port_table[4] KAP_WEAK;
extern PortRecord* irq3_port KAP_WEAK;
extern PortRecord* irq4_port KAP_WEAK;
extern TextCursorRecord TextCursor KAP_WEAK;
extern ScreenInfoRecord ScreenInfo KAP_WEAK;
extern uint8_t pal_changed KAP_WEAK;
extern InterruptHandler kbd_old_vector KAP_WEAK;
extern InterruptHandler break_old_vector KAP_WEAK;
extern PageWindowRecord PageWindow KAP_WEAK;
extern DecoderStateRecord DecoderState KAP_WEAK;

namespace {

template <typename T>
void reset(T* global, const T& initial) {
  if (global != nullptr) *global = initial;
}

void free_ring(RingBuffer& ring) {
  if (ring.data) mem_free(ring.data);
  ring = RingBuffer{};
}

// The fields that com_open and the transfers change; the hardware constants
// of each record stay.
void reset_port(PortRecord& port) {
  free_ring(port.tx);
  free_ring(port.rx);
  port.saved_vector = nullptr;
  port.saved_speed = 0;
  port.saved_lcr = 0;
  port.saved_ier = 0;
  port.saved_mcr = 0;
  port.saved_pic_mask = 0;
  port.is_open = 0;
  port.lost = 0;
  port.overruns = 0;
  port.breaks = 0;
  port.framing_errors = 0;
  port.parity_errors = 0;
}

}  // namespace

void reset_program_globals() {
  reset(&LineSettings, LineSettingsRecord{});
  reset<int16_t>(&quit_requested, 0);
  reset<int16_t>(&carrier_present, 0);
  reset<int16_t>(&carrier_loss_countdown, 0);
  PortRecord(*ports)[4] = &port_table;
  if (ports != nullptr) {
    for (PortRecord& port : *ports) reset_port(port);
  }
  reset<PortRecord*>(&irq3_port, nullptr);
  reset<PortRecord*>(&irq4_port, nullptr);
  reset(&TextCursor, TextCursorRecord{});
  reset(&ScreenInfo, ScreenInfoRecord{});
  reset<uint8_t>(&pal_changed, 0);
  reset<InterruptHandler>(&kbd_old_vector, nullptr);
  reset<InterruptHandler>(&break_old_vector, nullptr);
  reset(&PageWindow, PageWindowRecord{});
  reset(&DecoderState, DecoderStateRecord{});
}
