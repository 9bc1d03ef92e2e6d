#include "machine/devices/video.h"

#include <algorithm>
#include <cstring>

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
  change(mode_, mode);
  fill_pairs(cells(), mode == 7 ? mono_memory_.size() : colour_memory_.size(), blank_char,
             blank_attr);
  change(cursor_row_, 0);
  change(cursor_col_, 0);
  change(cursor_start_, mode == 7 ? 11 : 6);
  change(cursor_end_, mode == 7 ? 12 : 7);
  for (size_t i = 0; i < palette_.size(); ++i) change(palette_[i], default_palette[i]);
}

void Video::set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  change(cursor_start_, start_line);
  change(cursor_end_, end_line);
}

// Eight bytes at a time, the pair four times over: a mode's fill is 32 KiB.
void Video::fill_pairs(TextByte* at, size_t count, uint8_t even, uint8_t odd) {
  TextByte pattern[8];
  for (size_t i = 0; i < sizeof pattern; i += 2) {
    pattern[i] = TextByte{even};
    pattern[i + 1] = TextByte{odd};
  }
  uint64_t wide = 0;
  std::memcpy(&wide, pattern, sizeof wide);
  uint64_t differs = 0;
  size_t i = 0;
  for (; i + sizeof wide <= count; i += sizeof wide) {
    uint64_t old = 0;
    std::memcpy(&old, at + i, sizeof old);
    differs |= old ^ wide;
    std::memcpy(at + i, &wide, sizeof wide);
  }
  for (; i + 1 < count; i += 2) {
    differs |= static_cast<uint64_t>(at[i] != TextByte{even}) | (at[i + 1] != TextByte{odd});
    at[i] = TextByte{even};
    at[i + 1] = TextByte{odd};
  }
  changes_ += differs != 0;
}

bool Video::clip(Rect& r) const {
  r.bottom = std::min<uint8_t>(r.bottom, rows - 1);
  r.right = std::min<uint8_t>(r.right, columns() - 1);
  return r.top <= r.bottom && r.left <= r.right;
}

void Video::blank_row(uint8_t row, const Rect& r, uint8_t attr) {
  TextByte* line = cells() + row * columns() * 2;
  fill_pairs(line + r.left * 2, (r.right - r.left + 1) * 2u, blank_char, attr);
}

void Video::copy_row(uint8_t to, uint8_t from, const Rect& r) {
  TextByte* base = cells();
  const size_t stride = columns() * 2;
  for (size_t at = r.left * 2; at < (r.right + 1) * 2u; ++at) {
    change(base[to * stride + at], static_cast<uint8_t>(base[from * stride + at]));
  }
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
  for (uint8_t row = r.bottom; row >= r.top + lines; --row) copy_row(row, row - lines, r);
  for (uint8_t row = r.top; row < r.top + lines; ++row) blank_row(row, r, attr);
}

uint8_t Video::ega_info(uint8_t bl) const {
  return (adapter_ == Adapter::vga && bl == ega_info_request) ? vga_memory_256k : bl;
}

void Video::set_palette_register(uint8_t reg, uint8_t value) {
  if (adapter_ == Adapter::vga && reg < palette_.size()) {
    change(palette_[reg], static_cast<uint8_t>(value & 0x3F));
  }
}

VideoView Video::view() const {
  VideoView v{};
  v.adapter = adapter_;
  v.mode = mode_;
  v.columns = columns();
  // Any object may be read as bytes.
  v.cells =
      reinterpret_cast<const uint8_t*>(mode_ == 7 ? mono_memory_.data() : colour_memory_.data());
  v.cursor_row = cursor_row_;
  v.cursor_col = cursor_col_;
  v.cursor_visible = !(cursor_start_ & cursor_off_bit);
  std::copy(palette_.begin(), palette_.end(), v.palette);
  v.cursor_start_line = cursor_start_;
  v.cursor_end_line = cursor_end_;
  v.changes = changes_;
  return v;
}

}  // namespace pc
