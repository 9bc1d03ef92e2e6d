#include "host/terminal/notice.h"

#include <algorithm>
#include <cwchar>

#include "host/loop/clock.h"
#include "host/terminal/cp437.h"

namespace host {
namespace {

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

}  // namespace

void post_notice(std::string_view text) {
  Notice& notice = the_notice();
  notice.text.clear();
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (!notice.text.empty()) notice.text += '\n';
    const std::string safe = sanitize_notice(line, kMaxLineBytes);
    notice.text += safe;
    if (safe.size() < sanitize_notice(line, line.size()).size()) notice.text += kEllipsis;
    start = end + 1;
  }
  notice.posted_us = now_us();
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
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // UTF-8 C1 controls are C2 80..C2 9F.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    size_t length = 1;
    if (byte >= 0xC0) {
      length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      if (i + length > text.size()) break;
    }
    if (safe.size() + (c1 || byte < 0x20 || byte == 0x7F ? 1 : length) > max_bytes) break;
    if (c1 || byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xC0)) {
      safe += ' ';
      i += c1 ? 2 : 1;
    } else {
      safe.append(text.substr(i, length));
      i += length;
    }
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

}  // namespace host
