// The text screen: adapter detection, video mode, hardware cursor, scrolling
// and the cell grid in text video memory.
#include "program/screen/screen.h"

#include "program/platform.h"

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

// Where the grid is and how far it reaches, read once for a run of cell
// accesses: writing video memory cannot change them, and a run then keeps
// them at hand.
struct Grid {
  uint16_t segment;
  uint16_t stride;  // bytes a row: max_col + 1 cells of two bytes
  uint16_t size;    // bytes of all the rows
};

Grid the_grid() {
  const uint16_t stride = static_cast<uint16_t>((TextCursor.max_col + 1u) * 2u);
  return {ScreenInfo.video_segment, stride, static_cast<uint16_t>(kGridRows * stride)};
}

uint16_t cell_offset(const Grid& grid, uint8_t col, uint8_t row) {
  return static_cast<uint16_t>(row * grid.stride + col * 2u);
}

// Every read and write of a cell goes through these two. The grid is 25 rows
// of max_col + 1 cells laid out linearly, so a column past max_col lands in a
// later row; `offset` is the byte offset of a cell's character (even) or its
// attribute (odd). Nothing exists beyond the last row: a read there sees a
// blank (space, attribute 0x07) and a write is dropped.
uint8_t cell_read(const Grid& grid, uint16_t offset) {
  if (offset >= grid.size) return (offset & 1) != 0 ? kNormalVideo : kBlankChar;
  return video_read(grid.segment, offset);
}

void cell_write(const Grid& grid, uint16_t offset, uint8_t value) {
  if (offset < grid.size) video_write(grid.segment, offset, value);
}

// `offset` is a cell's (even) and the size is even: the cell is whole or
// beyond the last row.
void cell_put(const Grid& grid, uint16_t offset, uint8_t ch, uint8_t attr) {
  if (offset < grid.size) video_write_cell(grid.segment, offset, ch, attr);
}

// BIOSes disagree on a count above the rectangle's height (some blank it,
// some take the count as signed and scroll the other way), so such a count
// is asked for as the height, which every BIOS blanks the rectangle for.
uint8_t scroll_count(uint8_t lines, uint8_t top, uint8_t bottom) {
  if (bottom < top) return lines;
  const uint8_t height = static_cast<uint8_t>(bottom - top + 1);
  return lines > height ? height : lines;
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
  ScreenInfo.video_segment = mono ? kMonoSegment : kColourSegment;
}

void scr_set_mode(uint8_t mode) { bios_set_mode(mode); }

void scr_set_cursor(uint8_t col, uint8_t row) {
  bios_set_cursor_position(kDisplayPage, row, col);
  TextCursor.col = col;
  TextCursor.row = row;
}

void scr_scroll_up(uint8_t lines, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  bios_scroll_up(scroll_count(lines, top, bottom), TextCursor.attr, top, left, bottom, right);
}

void scr_scroll_down(uint8_t lines, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  bios_scroll_down(scroll_count(lines, top, bottom), TextCursor.attr, top, left, bottom, right);
}

void scr_cursor_visible(int16_t visible) {
  CursorShape shape = kHiddenCursor;
  if (visible != 0) shape = ScreenInfo.mono ? kMonoCursor : kColourCursor;
  bios_set_cursor_shape(shape.start_line, shape.end_line);
}

void scr_put_string(uint8_t col, uint8_t row, const char* text, uint8_t attr) {
  attr = string_attr(attr);
  const Grid grid = the_grid();
  uint16_t offset = cell_offset(grid, col, row);
  for (const char* c = text; *c != '\0'; ++c, offset = static_cast<uint16_t>(offset + 2)) {
    cell_put(grid, offset, static_cast<uint8_t>(*c), attr);
  }
}

uint8_t scr_get_char(uint8_t col, uint8_t row) {
  const Grid grid = the_grid();
  return cell_read(grid, cell_offset(grid, col, row));
}

uint8_t scr_get_attr(uint8_t col, uint8_t row) {
  const Grid grid = the_grid();
  return cell_read(grid, static_cast<uint16_t>(cell_offset(grid, col, row) + 1));
}

void scr_set_attr(uint8_t col, uint8_t row, uint8_t attr) {
  const Grid grid = the_grid();
  cell_write(grid, static_cast<uint16_t>(cell_offset(grid, col, row) + 1), attr);
}

void scr_put_cell(uint8_t col, uint8_t row, uint8_t ch, uint8_t attr) {
  const Grid grid = the_grid();
  cell_put(grid, cell_offset(grid, col, row), ch, attr);
}

// The copy is of video memory, not of grid cells: 4000 bytes is the whole
// 80 x 25 screen, and in 40-column mode the visible page plus the memory
// behind it, which every adapter has.
void scr_save() {
  for (uint16_t i = 0; i < kSaveBytes; ++i)
    ScreenInfo.saved[i] = video_read(ScreenInfo.video_segment, i);
}

void scr_restore() {
  for (uint16_t i = 0; i < kSaveBytes; ++i)
    video_write(ScreenInfo.video_segment, i, ScreenInfo.saved[i]);
}
