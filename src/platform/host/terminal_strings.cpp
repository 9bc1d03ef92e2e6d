/*
 * Reads the terminal's control strings from terminfo and hands them out with the padding removed.
 * load() fetches the fixed strings and the parameterised formats and empties the caches; the
 * movement and colour calls then expand a format on first use and keep the result. Curses must
 * have its terminal entry set up before load() runs, and a missing capability comes out as an
 * empty string.
 */
#include "platform/host/terminal_strings.h"

// Functions, not macros: the names clash with the standard containers' members.
#define NCURSES_NOMACROS
#include <curses.h>

#include <cstring>

namespace host {
namespace {

// tigetstr() returns -1 for a name that is not a string capability and null for one the terminal
// lacks; null stands for both here, and for an empty value.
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
      // Only a well-formed mark is skipped: "a$<5>b" gives "ab", but "a$<x>b" is kept whole.
      if (*end == '>') {
        at = end;
        continue;
      }
    }
    out += *at;
  }
  return out;
}

std::string plain(const char* name) { return without_padding(capability(name)); }

// setf/setb number the eight colours blue-first, as the PC does, where setaf
// and setab put red first.
constexpr int kPcOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void TerminalStrings::load() {
  reset = plain("sgr0");
  default_colours = plain("op");
  bold = plain("bold");
  blink = plain("blink");
  underline = plain("smul");
  reverse = plain("rev");
  clear = plain("clear");
  cursor_shown = plain("cnorm");
  cursor_hidden = plain("civis");
  // With automatic margins and no delayed wrap (xenl), writing the last cell moves the cursor on
  // and scrolls the screen.
  bottom_right_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  cup_ = capability("cup");
  cuf_ = capability("cuf");
  hpa_ = capability("hpa");
  rep_ = capability("rep");
  foreground_ = capability("setaf");
  background_ = capability("setab");
  pc_colour_order_ = false;
  // Both formats are replaced even if one was found, so that foreground and background share one
  // colour numbering.
  if (foreground_ == nullptr || background_ == nullptr) {
    foreground_ = capability("setf");
    background_ = capability("setb");
    pc_colour_order_ = true;
  }
  has_colours = foreground_ != nullptr && background_ != nullptr;
  moves_.clear();
  rights_.clear();
  columns_at_.clear();
  foregrounds_.clear();
  backgrounds_.clear();
}

// `index` picks the cache slot and `parameter` is the number sent. Growing the cache can move its
// strings, so use the returned reference before the next call on the same cache.
const std::string& TerminalStrings::cached(std::vector<std::string>& cache, int index,
                                           const char* format, int parameter) {
  static const std::string none;
  if (format == nullptr || index < 0) return none;
  const auto at = static_cast<size_t>(index);
  if (at >= cache.size()) cache.resize(at + 1);
  if (cache[at].empty()) cache[at] = without_padding(tiparm(format, parameter));
  return cache[at];
}

const std::string& TerminalStrings::move(int row, int col) {
  // Row in the upper 16 bits, column in the lower: row 2, column 5 gives 0x20005.
  const uint32_t key = static_cast<uint32_t>(row) << 16 | static_cast<uint16_t>(col);
  std::string& found = moves_[key];
  if (found.empty() && cup_ != nullptr) found = without_padding(tiparm(cup_, row, col));
  return found;
}

const std::string& TerminalStrings::right(int columns) {
  return cached(rights_, columns, cuf_, columns);
}

const std::string& TerminalStrings::column(int col) { return cached(columns_at_, col, hpa_, col); }

const std::string& TerminalStrings::foreground(int colour) {
  // Only the low three bits are reordered: in PC order colour 4 is sent as 1, and 12 as 8 | 1 = 9.
  const int number = pc_colour_order_ ? (colour & ~7) | kPcOrder[colour & 7] : colour;
  return cached(foregrounds_, colour, foreground_, number);
}

const std::string& TerminalStrings::background(int colour) {
  const int number = pc_colour_order_ ? (colour & ~7) | kPcOrder[colour & 7] : colour;
  return cached(backgrounds_, colour, background_, number);
}

// An empty result means that the terminal has no `rep`.
std::string TerminalStrings::repeat(char ch, int count) const {
  return rep_ != nullptr ? without_padding(tiparm(rep_, ch, count)) : std::string();
}

}  // namespace host
