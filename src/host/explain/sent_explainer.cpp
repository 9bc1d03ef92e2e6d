// The bytes the terminal sends, named by what sends them: the keyboard's
// table for keys, the decoder's table for the answers to the service's
// queries.
#include <algorithm>

#include "host/explain/stream_explainer.h"
#include "host/explain/videotex_words.h"
#include "host/render/formats/text_formats.h"
#include "host/terminal/keys/key_names.h"
#include "program/keyboard/keyboard.h"
#include "program/minitel.h"
#include "program/videotex/videotex.h"

namespace host {
namespace {

// SOH and EOT frame an answer to a query: next_item() takes both, and what lies between them, as
// one item.
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kSymbol = 0x17;  // what the keyboard puts before a sign
constexpr uint8_t kLastQuery = 0x7F;

bool printable(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// An item cut from the front of the bytes: how many it takes and what to call them. The length is
// at least 1, or sent() would not move on.
struct Named {
  size_t length;
  std::string words;
};

// The character of a key that sends `bytes`, as the keyboard's table says.
std::optional<std::string> key_character(std::span<const uint8_t> bytes) {
  const int16_t key = kbd_key_sending(bytes.data(), static_cast<uint8_t>(bytes.size()));
  // Only key numbers from 1 to just below kScanCodeBase are shown as a glyph. For the rest the
  // caller tries a shorter length, then names the byte alone.
  if (key <= 0 || key >= kScanCodeBase) return std::nullopt;
  return "\"" + glyph_text(static_cast<uint8_t>(key)) + "\"";
}

// Works back from an answer to its query: asks the decoder's table for the answer to each query
// from 0x00 to 0x7F and takes the first that has the same bytes. Where two queries share an
// answer, the lower one is named.
std::string answered_query(std::span<const uint8_t> bytes) {
  for (unsigned query = 0; query <= kLastQuery; ++query) {
    const uint8_t* answer = nullptr;
    const uint8_t length = vd_pro1_answer(static_cast<uint8_t>(query), &answer);
    // The lengths are compared first, so a query with no answer is passed over without its pointer
    // being read: `bytes` holds at least SOH and EOT.
    if (length == bytes.size() && std::equal(bytes.begin(), bytes.end(), answer)) {
      const std::string_view name = pro1_name(static_cast<uint8_t>(query));
      return "the answer to " +
             (name.empty() ? "PRO1 " + byte_name(static_cast<uint8_t>(query)) : std::string(name));
    }
  }
  return "identification";
}

// Needs two bytes in `rest`, which next_item() checks, and takes both even when the code has no
// name.
Named sep_key(std::span<const uint8_t> rest) {
  const uint8_t code = rest[1];
  std::string words = "SEP " + byte_name(code) + " \u2014 ";
  const std::string_view name = minitel_key_name(code);
  if (!name.empty()) return {2, words + std::string(name)};
  if (code == minitel::kConnectionReport) return {2, words + "connection report"};
  return {2, words + "unknown function key"};
}

// The item that begins `rest`.
Named next_item(std::span<const uint8_t> rest) {
  const uint8_t first = rest[0];
  if (first == minitel::kSep && rest.size() >= 2) return sep_key(rest);
  // The longer sequence is tried first, so that a key sending three bytes is not cut short where
  // its first two are a key's bytes as well.
  for (size_t length : {size_t{3}, size_t{2}}) {
    if ((first == minitel::kSs2 || first == kSymbol) && rest.size() >= length) {
      if (std::optional<std::string> character = key_character(rest.first(length))) {
        std::string names(control_name(first));
        for (size_t i = 1; i < length; ++i) names += " " + byte_name(rest[i]);
        return {length, names + " \u2014 " + *character};
      }
    }
  }
  if (first == kSoh) {
    const auto end = std::find(rest.begin(), rest.end(), kEot);
    // With no EOT among these bytes the SOH is named alone below, and what follows it is read as
    // items of their own.
    if (end != rest.end()) {
      const auto length = static_cast<size_t>(end - rest.begin()) + 1;
      return {length, "SOH \u2026 EOT \u2014 " + answered_query(rest.first(length))};
    }
  }
  if (printable(first)) {
    const auto end = std::find_if_not(rest.begin(), rest.end(), printable);
    const auto length = static_cast<size_t>(end - rest.begin());
    return {length, "\"" + std::string(rest.begin(), end) + "\""};
  }
  return {1, byte_name(first)};
}

}  // namespace

void SentExplainer::sent(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const Named item = next_item(bytes);
    sink_({offset_,
           {bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(item.length)},
           item.words,
           std::nullopt});
    // The offset runs on from one call to the next, while the bytes do not: a sequence split over
    // two calls is named in two parts.
    offset_ += item.length;
    bytes = bytes.subspan(item.length);
  }
}

}  // namespace host
