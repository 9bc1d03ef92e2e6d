/*
 * Splits a line description into words, takes the first as the target and applies the rest as
 * options to one LineSpec. The table of line forms decides whether the target is known, fits the
 * requested use and is well formed, and the options are looked at after that. Control runs both
 * ways between the two sources: make_line() begins with parse_line_spec(), which in turn calls
 * find_line_form() and line_forms(). The first problem ends the parse with nullopt and a message.
 */
#include "host/lines/line_spec.h"

#include <charconv>
#include <vector>

#include "host/lines/line_forms.h"

namespace host {
namespace {

// Blanks of any kind separate the words, so that a control character can
// never end up inside a target.
bool is_blank(char c) { return c == ' ' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F; }

// The words are views into `text`, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    // After trailing blanks there is no word left and i equals start, so no empty word is stored.
    if (i > start) found.push_back(text.substr(start, i - start));
  }
  return found;
}

struct SpecOption {
  std::string_view name;
  // Stores `value`; false when it is not a value the option takes.
  bool (*apply)(std::string_view value, LineSpec& line_spec);
  std::string_view expected;
};

constexpr SpecOption kSpecOptions[] = {
    {"protocol",
     [](std::string_view value, LineSpec& line_spec) {
       // A token of RFC 7230: what a Sec-WebSocket-Protocol value may hold.
       for (const char c : value) {
         // Bytes above 0x7F are refused whether char is signed or not: as negative values they
         // meet the first test, as positive ones the second.
         if (c <= 0x20 || c >= 0x7F ||
             std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos) {
           return false;
         }
       }
       // An empty value is stored before it is refused, which does no harm because the caller then
       // drops the whole spec.
       line_spec.protocol = value;
       return !value.empty();
     },
     "a subprotocol name"},
    {"frames",
     [](std::string_view value, LineSpec& line_spec) {
       if (value != "text" && value != "binary") return false;
       line_spec.frames = value == "text" ? WsFrames::text : WsFrames::binary;
       return true;
     },
     "text or binary"},
    {"ping",
     [](std::string_view value, LineSpec& line_spec) {
       unsigned seconds = 0;
       const auto [end, failure] = std::from_chars(value.begin(), value.end(), seconds);
       // from_chars() stops at the first character that is no digit, so the test on `end` refuses
       // "10s". An empty value, "-1" and a number too big for unsigned come back as a failure. The
       // limit of 3600 also makes the cast to uint16_t lossless.
       if (failure != std::errc() || end != value.end() || seconds > 3600) return false;
       line_spec.ping_seconds = static_cast<uint16_t>(seconds);
       return true;
     },
     "seconds from 0 to 3600"},
};

bool takes(const LineForm& form, LineUse use) {
  // A null factory in the table is what marks a form as not available for that use.
  return use == LineUse::dialled ? form.make_link != nullptr : form.make_line != nullptr;
}

std::string known_forms(LineUse use) {
  std::string text;
  for (const LineForm& form : line_forms()) {
    if (!takes(form, use)) continue;
    if (!text.empty()) text += ", ";
    text += form.usage;
  }
  return text;
}

}  // namespace

std::optional<LineSpec> parse_line_spec(std::string_view text, std::string& error, LineUse use) {
  const std::vector<std::string_view> found = words(text);
  if (found.empty()) {
    error = "no line given: expected one of " + known_forms(use);
    return std::nullopt;
  }
  LineSpec line_spec;
  line_spec.target = found[0];
  const LineForm* form = find_line_form(line_spec.target);
  if (form == nullptr || !takes(*form, use)) {
    error = (use == LineUse::dialled ? "the modem cannot dial '" : "unknown line '") +
            line_spec.target + "': expected one of " + known_forms(use);
    return std::nullopt;
  }
  if (std::string why = form->parse(line_spec.target); !why.empty()) {
    error = std::move(why);
    return std::nullopt;
  }
  for (size_t i = 1; i < found.size(); ++i) {
    const std::string_view word = found[i];
    const size_t equals = word.find('=');
    // The split is at the first '=': "ping=10" gives "ping" and "10". Without one, `name` is the
    // whole word, and the npos test below keeps a bare "ping" from matching.
    const std::string_view name = word.substr(0, equals);
    const SpecOption* option = nullptr;
    for (const SpecOption& candidate : kSpecOptions) {
      if (candidate.name == name && equals != std::string_view::npos) option = &candidate;
    }
    if (option == nullptr) {
      error = "unknown option '" + std::string(word) +
              "': the options are protocol=NAME, frames=text|binary and ping=SECONDS";
      return std::nullopt;
    }
    if (!form->websocket) {
      error = "option '" + std::string(word) + "' is for ws:// and wss:// lines only";
      return std::nullopt;
    }
    // Options apply in the order written, so with "ping=10 ping=20" the later value stays.
    if (!option->apply(word.substr(equals + 1), line_spec)) {
      error = "bad value in '" + std::string(word) + "': expected " + std::string(option->expected);
      return std::nullopt;
    }
  }
  return line_spec;
}

}  // namespace host
