#include "host/terminal/notice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "host/loop/clock.h"
#include "machine/machine.h"
#include "program/core/local_commands.h"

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

// Whether `row` begins with `text` (40 characters) in `attr`.
bool row_shows(const pc::VideoView& view, unsigned row, const char* text, uint8_t attr) {
  const uint8_t* cells = view.cells + row * view.columns * 2;
  for (size_t col = 0; col < std::strlen(text); ++col) {
    if (cells[col * 2] != static_cast<uint8_t>(text[col]) || cells[col * 2 + 1] != attr) {
      return false;
    }
  }
  return true;
}

}  // namespace

void post_notice(std::string_view text) {
  Notice& notice = the_notice();
  notice.text = sanitize_notice(text);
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

void add_help_line(std::string_view text) { the_help_lines().push_back(sanitize_notice(text)); }

bool shows_help(const pc::VideoView& view) {
  constexpr unsigned kLastRow = 24;
  return row_shows(view, 0, kHelpTitle, kHelpTitleAttr) &&
         row_shows(view, kLastRow, kHelpFooter, kHelpTitleAttr);
}

std::string_view help_line(uint64_t now) {
  const std::vector<std::string>& lines = the_help_lines();
  if (lines.empty()) return {};
  return lines[now / kHelpLineShownUs % lines.size()];
}

uint64_t help_line_ends_us(uint64_t now) {
  if (the_help_lines().size() < 2) return UINT64_MAX;
  return (now / kHelpLineShownUs + 1) * kHelpLineShownUs;
}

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

void print_message(std::string_view message) {
  // One write, so that the line comes whole between other programs' output.
  const std::string line = "kap: " + sanitize_notice(message, message.size()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace host
