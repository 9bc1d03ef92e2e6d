/*
 * Groups received bytes into items and says each in words, guided by the decoder's state before
 * and after every byte. step() passes a byte to normal_byte(), sequence_byte() or given_back();
 * shown text gathers in run_, the bytes of a code sequence in sequence_, and finished items go to
 * the sink through emit(). A code in the normal state closes the open run first, so text comes out
 * before the code that follows it. Steps have to arrive in the order received, with end() last to
 * say what is still open.
 */
#include "host/explain/stream_explainer.h"

#include <cstdio>

#include "host/explain/videotex_words.h"
#include "host/render/formats/text_formats.h"
#include "program/core/main_loop.h"
#include "program/videotex/decoder.h"

namespace host {
namespace {

constexpr uint8_t kRep = 0x12;
constexpr uint8_t kSyn = 0x16;
constexpr uint8_t kSs2 = 0x19;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kUs = 0x1F;
constexpr uint8_t kLf = 0x0A;
// Bytes after ESC whose sizes do not start on the status row.
constexpr uint8_t kDoubleHeight = 0x4D;
constexpr uint8_t kDoubleSize = 0x4F;

// Where the hex bytes end, so that most words line up.
constexpr size_t kHexColumn = 23;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string hex_bytes(std::span<const uint8_t> bytes) {
  std::string text;
  char hex[4];
  for (uint8_t byte : bytes) {
    // The space goes before each byte but the first. " 1b" and its closing null just fill the four
    // characters of `hex`.
    std::snprintf(hex, sizeof hex, text.empty() ? "%02x" : " %02x", byte);
    text += hex;
  }
  return text;
}

// A position byte in the code table's column/row notation: 0x45 is 4/5.
std::string position_name(uint8_t byte) {
  return std::to_string(byte >> 4) + "/" + std::to_string(byte & 0x0F);
}

// Row first, as ExplainedItem::cursor has it, though the view holds the column first. Both are the
// same type, so the compiler would not notice a swap.
std::optional<std::pair<uint8_t, uint8_t>> cursor_of(const DecoderView& view) {
  return std::pair<uint8_t, uint8_t>{view.row, view.col};
}

// The look a run of text is shown in: a change starts another run.
uint8_t run_style(const DecoderView& view) {
  // Bit 0 is mosaic, bit 1 double height, bit 2 double width, so each field has to be 0 or 1.
  // Double-height mosaic gives 1 | 2 = 3, which run_words() takes apart as 3 & 1 for mosaic and 3
  // >> 1 = 1 for double height.
  return static_cast<uint8_t>(view.decoder.mosaic | view.decoder.double_height << 1 |
                              view.decoder.double_width << 2);
}

std::string run_words(uint8_t style, const std::string& text) {
  std::string words = (style & 1) ? "mosaic " : "";
  switch (style >> 1) {
    case 1:
      words += "double height ";
      break;
    case 2:
      words += "double width ";
      break;
    case 3:
      words += "double size ";
      break;
    default:
      break;
  }
  return words + quoted(text);
}

std::string answer_words(uint8_t query) {
  const uint8_t* answer = nullptr;
  const uint8_t length = vd_pro1_answer(query, &answer);
  std::string name(pro1_name(query));
  if (name.empty()) name = "PRO1 query " + byte_name(query);
  // Tested before `answer` is read, which may still be null when there is no answer.
  if (length == 0) return name + ": no answer";
  return name + ": answers " + hex_bytes({answer, length});
}

std::string attribute_words(uint8_t byte, const DecoderView& after) {
  const std::optional<EscapeAttribute> attribute = escape_attribute(byte);
  if (!attribute) return "ignored";
  std::string words(attribute->words);
  // The colour's name comes from the window after the byte, so the words tell what the decoder
  // holds and not what the byte asked for.
  if (attribute->colour == EscapeAttribute::Colour::foreground) {
    words += " " + std::string(colour_name(after.window.fg));
  } else if (attribute->colour == EscapeAttribute::Colour::background) {
    words += " " + std::string(colour_name(after.window.bg));
  } else if ((byte == kDoubleHeight || byte == kDoubleSize) && !after.decoder.double_height) {
    words += " (no double height on the status row)";
  }
  return words;
}

// `count` leaves out ESC and the introducer: a CSI sequence of four bytes in all reads "CSI; 2
// bytes swallowed".
std::string swallowed_words(uint8_t introducer, size_t count) {
  std::string name(escape_sequence_name(introducer));
  const std::string bytes =
      count == 1 ? "1 byte swallowed" : std::to_string(count) + " bytes swallowed";
  return name.empty() ? bytes : name + "; " + bytes;
}

}  // namespace

std::string cursor_words(uint8_t row, uint8_t col) {
  return "row " + std::to_string(row) + ", column " + std::to_string(col + 1);
}

std::string format_item(const ExplainedItem& item) {
  char offset[24];
  // The longest offset has 20 digits; with two spaces and the null that makes 23 of the 24
  // characters.
  std::snprintf(offset, sizeof offset, "%6llu  ", static_cast<unsigned long long>(item.offset));
  std::string line = offset;
  std::string hex = hex_bytes(item.bytes);
  // 23 characters hold eight bytes: 8 x 2 digits and 7 spaces. Longer hex is not cut, it pushes
  // the words to the right.
  if (hex.size() < kHexColumn) hex.resize(kHexColumn, ' ');
  line += hex + "  " + item.words;
  if (item.cursor) line += "  \u2192 " + cursor_words(item.cursor->first, item.cursor->second);
  return line;
}

void ReceivedExplainer::step(const ReceivedStep& step) {
  // Kept at every step, so that end() has a cursor to give for a sequence left open.
  last_after_ = step.after;
  // Asked first: the byte comes again in the next step, and handling it here as well would show it
  // twice.
  if (step.given_back) {
    given_back(step);
  } else if (!main_decodes(step.byte)) {
    // An open sequence goes on with the next byte that reaches the decoder.
    if (!sequence_) flush();
    // Inside an open sequence this item reaches the sink before the sequence's own, although its
    // offset is the higher one.
    emit({step.offset,
          {step.byte},
          byte_name(step.byte) + " \u2014 ignored: not for the decoder",
          cursor_of(step.after)});
  } else if (step.before.decoder.state == kStateNormal) {
    normal_byte(step);
  } else {
    sequence_byte(step);
  }
}

void ReceivedExplainer::flush() {
  if (!run_) return;
  run_->item.words = run_words(run_->style, run_->text);
  // The run is taken out and reset before the sink is called, so text_open() is already false
  // there.
  ExplainedItem item = std::move(run_->item);
  run_.reset();
  emit(std::move(item));
}

void ReceivedExplainer::end() {
  flush();
  if (sequence_) finish("unfinished: the stream ends inside it", last_after_);
}

void ReceivedExplainer::normal_byte(const ReceivedStep& step) {
  if (!vd_is_control_code(step.byte)) {
    shown(step);
    return;
  }
  // The text so far has to go out before the item of the code that ends it.
  flush();
  // The decoder leaving its normal state marks the opening of a sequence, not a list of codes
  // here. The state stored now is replaced after the second byte.
  if (step.after.decoder.state != kStateNormal) {
    sequence_ = Sequence{{step.offset, {step.byte}, {}, {}}, step.after.decoder.state};
    return;
  }
  std::string words(control_action(step.byte));
  // Leaving row 0 by LF is more than the "cursor down" of the table, so it gets words of its own.
  if (step.byte == kLf && step.before.decoder.on_row0 && !step.after.decoder.on_row0) {
    words = "back from the status row, attributes as they were";
  }
  if (words.empty()) words = "ignored";
  emit({step.offset,
        {step.byte},
        std::string(control_name(step.byte)) + " \u2014 " + words,
        cursor_of(step.after)});
}

void ReceivedExplainer::shown(const ReceivedStep& step) {
  // The style before the byte is compared with that of the open run; on a change the run goes out
  // and this byte begins the next one.
  const uint8_t style = run_style(step.before);
  if (run_ && run_->style != style) flush();
  if (!run_) run_ = Run{{step.offset, {}, {}, {}}, {}, style};
  run_->item.bytes.push_back(step.byte);
  // The glyph is the one the decoder recorded as last shown, not one worked out from the byte.
  run_->text += glyph_text(step.after.decoder.last_char);
  run_->item.cursor = cursor_of(step.after);
}

// Gathers bytes until the decoder is back in its normal state, then has the whole sequence put
// into words.
void ReceivedExplainer::sequence_byte(const ReceivedStep& step) {
  if (step.before.decoder.state == kStateDesignation && sequence_ &&
      vd_designation_role(step.byte) == DesignationRole::breaks_off) {
    // The designation ends without this byte, which is then read afresh.
    const std::string name(escape_sequence_name(sequence_->item.bytes.at(1)));
    // The cursor is taken from before this byte, since the state after it already includes what
    // the byte itself did.
    finish(name + ", broken off: the " + byte_name(step.byte) + " after it is read as it stands",
           step.before);
    // A copy with the state set to normal lets normal_byte() read the byte as text or as a code,
    // which may open a new sequence.
    ReceivedStep afresh = step;
    afresh.before.decoder.state = kStateNormal;
    normal_byte(afresh);
    return;
  }
  if (!sequence_) {
    // Opened before the explainer looked: its first bytes are not known.
    sequence_ = Sequence{{step.offset, {}, {}, {}}, step.before.decoder.state};
  }
  sequence_->item.bytes.push_back(step.byte);
  // The state after the second byte tells PRO1, PRO2 and designations apart in sequence_words().
  // By the last byte the decoder is back to normal and no longer shows it.
  if (sequence_->item.bytes.size() == 2) sequence_->state = step.after.decoder.state;
  if (step.after.decoder.state != kStateNormal) return;
  finish(sequence_words(step), step.after);
}

// Closes the sequence without adding the byte, which follows as a step of its own with the same
// offset.
void ReceivedExplainer::given_back(const ReceivedStep& step) {
  if (!sequence_) return;
  const std::vector<uint8_t>& bytes = sequence_->item.bytes;
  const uint8_t accent = bytes.size() > 1 ? bytes[1] : 0;
  std::string accent_words(accent_name(accent));
  if (accent_words.empty()) accent_words = "accent";
  finish("the " + accent_words + " is dropped: " + byte_name(step.byte) + " is read again",
         step.after);
}

void ReceivedExplainer::finish(std::string words, const DecoderView& after) {
  const std::vector<uint8_t>& bytes = sequence_->item.bytes;
  std::string names;
  if (!bytes.empty()) {
    names = std::string(control_name(bytes[0]));
    for (size_t i = 1; i < bytes.size(); ++i) {
      // After US the bytes are positions, so 0x45 reads "4/5"; elsewhere the same byte reads "E".
      names += " " + (bytes[0] == kUs ? position_name(bytes[i]) : byte_name(bytes[i]));
    }
  }
  // `bytes` refers into this item, so the names have to be complete before it is moved away.
  ExplainedItem item = std::move(sequence_->item);
  sequence_.reset();
  item.words = names + " \u2014 " + words;
  item.cursor = cursor_of(after);
  emit(std::move(item));
}

std::string ReceivedExplainer::sequence_words(const ReceivedStep& last) const {
  const std::vector<uint8_t>& bytes = sequence_->item.bytes;
  const DecoderView& after = last.after;
  const size_t count = bytes.size();
  // A sequence whose opening was not seen can end after a single known byte, too few for the cases
  // below.
  if (count < 2) return "sequence ends";
  switch (bytes[0]) {
    case kUs:
      // The place is read from the decoder, so it is where the cursor ended up, whatever the two
      // bytes asked for.
      return "cursor to " + cursor_words(after.row, after.col) +
             (after.decoder.on_row0 ? ", on the status row" : "");
    case kEsc:
      if (count == 2) return attribute_words(bytes[1], after);
      switch (sequence_->state) {
        case kStatePro1:
          return answer_words(bytes[2]);
        case kStateDesignation:
          return std::string(escape_sequence_name(bytes[1])) +
                 ": swallowed (the terminal has no other character sets)";
        case kStatePro2: {
          // At least three bytes are here, so both indexes hold. A whole command has four: ESC
          // 0x3A 0x69 0x43 finds "START ROULEAU", and the mode after it comes from the decoder.
          const std::string_view name = pro2_name(bytes[2], bytes[count - 1]);
          if (name.empty() || count != 4) return "PRO2: ignored";
          return std::string(name) + ": " + (after.decoder.page_mode ? "page mode" : "roll mode");
        }
        default:
          return swallowed_words(bytes[1], count - 2);
      }
    case kSs2:
    case kSyn: {
      const std::string prefix = bytes[0] == kSyn ? "as SS2: " : "";
      // Two bytes are a character by itself; three are an accent and the letter it should go on.
      if (count == 2) {
        const uint8_t shown = vd_special_shown(bytes[1]);
        return prefix + (shown ? quoted(glyph_text(shown))
                               : std::string("nothing shown: no such character"));
      }
      const std::string accent(accent_name(bytes[1]));
      const uint8_t shown = vd_accented_letter(bytes[1], bytes[2]);
      if (shown)
        return prefix + quoted(glyph_text(shown)) + ": " + accent + " on " + byte_name(bytes[2]);
      return prefix + "nothing shown: the " + accent + " goes on no letter; the " +
             byte_name(bytes[2]) + " is lost";
    }
    case kRep: {
      // Read as signed, so that a stored 0xFFFF counts as -1 and says "repeats nothing".
      const auto times = static_cast<int16_t>(after.decoder.seq1);
      if (times <= 0) return "repeats nothing";
      return quoted(glyph_text(after.decoder.last_char)) + " " + std::to_string(times) +
             (times == 1 ? " more time" : " more times");
    }
    default:
      return "sequence ends";
  }
}

void ReceivedExplainer::emit(ExplainedItem item) { sink_(item); }

}  // namespace host
