/*
 * Holds the emulated text screen and works out when its picture has changed. Mode setting,
 * scrolling, cursor shape and palette calls alter the stored state at once and only raise
 * touched_; view() does the costly comparison later, against a copy of the last state that
 * differed. Drawing goes through cells(), which picks colour or mono memory from the current mode.
 */
#include "machine/devices/video.h"

#include <algorithm>

namespace pc {

namespace {

constexpr uint8_t rows = 25;
constexpr uint8_t blank_char = 0x20;
constexpr uint8_t blank_attr = 0x07;
constexpr uint8_t cursor_off_bit = 0x20;
constexpr uint8_t ega_info_request = 0x10;
constexpr uint8_t vga_memory_256k = 3;

// The EGA palette registers as the BIOS loads them for a colour text mode.
constexpr std::array<uint8_t, 16> default_palette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace

Video::Video(Adapter adapter) : adapter_(adapter), mode_(adapter == Adapter::mono ? 7 : 3) {
  set_mode(mode_);
}

bool Video::has_mode(uint8_t mode) const {
  switch (adapter_) {
    case Adapter::vga:
      return mode == 1 || mode == 3 || mode == 7;
    case Adapter::cga:
      return mode == 1 || mode == 3;
    case Adapter::mono:
      return mode == 7;
  }
  return false;
}

void Video::set_mode(uint8_t mode) {
  if (!has_mode(mode)) return;
  // Must precede cells(), which chooses the memory by mode_: otherwise a switch from mode 3 to 7
  // would blank colour memory.
  mode_ = mode;
  uint8_t* memory = cells();
  const size_t size = mode == 7 ? mono_memory_.size() : colour_memory_.size();
  for (size_t i = 0; i < size; i += 2) {
    memory[i] = blank_char;
    memory[i + 1] = blank_attr;
  }
  cursor_row_ = 0;
  cursor_col_ = 0;
  cursor_start_ = mode == 7 ? 11 : 6;
  cursor_end_ = mode == 7 ? 12 : 7;
  palette_ = default_palette;
  touched_ = true;
}

void Video::set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  cursor_start_ = start_line;
  cursor_end_ = end_line;
  touched_ = true;
}

// Only the far edges are pulled in: bottom 30 becomes 24, and a top of 25 then lies below it and
// gives false.
bool Video::clip(Rect& r) const {
  r.bottom = std::min<uint8_t>(r.bottom, rows - 1);
  r.right = std::min<uint8_t>(r.right, columns() - 1);
  return r.top <= r.bottom && r.left <= r.right;
}

void Video::blank_row(uint8_t row, const Rect& r, uint8_t attr) {
  uint8_t* line = cells() + row * columns() * 2;
  for (uint8_t col = r.left; col <= r.right; ++col) {
    line[col * 2] = blank_char;
    line[col * 2 + 1] = attr;
  }
  touched_ = true;
}

void Video::copy_row(uint8_t to, uint8_t from, const Rect& r) {
  uint8_t* base = cells();
  const size_t stride = columns() * 2;
  std::copy(base + from * stride + r.left * 2, base + from * stride + (r.right + 1) * 2,
            base + to * stride + r.left * 2);
  touched_ = true;
}

void Video::scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                      uint8_t right) {
  last_scroll_lines_ = lines;
  Rect r{top, left, bottom, right};
  if (!clip(r)) return;
  const uint8_t height = r.bottom - r.top + 1;
  if (lines == 0 || lines > height) lines = height;
  for (uint8_t row = r.top; row + lines <= r.bottom; ++row) copy_row(row, row + lines, r);
  for (uint8_t row = r.bottom - lines + 1; row <= r.bottom; ++row) blank_row(row, r, attr);
}

void Video::scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                        uint8_t right) {
  last_scroll_lines_ = lines;
  Rect r{top, left, bottom, right};
  if (!clip(r)) return;
  const uint8_t height = r.bottom - r.top + 1;
  if (lines == 0 || lines > height) lines = height;
  // Bottom up, again to read rows before overwriting them. Since lines is at least 1 here, row
  // stops without wrapping below 0.
  for (uint8_t row = r.bottom; row >= r.top + lines; --row) copy_row(row, row - lines, r);
  for (uint8_t row = r.top; row < r.top + lines; ++row) blank_row(row, r, attr);
}

uint8_t Video::ega_info(uint8_t bl) const {
  return (adapter_ == Adapter::vga && bl == ega_info_request) ? vga_memory_256k : bl;
}

void Video::set_palette_register(uint8_t reg, uint8_t value) {
  if (adapter_ == Adapter::vga && reg < palette_.size()) {
    palette_[reg] = value & 0x3F;
    touched_ = true;
  }
}

VideoView Video::view() const {
  VideoView v{};
  v.adapter = adapter_;
  v.mode = mode_;
  v.columns = columns();
  // Points into live memory, so later writes show through an old view.
  v.cells = cells();
  v.cursor_row = cursor_row_;
  v.cursor_col = cursor_col_;
  v.cursor_visible = !(cursor_start_ & cursor_off_bit);
  std::copy(palette_.begin(), palette_.end(), v.palette);
  v.cursor_start_line = cursor_start_;
  v.cursor_end_line = cursor_end_;
  if (touched_) {
    Shown now;
    now.mode = mode_;
    now.cursor_row = cursor_row_;
    now.cursor_col = cursor_col_;
    now.cursor_start = cursor_start_;
    now.cursor_end = cursor_end_;
    now.palette = palette_;
    now.cells_size = size_t{rows} * v.columns * 2;
    std::copy(v.cells, v.cells + now.cells_size, now.cells.begin());
    // Rewriting the same value, or writing outside the visible cells, leaves the count alone.
    // shown_ starts with mode 0, which no adapter has, so the first view counts as a change.
    if (!(now == shown_)) {
      shown_ = now;
      ++changes_;
    }
    touched_ = false;
  }
  v.changes = changes_;
  return v;
}

}  // namespace pc
