// PRO1 queries answered on the line and the PRO2 ROULEAU commands.
#include "program/serial/line_settings.h"
#include "program/serial/serial.h"
#include "program/videotex/decoder.h"

namespace {

constexpr uint8_t kStart = 0x69;
constexpr uint8_t kStop = 0x6A;
constexpr uint8_t kRouleau = 0x43;

// `length` counts the bytes that are sent: the five-byte answer leaves a zero in bytes[5] that
// stays off the line.
struct Answer {
  uint8_t query;
  uint8_t length;
  uint8_t bytes[6];
};
constexpr Answer kAnswers[] = {
    {0x7A, 6, {0x01, 'Z', 'R', 'P', 'W', 0x04}},  // the software's name
    {0x7B, 5, {0x01, 0x42, 0x72, 0x30, 0x04}},    // ENQROM: the terminal's identification
};

}  // namespace

// No acknowledgement is sent for any PRO2.
void vd_pro2_byte(uint8_t byte) {
  // seq_count tells the first parameter from the second; vd_esc_byte has zeroed it when the
  // sequence opens.
  if (DecoderState.seq_count == 0) {
    DecoderState.seq_count = 1;
    DecoderState.seq1 = byte;
    return;
  }
  DecoderState.seq2 = byte;
  DecoderState.state = kStateNormal;
  DecoderState.seq_count = 0;
  if (DecoderState.seq2 != kRouleau) return;
  // 0x69 0x43 clears page_mode and 0x6A 0x43 sets it; another first byte leaves it alone.
  if (DecoderState.seq1 == kStart) DecoderState.page_mode = 0;
  if (DecoderState.seq1 == kStop) DecoderState.page_mode = 1;
}

void vd_pro1_byte(uint8_t byte) {
  DecoderState.state = kStateNormal;
  const uint8_t* answer = nullptr;
  // An unknown query gives length 0, so the loop never touches the null pointer and nothing is
  // sent.
  uint8_t length = vd_pro1_answer(byte, &answer);
  for (uint8_t i = 0; i < length; ++i) com_put(LineSettings.port, answer[i]);
}

uint8_t vd_pro1_answer(uint8_t query, const uint8_t** bytes) {
  for (const Answer& answer : kAnswers) {
    if (answer.query != query) continue;
    *bytes = answer.bytes;
    return answer.length;
  }
  return 0;
}
