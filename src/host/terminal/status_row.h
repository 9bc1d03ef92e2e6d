// The status row (row 0) where the terminal has no row for it (24 rows): the
// terminal's title shows it, and what a service writes there while the
// cursor is elsewhere ("Service inexistant", "Dernière page", a pushed
// message) is also shown as a message, since many never see their title.
// What stood there when a call ended is stale: the title leaves it out
// until row 0 changes.
#pragma once

#include <string>

#include "machine/machine.h"

namespace host {

// The column of the program's connection mark ("C" or "F") on row 0: KAP's
// status, not the service's text.
inline constexpr int kConnectionMarkColumn = 38;

class StatusRow {
 public:
  // Looks at row 0 of `view` (the program's screen, not its help). Returns,
  // as UTF-8, what the service has written there since it was last said, once
  // the cursor has left the row; empty when there is nothing new.
  std::string look(const pc::VideoView& view);
  // "KAP", the row's words but stale ones, and the mark, in the locale's
  // encoding.
  const std::string& title() const { return title_; }

 private:
  std::u32string text_;   // row 0's words, the mark left out
  std::u32string shown_;  // the text last said
  std::u32string stale_;  // the text when the last call ended
  char32_t mark_ = U' ';
  std::string title_ = "KAP";
};

}  // namespace host
