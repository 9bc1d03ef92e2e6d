// The decoder's records and the dispatch of each received byte to the handler
// of the current state.
#include "program/videotex/decoder.h"

constinit PageWindowRecord PageWindow;
constinit DecoderStateRecord DecoderState;

namespace {

constexpr uint8_t kFirstControlCode = 0x07;
constexpr uint8_t kLastControlCode = 0x1F;

void vd_normal_byte(uint8_t byte) {
  if (byte >= kFirstControlCode && byte <= kLastControlCode) {
    vd_control(byte);
  } else {
    vd_show_byte(byte);
  }
}

}  // namespace

// Inside a sequence every byte is the sequence's own, control codes included,
// except in a designation, which has its own byte classes.
void vd_feed(uint8_t byte) {
  switch (DecoderState.state) {
    case kStateNormal:
      vd_normal_byte(byte);
      break;
    case kStateUs:
      vd_us_byte(byte);
      break;
    case kStateSs2:
      vd_ss2_byte(byte);
      break;
    case kStateEsc:
      vd_esc_byte(byte);
      break;
    case kStateRep:
      vd_repeat(byte);
      break;
    case kStatePro2:
      vd_pro2_byte(byte);
      break;
    case kStateSkip:
      vd_skip_byte();
      break;
    case kStatePro1:
      vd_pro1_byte(byte);
      break;
    case kStateDesignation:
      vd_designation_byte(byte);
      break;
  }
}

void vd_enter_sequence(DecoderStateNumber state) {
  DecoderState.state = state;
  DecoderState.seq_count = 0;
}

// Swallows the parameter bytes of a sequence the terminal does not carry out.
void vd_skip_byte() {
  DecoderState.seq_count = static_cast<uint8_t>(DecoderState.seq_count + 1);
  if (DecoderState.seq_count >= DecoderState.skip_len) {
    DecoderState.seq_count = 0;
    DecoderState.state = kStateNormal;
  }
}
