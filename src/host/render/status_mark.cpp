#include "host/render/status_mark.h"

#include <algorithm>

#include "program/videotex/videotex.h"

namespace host {
namespace {

constexpr PageWindowRecord kWindow{};
// The status row is the grid's first, so the cell's place is the same
// whatever the row's width.
static_assert(kWindow.top == 0);
constexpr uint16_t kMarkOffset = (kWindow.right - 1) * 2;
// The help screen reads the key that calls it and then the one that ends it.
constexpr unsigned kKeysOfTheHelpScreen = 2;

}  // namespace

StatusMark::StatusMark(pc::Machine& machine) : machine_(machine), shown_(machine.video().cells) {
  machine_.watch_cell(kMarkOffset, this);
}

StatusMark::~StatusMark() { machine_.watch_cell(0, nullptr); }

StatusMark::Cell StatusMark::cell() const { return {shown_[kMarkOffset], shown_[kMarkOffset + 1]}; }

void StatusMark::on(Event event) {
  switch (event) {
    case Event::character_read:
      // Writes followed by another read were not the mark's.
      page_wrote_ = page_wrote_ || written_since_read_;
      written_since_read_ = false;
      read_ = true;
      at_read_ = cell();
      break;
    case Event::character_written:
      written_since_read_ = true;
      if (!read_) page_wrote_ = true;
      break;
    case Event::attribute_written:
      // F4 brightens or dims the attributes alone, the mark's (black) as it is.
      if (read_) written_since_read_ = true;
      break;
    case Event::key_read:
      ++keys_read_;
      break;
    case Event::mode_set:
      shown_ = machine_.video().cells;
      page_wrote_ = true;
      covered_ = false;
      break;
    case Event::key_checked: {
      // The help screen puts back what it covered, the mark included.
      const bool page_wrote = page_wrote_ && keys_read_ < kKeysOfTheHelpScreen;
      const bool mark_wrote = read_ && written_since_read_;
      if (mark_wrote) {
        if (!covered_ || page_wrote) page_ = at_read_;
        mark_ = cell();
        covered_ = true;
      } else if (page_wrote) {
        covered_ = false;
      }
      read_ = false;
      written_since_read_ = false;
      page_wrote_ = false;
      keys_read_ = 0;
      break;
    }
  }
}

pc::VideoView StatusMark::page_view(const pc::VideoView& shown) const {
  if (!covered_ || cell() != mark_) return shown;
  const size_t size = std::min<size_t>(size_t{25} * shown.columns * 2, page_cells_.size());
  std::copy(shown.cells, shown.cells + size, page_cells_.begin());
  page_cells_[kMarkOffset] = page_.ch;
  page_cells_[kMarkOffset + 1] = page_.attr;
  pc::VideoView page = shown;
  page.cells = page_cells_.data();
  return page;
}

}  // namespace host
