// The video adapter and its BIOS (INT 10h): text memory at B800h (32 KiB)
// and B000h (4 KiB), the text modes 1, 3 and 7, the cursor, scrolling, and
// on the VGA the EGA information call and the palette registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

enum class Adapter : uint8_t { vga, cga, mono };

// What the display needs of the video adapter.
struct VideoView {
  Adapter adapter;
  uint8_t mode;          // 1 (40 x 25), 3 (80 x 25) or 7 (80 x 25 mono)
  uint8_t columns;       // 40 or 80
  const uint8_t* cells;  // 25 rows of `columns` character/attribute pairs
  uint8_t cursor_row;
  uint8_t cursor_col;
  bool cursor_visible;        // shape not switched off by CH bit 5
  uint8_t palette[16];        // EGA palette registers (rgbRGB); CGA: standard values
  uint8_t cursor_start_line;  // the cursor shape as INT 10h AH=01h set it (CH)
  uint8_t cursor_end_line;    // (CL)
  // Counts the changes to anything above, the cells included: a view whose
  // count is the same as an earlier one's shows the same screen.
  uint64_t changes;
};

class Video {
 public:
  static constexpr uint16_t kColourSegment = 0xB800;
  static constexpr uint16_t kMonoSegment = 0xB000;

  explicit Video(Adapter adapter);

  Adapter adapter() const { return adapter_; }
  uint8_t mode() const { return mode_; }
  uint8_t columns() const { return mode_ == 1 ? 40 : 80; }

  void set_mode(uint8_t mode);
  void set_cursor_shape(uint8_t start_line, uint8_t end_line);
  // Inline: the program moves the cursor after every character.
  void set_cursor_position(uint8_t page, uint8_t row, uint8_t col) {
    if (page != 0) return;  // only page 0 is shown
    cursor_row_ = row;
    cursor_col_ = col;
    touched_ = true;
  }
  void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right);
  void scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right);
  // AL of the last scroll asked for: what the program asked a BIOS to do
  // matters beyond this BIOS, whose answer to some counts others do not share.
  uint8_t last_scroll_lines() const { return last_scroll_lines_; }
  uint8_t ega_info(uint8_t bl) const;
  void set_palette_register(uint8_t reg, uint8_t value);

  // A byte of text memory at B800h or B000h: an address without memory
  // reads as 0xFF (nothing drives the bus there) and takes no write.
  // Inline: the program reads and writes every cell through here.
  uint8_t read(uint16_t segment, uint16_t offset) {
    const uint8_t* at = byte_at(segment, offset);
    return at != nullptr ? *at : 0xFF;
  }
  void write(uint16_t segment, uint16_t offset, uint8_t value) {
    if (uint8_t* at = byte_at(segment, offset)) {
      *at = value;
      touched_ = true;
    }
  }
  // Memory sizes are even, so a cell at an even offset is whole or absent.
  void write_cell(uint16_t segment, uint16_t offset, uint8_t ch, uint8_t attr) {
    if (uint8_t* at = byte_at(segment, offset)) {
      at[0] = ch;
      at[1] = attr;
      touched_ = true;
    }
  }
  // The change count is brought up to date here: what the view shows is
  // compared with what the last view showed once anything was written since.
  VideoView view() const;

 private:
  struct Rect {
    uint8_t top, left, bottom, right;
  };
  // What a view shows, but the cells' place and the count.
  struct Shown {
    uint8_t mode = 0;
    uint8_t cursor_row = 0;
    uint8_t cursor_col = 0;
    uint8_t cursor_start = 0;
    uint8_t cursor_end = 0;
    std::array<uint8_t, 16> palette{};
    std::array<uint8_t, 25 * 80 * 2> cells{};  // the largest screen's
    size_t cells_size = 0;
    bool operator==(const Shown&) const = default;
  };
  bool has_mode(uint8_t mode) const;
  // The byte of text memory at segment:offset, or null where there is none.
  uint8_t* byte_at(uint16_t segment, uint16_t offset) {
    if (segment == kColourSegment)
      return offset < colour_memory_.size() ? &colour_memory_[offset] : nullptr;
    if (segment == kMonoSegment)
      return offset < mono_memory_.size() ? &mono_memory_[offset] : nullptr;
    return nullptr;
  }
  uint8_t* cells() { return mode_ == 7 ? mono_memory_.data() : colour_memory_.data(); }
  const uint8_t* cells() const { return mode_ == 7 ? mono_memory_.data() : colour_memory_.data(); }
  // The rectangle cut to the screen; false when nothing of it is left.
  bool clip(Rect& r) const;
  void blank_row(uint8_t row, const Rect& r, uint8_t attr);
  void copy_row(uint8_t to, uint8_t from, const Rect& r);

  Adapter adapter_;
  uint8_t mode_;
  uint8_t cursor_row_ = 0;
  uint8_t cursor_col_ = 0;
  uint8_t cursor_start_ = 6;
  uint8_t cursor_end_ = 7;
  uint8_t last_scroll_lines_ = 0;
  std::array<uint8_t, 16> palette_{};
  std::array<uint8_t, 0x8000> colour_memory_{};
  std::array<uint8_t, 0x1000> mono_memory_{};
  // Set by every write to what a view shows, and nothing more: a count kept
  // on every write made each write wait for the one before.
  mutable bool touched_ = true;  // cleared by the view that compares
  mutable uint64_t changes_ = 0;
  mutable Shown shown_;
};

}  // namespace pc
