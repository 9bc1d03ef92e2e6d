// The PC screen on the user's terminal: each cell drawn as its code page 437
// glyph in the colours of its attribute, the cursor where the video cursor
// is, the rows placed as page_layout() says for the terminal's size. ncursesw
// sets the terminal up and gives it back; each frame puts the whole page into
// a FrameWriter, which alone knows what the terminal shows and writes only
// what changed, in one write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "host/terminal/draw/cell_look.h"
#include "host/terminal/draw/frame_writer.h"
#include "host/terminal/draw/page_layout.h"
#include "host/terminal/status_row.h"
#include "machine/machine.h"

typedef struct screen SCREEN;

namespace host {

class Display {
 public:
  Display() = default;
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Switches the terminal to full screen with raw keys. On failure (also for
  // a terminal that cannot move its cursor) the terminal is left as it was
  // and `error` says why.
  bool take_over(std::string& error);
  bool active() const { return screen_ != nullptr; }
  // Gives the terminal back as it was found. Safe to call more than once.
  void restore();

  // Whether draw() would change what the terminal shows: the video adapter's
  // change count moved since it last drew, or a notice came or went.
  bool stale(const pc::VideoView& view, uint64_t now_us) const;
  void draw(const pc::VideoView& view, uint64_t now_us);
  // When the screen changes without the machine (a notice ends), or UINT64_MAX.
  uint64_t next_change_us(uint64_t now_us) const;
  // The terminal changed size: everything is drawn again.
  void resize();
  // Before a stop: the terminal as it was found, for the shell.
  void suspend();
  // Back from a stop: full screen again, drawn whole, with the modes a shell
  // may have changed meanwhile.
  void resume();
  void beep();

  // A message shown ahead of the notices for as long as it is held (a menu
  // waiting for its key); empty lets it go.
  void hold_message(std::string text);
  // Messages stay up here (a viewer's place): they cover as little of the
  // page as they can, and never its bottom row.
  void lasting_messages() { lasting_messages_ = true; }

 private:
  void put_page(const pc::VideoView& view);
  void put_message(std::string_view message, uint8_t page_columns);
  // The host's help lines on the blank rows at the foot of the program's help.
  void put_help_lines(const pc::VideoView& view);
  void place_cursor(const pc::VideoView& view);
  void draw_title();
  // Forgets what the terminal shows: the next draw() draws everything.
  void draw_all_again();
  // Keeps the terminal's own title on its title stack, where it has one.
  void save_title();
  // Plain video, the cursor shown, the title and paste marks as they were.
  std::string leaving_bytes() const;

  SCREEN* screen_ = nullptr;
  ColourDepth depth_ = ColourDepth::none;
  FrameWriter writer_;
  CellLook looks_[256];  // by attribute, for the mode and palette below
  bool looks_made_ = false;
  bool looks_mono_ = false;
  uint8_t looks_palette_[16] = {};
  // Where the page goes on the terminal: when it moves, the terminal is
  // cleared and the page drawn anew.
  uint8_t page_columns_ = 0;
  PageLayout layout_;
  StatusRow status_row_;
  std::string shown_title_;
  std::string title_due_;  // the title's bytes, written with the frame
  bool title_saved_ = false;
  std::string held_message_;
  bool lasting_messages_ = false;
  // What the last draw() saw, to tell whether anything changed since.
  uint64_t drawn_changes_ = 0;
  uint32_t drawn_notice_generation_ = 0;
  uint64_t drawn_notice_ends_us_ = UINT64_MAX;
  bool must_draw_ = true;
  bool suspended_ = false;
};

}  // namespace host
