#include "host/terminal/notice.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/loop/clock.h"
#include "program/core/local_commands.h"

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

}  // namespace host
