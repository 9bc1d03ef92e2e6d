/*
 * Copies the terminal's capabilities out of terminfo and formats those with parameters on demand.
 * load() takes the plain strings without padding but keeps the formats raw, because padding can be
 * removed only after tiparm has filled in the parameters. The moves and colours then go through
 * caches that load() empties, so it must run again whenever another entry is set up. A missing
 * capability ends up as an empty string all the way through.
 */
#include "host/terminal/draw/terminal_strings.h"

// Functions, not macros: the names clash with the standard containers' members.
#define NCURSES_NOMACROS
#include <curses.h>

#include <cstring>

namespace host {
namespace {

// Folds the three ways of having no usable string, -1, null and empty, into null.
const char* capability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) || value == nullptr || *value == '\0' ? nullptr
                                                                                          : value;
}

// The string as it goes to the terminal: without the padding ("$<5>", "$<2*/>")
// that old entries ask for, which a terminal of today does not need and which
// would show as text.
std::string without_padding(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* at = text; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      const char* end = at + 2;
      while (*end != '\0' && std::strchr("0123456789.*/", *end) != nullptr) ++end;
      // Only a closed mark is dropped: "a$<5>b" becomes "ab", the loop's own step passing the
      // closing bracket. Anything else keeps its dollar sign as text.
      if (*end == '>') {
        at = end;
        continue;
      }
    }
    out += *at;
  }
  return out;
}

// The strings without parameters, by their terminfo names.
struct PlainString {
  std::string TerminalStrings::*member;
  const char* name;
};
constexpr PlainString kPlainStrings[] = {
    {&TerminalStrings::reset, "sgr0"},          {&TerminalStrings::default_colours, "op"},
    {&TerminalStrings::bold, "bold"},           {&TerminalStrings::blink, "blink"},
    {&TerminalStrings::underline, "smul"},      {&TerminalStrings::reverse, "rev"},
    {&TerminalStrings::clear, "clear"},         {&TerminalStrings::cursor_shown, "cnorm"},
    {&TerminalStrings::cursor_hidden, "civis"}, {&TerminalStrings::leave_full_screen, "rmcup"}};

// setf/setb number the eight colours blue-first, as the PC does, where setaf
// and setab put red first.
constexpr int kPcOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void TerminalStrings::load() {
  for (const PlainString& plain : kPlainStrings)
    this->*plain.member = without_padding(capability(plain.name));
  // tigetflag gives -1 for a name that is no flag and 0 for an absent one, so both count as not
  // set.
  bottom_right_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  const auto format = [](const char* name) {
    const char* value = capability(name);
    return value != nullptr ? std::string(value) : std::string();
  };
  cup_ = format("cup");
  cuf_ = format("cuf");
  hpa_ = format("hpa");
  rep_ = format("rep");
  foreground_ = format("setaf");
  background_ = format("setab");
  pc_colour_order_ = false;
  // The two colour formats are replaced as a pair, since one flag gives the numbering for both.
  if (foreground_.empty() || background_.empty()) {
    foreground_ = format("setf");
    background_ = format("setb");
    pc_colour_order_ = true;
  }
  has_colours = !foreground_.empty() && !background_.empty();
  moves_.clear();
  for (auto* cache : {&rights_, &columns_at_, &foregrounds_, &backgrounds_}) cache->clear();
}

// `index` is the caller's number and the place in the cache, `parameter` the number the terminal
// gets. The reference holds only until a later call makes the same cache grow.
const std::string& TerminalStrings::cached(std::vector<std::string>& cache, int index,
                                           const std::string& format, int parameter) {
  static const std::string none;
  if (format.empty() || index < 0) return none;
  const auto at = static_cast<size_t>(index);
  if (at >= cache.size()) cache.resize(at + 1);
  if (cache[at].empty()) cache[at] = without_padding(tiparm(format.c_str(), parameter));
  return cache[at];
}

const std::string& TerminalStrings::move(int row, int col) {
  // Row and column share one key: row 3, column 10 gives 3 * 65536 + 10 = 196618.
  const uint32_t key = static_cast<uint32_t>(row) << 16 | static_cast<uint16_t>(col);
  std::string& found = moves_[key];
  if (found.empty() && !cup_.empty()) found = without_padding(tiparm(cup_.c_str(), row, col));
  return found;
}

const std::string& TerminalStrings::right(int columns) {
  return cached(rights_, columns, cuf_, columns);
}

const std::string& TerminalStrings::column(int col) { return cached(columns_at_, col, hpa_, col); }

const std::string& TerminalStrings::foreground(int colour) {
  // Only the low three bits are reordered, and the bit for 8 is kept: colour 1 becomes 4, and
  // colour 9 becomes 12.
  const int number = pc_colour_order_ ? (colour & ~7) | kPcOrder[colour & 7] : colour;
  return cached(foregrounds_, colour, foreground_, number);
}

const std::string& TerminalStrings::background(int colour) {
  const int number = pc_colour_order_ ? (colour & ~7) | kPcOrder[colour & 7] : colour;
  return cached(backgrounds_, colour, background_, number);
}

std::string TerminalStrings::repeat(char ch, int count) const {
  return rep_.empty() ? std::string() : without_padding(tiparm(rep_.c_str(), ch, count));
}

}  // namespace host
