#include "host/terminal/status_row.h"

#include <climits>
#include <cwchar>

#include "host/terminal/cp437.h"

namespace host {
namespace {

constexpr char32_t kOnlineMark = U'C';

bool is_blank(char32_t glyph) { return glyph == U' ' || glyph == U'\u00A0'; }

// The row's words, runs of blanks made one.
std::u32string words_of(const pc::VideoView& view) {
  std::u32string words;
  bool blank = true;
  for (int col = 0; col < view.columns; ++col) {
    const char32_t glyph = col == kConnectionMarkColumn ? U' ' : cp437_glyph(view.cells[col * 2]);
    if (is_blank(glyph)) {
      blank = true;
      continue;
    }
    if (blank && !words.empty()) words += U' ';
    blank = false;
    words += glyph;
  }
  return words;
}

void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | ch >> 6);
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | ch >> 12);
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

void append_in_locale(std::string& out, char32_t glyph) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(glyph_for_locale(glyph)), &state);
  if (length != static_cast<size_t>(-1)) out.append(bytes, length);
}

}  // namespace

std::string StatusRow::look(const pc::VideoView& view) {
  const char32_t mark = cp437_glyph(view.cells[kConnectionMarkColumn * 2]);
  text_ = words_of(view);
  if (mark_ == kOnlineMark && mark != kOnlineMark) stale_ = text_;
  mark_ = mark;

  const std::u32string& fresh = text_ == stale_ ? std::u32string() : text_;
  title_ = "KAP";
  for (const std::u32string_view part :
       {std::u32string_view(fresh), std::u32string_view(&mark_, 1)}) {
    if (part.empty() || is_blank(part[0])) continue;
    title_ += ' ';
    for (char32_t glyph : part) append_in_locale(title_, glyph);
  }

  // While the cursor is on row 0 the row shows in the top row's place, but
  // only for as long as the service takes to write it: it is said once the
  // cursor has gone back.
  std::string message;
  if (view.cursor_row != 0 && text_ != shown_) {
    shown_ = text_;
    for (char32_t glyph : fresh) append_utf8(message, glyph);
  }
  return message;
}

}  // namespace host
