#include "host/web/screen_stream.h"

#include <algorithm>
#include <cstring>

#include "host/render/formats/vga_font.h"
#include "host/render/screen_shot.h"
#include "host/terminal/cp437.h"

namespace host {
namespace {

constexpr unsigned kRows = 25;
constexpr unsigned kGlyphLines = 16;
constexpr uint16_t kNoCursor = 0xFFFF;
constexpr uint8_t kBlinks = 1;
constexpr uint8_t kUnderlined = 2;

// The cell ops: a run of one attribute, a short skip, a long skip.
constexpr size_t kLongestRun = 128;
constexpr uint8_t kShortSkip = 0x80;
constexpr size_t kLongestShortSkip = 64;
constexpr uint8_t kLongSkip = 0xC0;
// Unchanged cells between two changed ones of the same attribute are sent
// again when that costs less than ending the run and starting another
// (a skip and a run's two bytes).
constexpr size_t kBridgedCells = 2;

void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void put_skip(std::vector<uint8_t>& out, size_t cells) {
  if (cells == 0) return;
  if (cells <= kLongestShortSkip) {
    out.push_back(static_cast<uint8_t>(kShortSkip | (cells - 1)));
  } else {
    out.push_back(static_cast<uint8_t>(kLongSkip | (cells - 1) >> 8));
    out.push_back(static_cast<uint8_t>(cells - 1));
  }
}

// The character a cell stands for in the page's text: its glyph, and a
// space for the codes the PC shows blank.
char16_t text_of(uint8_t code) {
  const char32_t glyph = cp437_glyph(code);
  return glyph == U'\u00A0' ? u' ' : static_cast<char16_t>(glyph);
}

}  // namespace

std::vector<uint8_t> hello_message(bool control) {
  std::vector<uint8_t> message = {'H', static_cast<uint8_t>(control ? 1 : 0)};
  for (unsigned code = 0; code < 256; ++code) {
    const GlyphRows& rows = vga_glyph(static_cast<uint8_t>(code));
    message.insert(message.end(), rows.begin(), rows.end());
  }
  for (unsigned code = 0; code < 256; ++code) put16(message, text_of(static_cast<uint8_t>(code)));
  return message;
}

CursorLines cursor_lines(uint8_t start_line, uint8_t end_line) {
  constexpr uint8_t kLineBits = 0x1F;
  constexpr uint8_t kCgaLines = 8;
  constexpr uint8_t kStretch = kGlyphLines / kCgaLines;
  uint8_t first = start_line & kLineBits;
  uint8_t last = end_line & kLineBits;
  if (last < kCgaLines) {
    // A shape in the lines of a CGA cell is stretched over the VGA's,
    // keeping a two-line cursor two lines thick at the bottom of its span.
    const auto stretched_last = static_cast<uint8_t>((last + 1) * kStretch - 1);
    first = last == first + 1 ? static_cast<uint8_t>(stretched_last - 1)
                              : static_cast<uint8_t>((first + 1) * kStretch - 1);
    last = stretched_last;
  }
  return {first, std::min<uint8_t>(last, kGlyphLines - 1)};
}

void ScreenStream::update(const pc::VideoView& view, std::vector<std::vector<uint8_t>>& messages) {
  if (up_to_date(view)) return;
  if (!started_ || view.mode != mode_ || view.columns != columns_ ||
      std::memcmp(view.palette, palette_, sizeof palette_) != 0) {
    send_looks(view, messages);
  }
  messages.emplace_back();
  send_cells(view, messages.back());
  started_ = true;
  sent_changes_ = view.changes;
}

void ScreenStream::send_looks(const pc::VideoView& view,
                              std::vector<std::vector<uint8_t>>& messages) {
  mode_ = view.mode;
  columns_ = view.columns;
  std::memcpy(palette_, view.palette, sizeof palette_);
  ScreenShot shot;  // the colours need only the mode and the palette
  shot.adapter = view.adapter;
  shot.mode = view.mode;
  shot.columns = view.columns;
  std::copy(view.palette, view.palette + 16, shot.palette.begin());
  std::vector<uint8_t>& message = messages.emplace_back();
  message = {'L', view.columns};
  for (unsigned attr = 0; attr < 256; ++attr) {
    const CellColours colours = cell_colours(shot, static_cast<uint8_t>(attr));
    for (const uint8_t ega : {colours.fg, colours.bg}) {
      const Rgb rgb = ega_rgb(ega);
      message.insert(message.end(), {rgb.r, rgb.g, rgb.b});
    }
    message.push_back(static_cast<uint8_t>((colours.blink ? kBlinks : 0) |
                                           (colours.underline ? kUnderlined : 0)));
  }
  cells_.assign(size_t{kRows} * view.columns * 2, 0);
  all_cells_due_ = true;
}

void ScreenStream::send_cells(const pc::VideoView& view, std::vector<uint8_t>& message) {
  const bool cursor_on =
      view.cursor_visible && view.cursor_row < kRows && view.cursor_col < view.columns;
  const CursorLines lines = cursor_lines(view.cursor_start_line, view.cursor_end_line);
  message.push_back('S');
  put16(message, cursor_on ? static_cast<uint16_t>(view.cursor_row * view.columns + view.cursor_col)
                           : kNoCursor);
  message.push_back(static_cast<uint8_t>(lines.first << 4 | lines.last));

  const size_t count = size_t{kRows} * view.columns;
  const uint8_t* now = view.cells;
  const auto changed = [&](size_t cell) {
    return all_cells_due_ || std::memcmp(now + cell * 2, &cells_[cell * 2], 2) != 0;
  };
  size_t at = 0;  // where the page's next op starts
  for (size_t cell = 0; cell < count;) {
    if (!changed(cell)) {
      ++cell;
      continue;
    }
    const uint8_t attr = now[cell * 2 + 1];
    // The run: changed cells of this attribute, and short gaps between them.
    size_t end = cell + 1;
    while (end < count && end - cell < kLongestRun && now[end * 2 + 1] == attr) {
      if (changed(end)) {
        ++end;
        continue;
      }
      size_t next = end;
      while (next < count && next - end < kBridgedCells && !changed(next) &&
             now[next * 2 + 1] == attr) {
        ++next;
      }
      if (next >= count || next - cell >= kLongestRun || !changed(next) ||
          now[next * 2 + 1] != attr) {
        break;
      }
      end = next;
    }
    put_skip(message, cell - at);
    message.push_back(static_cast<uint8_t>(end - cell - 1));
    message.push_back(attr);
    for (size_t k = cell; k < end; ++k) message.push_back(now[k * 2]);
    std::memcpy(&cells_[cell * 2], now + cell * 2, (end - cell) * 2);
    at = cell = end;
  }
  all_cells_due_ = false;
}

}  // namespace host
