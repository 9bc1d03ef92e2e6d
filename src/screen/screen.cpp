// The text screen: adapter detection, video mode, hardware cursor, scrolling
// and the cell grid in text video memory.
#include "screen/screen.h"

#include "platform/platform.h"

constinit TextCursorRecord TextCursor;
constinit ScreenInfoRecord ScreenInfo;

namespace {

constexpr uint8_t kMonoMode = 7;
constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint8_t kGridRows = 25;
constexpr uint8_t kReverseVideo = 0x70;
constexpr uint8_t kNormalVideo = 0x07;
constexpr uint8_t kBlankChar = 0x20;
constexpr uint8_t kDisplayPage = 0;
constexpr uint16_t kSaveBytes = sizeof(ScreenInfo.saved);

// Cursor scan lines: bit 5 of the start line switches the cursor off; the
// visible shapes are the bottom two lines of the 14-line monochrome and the
// 8-line colour character cell.
struct CursorShape {
  uint8_t start_line;
  uint8_t end_line;
};
constexpr CursorShape kHiddenCursor = {0x20, 0x00};
constexpr CursorShape kMonoCursor = {11, 12};
constexpr CursorShape kColourCursor = {6, 7};

// Stands in for any cell beyond the last row (see cell_at).
uint8_t beyond_grid[2];

uint16_t cell_offset(uint8_t col, uint8_t row) {
  uint16_t stride = static_cast<uint16_t>((TextCursor.max_col + 1u) * 2u);
  return static_cast<uint16_t>(row * stride + col * 2u);
}

// Every read and write of a cell goes through here. The grid is 25 rows of
// max_col + 1 cells laid out linearly, so a column past max_col lands in a
// later row; `offset` is the byte offset of the cell's character, its
// attribute being the next byte. Nothing exists beyond the last row: there the
// caller gets a scratch cell holding a blank (space, attribute 0x07), refilled
// on every call, so reads see a blank and writes are dropped.
uint8_t* cell_at(uint16_t offset) {
  uint16_t grid_bytes = static_cast<uint16_t>(kGridRows * (TextCursor.max_col + 1u) * 2u);
  if (offset < grid_bytes) return ScreenInfo.cells + offset;
  beyond_grid[0] = kBlankChar;
  beyond_grid[1] = kNormalVideo;
  return beyond_grid;
}

// The monochrome adapter shows strings only in reverse or normal video.
uint8_t string_attr(uint8_t attr) {
  if (ScreenInfo.colour == 0 && attr != kReverseVideo) return kNormalVideo;
  return attr;
}

}  // namespace

void scr_detect_mode() {
  ScreenInfo.start_mode = bios_get_mode();
  uint8_t mono = ScreenInfo.start_mode == kMonoMode ? 1 : 0;
  ScreenInfo.mono = mono;
  ScreenInfo.colour = static_cast<uint8_t>(1 - mono);
  ScreenInfo.cells = video_memory(mono ? kMonoSegment : kColourSegment);
}

void scr_set_mode(uint8_t mode) { bios_set_mode(mode); }

void scr_set_cursor(uint8_t col, uint8_t row) {
  bios_set_cursor_position(kDisplayPage, row, col);
  TextCursor.col = col;
  TextCursor.row = row;
}

void scr_scroll_up(uint8_t lines, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  bios_scroll_up(lines, TextCursor.attr, top, left, bottom, right);
}

void scr_scroll_down(uint8_t lines, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  bios_scroll_down(lines, TextCursor.attr, top, left, bottom, right);
}

void scr_cursor_visible(int16_t visible) {
  CursorShape shape = kHiddenCursor;
  if (visible != 0) shape = ScreenInfo.mono ? kMonoCursor : kColourCursor;
  bios_set_cursor_shape(shape.start_line, shape.end_line);
}

void scr_put_string(uint8_t col, uint8_t row, const char* text, uint8_t attr) {
  attr = string_attr(attr);
  uint16_t offset = cell_offset(col, row);
  for (const char* c = text; *c != '\0'; ++c, offset = static_cast<uint16_t>(offset + 2)) {
    uint8_t* cell = cell_at(offset);
    cell[0] = static_cast<uint8_t>(*c);
    cell[1] = attr;
  }
}

uint8_t scr_get_char(uint8_t col, uint8_t row) { return cell_at(cell_offset(col, row))[0]; }

uint8_t scr_get_attr(uint8_t col, uint8_t row) { return cell_at(cell_offset(col, row))[1]; }

void scr_set_attr(uint8_t col, uint8_t row, uint8_t attr) {
  cell_at(cell_offset(col, row))[1] = attr;
}

void scr_put_cell(uint8_t col, uint8_t row, uint8_t ch, uint8_t attr) {
  uint8_t* cell = cell_at(cell_offset(col, row));
  cell[0] = ch;
  cell[1] = attr;
}

// The copy is of video memory, not of grid cells: 4000 bytes is the whole
// 80 x 25 screen, and in 40-column mode the visible page plus the memory
// behind it, which every adapter has.
void scr_save() {
  for (uint16_t i = 0; i < kSaveBytes; ++i) ScreenInfo.saved[i] = ScreenInfo.cells[i];
}

void scr_restore() {
  for (uint16_t i = 0; i < kSaveBytes; ++i) ScreenInfo.cells[i] = ScreenInfo.saved[i];
}
