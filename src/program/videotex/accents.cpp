// SS2 sequences: accented small vowels and the special characters of the
// supplementary set.
#include "program/serial/line_settings.h"
#include "program/serial/serial.h"
#include "program/videotex/decoder.h"

namespace {

constexpr uint8_t kFirstAccent = 0x41;
constexpr uint8_t kLastAccent = 0x48;

// The accents that combine, and the vowels they combine with.
constexpr uint8_t kCombiningAccents[4] = {0x41, 0x42, 0x43,
                                          0x48};  // grave acute circumflex diaeresis
constexpr uint8_t kVowels[5] = {'a', 'e', 'i', 'o', 'u'};
constexpr uint8_t kAccentedVowels[4][5] = {
    {0x85, 0x8A, 0x8D, 0x95, 0x97},  // à è ì ò ù
    {0xA0, 0x82, 0xA1, 0xA2, 0xA3},  // á é í ó ú
    {0x83, 0x88, 0x8C, 0x93, 0x96},  // â ê î ô û
    {0x84, 0x89, 0x8B, 0x94, 0x81},  // ä ë ï ö ü
};
constexpr uint8_t kNotFound = 0xFF;

template <uint8_t N>
uint8_t index_of(const uint8_t (&table)[N], uint8_t value) {
  for (uint8_t i = 0; i < N; ++i) {
    if (table[i] == value) return i;
  }
  return kNotFound;
}

void accent_letter(uint8_t letter) {
  uint8_t accent = static_cast<uint8_t>(DecoderState.seq1);
  // 0x44 to 0x47 are accents that combine with nothing: the letter is lost.
  if (index_of(kCombiningAccents, accent) == kNotFound) return;
  uint8_t shown = vd_accented_letter(accent, letter);
  if (shown == 0) {
    // The accent is dropped; the byte is read again in the normal state.
    com_unget(LineSettings.port, letter);
    return;
  }
  vd_put_char(shown);
}

}  // namespace

uint8_t vd_accented_letter(uint8_t accent, uint8_t letter) {
  uint8_t row = index_of(kCombiningAccents, accent);
  uint8_t vowel = index_of(kVowels, letter);
  if (row == kNotFound || vowel == kNotFound) return 0;
  return kAccentedVowels[row][vowel];
}

constinit const char ss2_special_codes[17] = "#$&',-./018<=>jz";
constinit const uint8_t ss2_special_chars[16] = {
    0x9C,  // £
    0x24,  // $
    0x23,  // #
    0x27,  // '
    0x1B,  // left arrow
    0x18,  // up arrow
    0x1A,  // right arrow
    0x19,  // down arrow
    0xF8,  // °
    0xF1,  // ±
    0xF6,  // ÷
    0xAB,  // ½
    0xAB,  // ½
    0xA8,  // ¿
    0xA8,  // ¿
    0xA8,  // ¿
};

void vd_ss2_byte(uint8_t byte) {
  if (DecoderState.seq_count == 0) {
    DecoderState.seq1 = byte;
    if (byte >= kFirstAccent && byte <= kLastAccent) {
      DecoderState.seq_count = 1;
      return;
    }
    DecoderState.state = kStateNormal;
    vd_special_char(byte);
    return;
  }
  DecoderState.seq2 = byte;
  DecoderState.seq_count = 0;
  DecoderState.state = kStateNormal;
  accent_letter(byte);
}

// A code without a replacement shows nothing.
void vd_special_char(uint8_t code) {
  uint8_t shown = vd_special_shown(code);
  if (shown != 0) vd_put_char(shown);
}

uint8_t vd_special_shown(uint8_t code) {
  for (uint8_t i = 0; ss2_special_codes[i] != '\0'; ++i) {
    if (static_cast<uint8_t>(ss2_special_codes[i]) == code) return ss2_special_chars[i];
  }
  return 0;
}
