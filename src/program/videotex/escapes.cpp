// The byte after ESC: display attributes, the protocol sequences, and the
// sequences whose parameters are swallowed, the character-set designations;
// and the attribute byte composed from the Minitel colours.
#include "program/screen/screen.h"
#include "program/videotex/decoder.h"

namespace {

// Bytes after ESC that open a longer sequence.
struct Introducer {
  uint8_t byte;
  DecoderStateNumber next_state;
  uint8_t skip_len;   // bytes swallowed in the skip state
  uint8_t page_mode;  // 1: selects page mode first
};
constexpr Introducer kIntroducers[] = {
    {0x20, kStateSkip, 2, 0},
    {0x22, kStateSkip, 1, 0},
    {0x23, kStateSkip, 2, 0},
    {0x2F, kStateSkip, 1, 1},
    {0x35, kStateSkip, 1, 0},
    {0x36, kStateSkip, 1, 0},
    {0x39, kStatePro1, 0, 0},
    {0x3A, kStatePro2, 0, 0},
    {0x3B, kStateSkip, 3, 0},  // PRO3 and its three parameters
    {0x5B, kStateSkip, 1, 0},
    // Designations of the G0 to G3 sets, as gateways send them to reset a
    // terminal (ESC ( @ ESC ) c): the terminal has no other sets to select.
    {0x28, kStateDesignation, 0, 0},
    {0x29, kStateDesignation, 0, 0},
    {0x2A, kStateDesignation, 0, 0},
    {0x2B, kStateDesignation, 0, 0},
};

// A designation is any number of intermediate bytes, then one final byte.
constexpr uint8_t kIntermediateFirst = 0x20;
constexpr uint8_t kIntermediateLast = 0x2F;
constexpr uint8_t kFinalFirst = 0x30;
constexpr uint8_t kFinalLast = 0x7E;

constexpr uint8_t kForegroundFirst = 0x40;
constexpr uint8_t kForegroundLast = 0x47;
constexpr uint8_t kFlashing = 0x48;
constexpr uint8_t kSteady = 0x49;
constexpr uint8_t kNormalSize = 0x4C;
constexpr uint8_t kDoubleHeight = 0x4D;
constexpr uint8_t kDoubleWidth = 0x4E;
constexpr uint8_t kDoubleSize = 0x4F;
constexpr uint8_t kBackgroundFirst = 0x50;
constexpr uint8_t kBackgroundLast = 0x57;
constexpr uint8_t kNormalPolarity = 0x5C;
constexpr uint8_t kInversePolarity = 0x5D;

constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kKeepForeground = 0xF8;
constexpr uint8_t kKeepBackground = 0x8F;

const Introducer* find_introducer(uint8_t byte) {
  for (const Introducer& i : kIntroducers) {
    if (i.byte == byte) return &i;
  }
  return nullptr;
}

void open_sequence(const Introducer& introducer) {
  if (introducer.page_mode) DecoderState.page_mode = 1;
  DecoderState.skip_len = introducer.skip_len;
  DecoderState.state = introducer.next_state;
}

void set_flash(uint8_t on) {
  if (DecoderState.flash == on) return;
  TextCursor.attr = static_cast<uint8_t>(on ? TextCursor.attr | kBlink : TextCursor.attr & ~kBlink);
  DecoderState.flash = on;
}

// Double height cannot start on the status row.
void set_double_height() {
  if (DecoderState.on_row0 != 1) DecoderState.double_height = 1;
}

void recolour() { vd_set_colours(PageWindow.fg, PageWindow.bg); }

// Every byte without an attribute of its own is ignored.
void select_attribute(uint8_t byte) {
  if (byte >= kForegroundFirst && byte <= kForegroundLast) {
    PageWindow.fg = static_cast<uint8_t>(byte - kForegroundFirst);
    recolour();
  } else if (byte >= kBackgroundFirst && byte <= kBackgroundLast) {
    PageWindow.bg = static_cast<uint8_t>(byte - kBackgroundFirst);
    recolour();
  } else {
    switch (byte) {
      case kFlashing:
        set_flash(1);
        break;
      case kSteady:
        set_flash(0);
        break;
      case kNormalSize:
        DecoderState.double_height = 0;
        DecoderState.double_width = 0;
        break;
      case kDoubleHeight:
        DecoderState.double_width = 0;
        set_double_height();
        break;
      case kDoubleWidth:
        DecoderState.double_width = 1;
        DecoderState.double_height = 0;
        break;
      case kDoubleSize:
        DecoderState.double_width = 1;
        set_double_height();
        break;
      case kNormalPolarity:
        DecoderState.inverse = 0;
        recolour();
        break;
      case kInversePolarity:
        DecoderState.inverse = 1;
        recolour();
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Minitel colour number to the PC foreground bits and background bits.
constinit const uint8_t fg_colour_table[8] = {0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07};
constinit const uint8_t bg_colour_table[8] = {0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70};
// PC colour number to Minitel colour number: exchanging bits 0 and 2 is its
// own inverse.
constinit const uint8_t pc_colour_table[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void vd_esc_byte(uint8_t byte) {
  DecoderState.seq1 = byte;
  DecoderState.seq_count = 0;
  const Introducer* introducer = find_introducer(byte);
  if (introducer != nullptr) {
    open_sequence(*introducer);
    return;
  }
  DecoderState.state = kStateNormal;
  select_attribute(byte);
}

// A byte that is neither intermediate nor final (a control code, DEL) breaks
// the designation off and is handled as if no sequence had been open, so a
// cut-off designation loses nothing of the page that follows.
void vd_designation_byte(uint8_t byte) {
  if (byte >= kIntermediateFirst && byte <= kIntermediateLast) return;
  DecoderState.state = kStateNormal;
  if (byte >= kFinalFirst && byte <= kFinalLast) return;
  vd_feed(byte);
}

// The blink bit passes through; a black foreground never gets the intensity
// bit, so it stays black rather than dark grey. The monochrome adapter keeps
// its attribute whatever the colours.
void vd_set_colours(uint8_t fg, uint8_t bg) {
  if (ScreenInfo.colour == 0) return;
  uint8_t shown_fg = DecoderState.inverse == 1 ? bg : fg;
  uint8_t shown_bg = DecoderState.inverse == 1 ? fg : bg;
  uint8_t attr = TextCursor.attr;
  attr = static_cast<uint8_t>((attr & kKeepForeground) | fg_colour_table[shown_fg & 7]);
  attr = static_cast<uint8_t>((attr & kKeepBackground) | bg_colour_table[shown_bg & 7]);
  if (shown_fg != 0) {
    attr = static_cast<uint8_t>(attr | DecoderState.intensity);
  } else {
    attr = static_cast<uint8_t>(attr & ~DecoderState.intensity);
  }
  TextCursor.attr = attr;
}
