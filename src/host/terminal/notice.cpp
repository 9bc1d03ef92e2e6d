#include "host/terminal/notice.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include "host/loop/clock.h"
#include "host/terminal/cp437.h"

namespace host {
namespace {

// The well-formed UTF-8 sequences of two bytes or more, by their first byte:
// how long they are and the range of their second byte (the bytes after it
// are 80..BF). What no row takes is never a first byte.
struct LeadBytes {
  uint8_t first, last;
  uint8_t length;
  uint8_t second_min, second_max;
};
constexpr LeadBytes kLeadBytes[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF},  // C0 and C1 would be overlong
    {0xE0, 0xE0, 3, 0xA0, 0xBF},  // below A0, overlong
    {0xE1, 0xEC, 3, 0x80, 0xBF},  // U+1000 to U+CFFF
    {0xED, 0xED, 3, 0x80, 0x9F},  // above 9F, a surrogate
    {0xEE, 0xEF, 3, 0x80, 0xBF},  // U+E000 to U+FFFF
    {0xF0, 0xF0, 4, 0x90, 0xBF},  // below 90, overlong
    {0xF1, 0xF3, 4, 0x80, 0xBF},  // U+40000 to U+FFFFF
    {0xF4, 0xF4, 4, 0x80, 0x8F},  // above 8F, beyond U+10FFFF
};

struct Piece {
  size_t length;  // bytes of `text` it takes
  bool well_formed;
};

// The character at the start of `text`, or the longest start of one that is
// cut short or goes wrong (at least one byte), which stands for one '?'.
Piece next_piece(std::string_view text) {
  const auto lead = static_cast<uint8_t>(text[0]);
  if (lead < 0x80) return {1, true};
  const auto row =
      std::find_if(std::begin(kLeadBytes), std::end(kLeadBytes),
                   [lead](const LeadBytes& r) { return lead >= r.first && lead <= r.last; });
  if (row == std::end(kLeadBytes)) return {1, false};
  for (size_t i = 1; i < row->length; ++i) {
    if (i == text.size()) return {i, false};
    const auto byte = static_cast<uint8_t>(text[i]);
    const uint8_t min = i == 1 ? row->second_min : 0x80;
    const uint8_t max = i == 1 ? row->second_max : 0xBF;
    if (byte < min || byte > max) return {i, false};
  }
  return {row->length, true};
}

// C0, DEL, and C1 (U+0080 to U+009F, written C2 80 to C2 9F).
bool is_control(std::string_view character) {
  const auto lead = static_cast<uint8_t>(character[0]);
  if (lead < 0x20 || lead == 0x7F) return true;
  return lead == 0xC2 && static_cast<uint8_t>(character[1]) <= 0x9F;
}

struct Notice {
  std::string text;
  uint64_t posted_us = 0;
  uint32_t generation = 0;
};

Notice& the_notice() {
  static Notice notice;
  return notice;
}

std::vector<std::string>& the_help_lines() {
  static std::vector<std::string> lines;
  return lines;
}

// Longer lines are cut: a notice is read at a glance.
constexpr size_t kMaxLineBytes = 200;
constexpr std::string_view kEllipsis = "\u2026";
constexpr char32_t kEllipsisCharacter = U'\u2026';

// One character of valid UTF-8 at `text[at]`, `at` moved past it.
char32_t next_character(std::string_view text, size_t& at) {
  const auto lead = static_cast<uint8_t>(text[at++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t ch = lead & (0x3F >> extra);
  for (int i = 0; i < extra && at < text.size(); ++i) {
    ch = ch << 6 | (static_cast<uint8_t>(text[at++]) & 0x3F);
  }
  return ch;
}

// Whether `ch` takes one column as the terminal shows it: a character the
// locale cannot show is drawn as an ASCII stand-in.
bool one_column(char32_t ch) {
  return glyph_for_locale(ch) != ch || wcwidth(static_cast<wchar_t>(ch)) == 1;
}

std::u32string row_characters(std::string_view line) {
  std::u32string characters;
  for (size_t at = 0; at < line.size();) {
    const char32_t ch = next_character(line, at);
    if (ch == kEllipsisCharacter && glyph_for_locale(ch) != ch) {
      characters += U"...";
    } else {
      characters += one_column(ch) ? ch : U'?';
    }
  }
  return characters;
}

// Parts of a line are set apart with it; a row breaks there first.
constexpr std::u32string_view kSeparator = U" \u00B7 ";

// `line` in rows of `columns`, broken at the last separator that fits, else
// at the last space.
void wrap(std::u32string_view line, size_t columns, std::vector<std::u32string>& rows) {
  do {
    size_t length = std::min(line.size(), columns);
    size_t skip = 0;
    if (length < line.size()) {
      const size_t separator = line.substr(0, columns + kSeparator.size()).rfind(kSeparator);
      const size_t space = line.substr(0, columns + 1).rfind(U' ');
      if (separator != std::u32string_view::npos && separator > 0) {
        length = separator;
        skip = kSeparator.size();
      } else if (space != std::u32string_view::npos && space > 0) {
        length = space;
      }
    }
    rows.emplace_back(line.substr(0, length));
    line.remove_prefix(length + skip);
    while (!line.empty() && line.front() == U' ') line.remove_prefix(1);
  } while (!line.empty());
}

// `text` as a notice holds it: each line made safe and cut.
std::string notice_text(std::string_view text) {
  std::string safe_text;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (!safe_text.empty()) safe_text += '\n';
    const std::string safe = sanitize_notice(line, kMaxLineBytes);
    safe_text += safe;
    if (safe.size() < sanitize_notice(line, line.size()).size()) safe_text += kEllipsis;
    start = end + 1;
  }
  return safe_text;
}

void show(std::string text) {
  Notice& notice = the_notice();
  notice.text = std::move(text);
  notice.posted_us = now_us();
  ++notice.generation;
}

}  // namespace

void post_notice(std::string_view text) { show(notice_text(text)); }

void add_notice_line(std::string_view text) {
  const std::string_view shown = current_notice(now_us());
  show(shown.empty() ? notice_text(text) : std::string(shown) + '\n' + notice_text(text));
}

void withdraw_notice(std::string_view text) {
  Notice& notice = the_notice();
  const std::string line = notice_text(text);
  std::vector<std::string_view> kept;
  bool found = false;
  std::string_view rest = notice.text;
  while (!rest.empty()) {
    const std::string_view shown = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), shown.size() + 1));
    if (!found && shown == line) {
      found = true;
    } else {
      kept.push_back(shown);
    }
  }
  if (!found) return;
  std::string text_kept;
  for (const std::string_view shown : kept) {
    text_kept += (text_kept.empty() ? "" : "\n") + std::string(shown);
  }
  notice.text = std::move(text_kept);
  ++notice.generation;
}

std::string_view current_notice(uint64_t now) {
  const Notice& notice = the_notice();
  if (notice.text.empty() || now - notice.posted_us >= kNoticeShownUs) return {};
  return notice.text;
}

uint64_t notice_ends_us(uint64_t now) {
  if (current_notice(now).empty()) return UINT64_MAX;
  return the_notice().posted_us + kNoticeShownUs;
}

uint32_t notice_generation() { return the_notice().generation; }

std::string sanitize_notice(std::string_view text, size_t max_bytes) {
  std::string safe;
  safe.reserve(std::min(text.size(), max_bytes));
  while (!text.empty()) {
    const Piece piece = next_piece(text);
    const std::string_view character = text.substr(0, piece.length);
    const std::string_view shown =
        piece.well_formed && !is_control(character) ? character : std::string_view("?");
    if (safe.size() + shown.size() > max_bytes) break;
    safe += shown;
    text.remove_prefix(piece.length);
  }
  return safe;
}

std::vector<std::u32string> notice_rows(std::string_view text, size_t columns, size_t max_rows) {
  std::vector<std::u32string> rows;
  if (text.empty() || columns == 0 || max_rows == 0) return rows;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    wrap(row_characters(text.substr(start, end - start)), columns, rows);
    start = end + 1;
  }
  if (rows.size() <= max_rows) return rows;
  rows.resize(max_rows);
  // The ellipsis in place of the last character, or of a blank after it.
  std::u32string& last = rows.back();
  const std::u32string ellipsis = row_characters(kEllipsis);
  if (last.size() + ellipsis.size() > columns) {
    last.resize(columns - std::min(columns, ellipsis.size()));
    // Whole words before it, where there is a space to cut at.
    if (const size_t space = last.rfind(U' '); space != std::u32string::npos && space > 0) {
      last.resize(space + 1);
    }
  }
  last += ellipsis;
  return rows;
}

void add_help_line(std::string_view text) {
  std::vector<std::string>& lines = the_help_lines();
  const std::string safe = sanitize_notice(text);
  if (std::find(lines.begin(), lines.end(), safe) == lines.end()) lines.push_back(safe);
}

std::span<const std::string> help_lines() { return the_help_lines(); }

void print_message(std::string_view message) {
  // One write, so that the line comes whole between other programs' output.
  const std::string line = "kap: " + sanitize_notice(message, message.size()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace host
