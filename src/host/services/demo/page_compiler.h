// The demo service's pages are written in a small text format and compiled
// into videotex bytes when the service starts.
//
//   # a comment
//   @pos ROW COL          cursor to row 1-24, column 1-40
//   @fg COLOUR            black red green yellow blue magenta cyan white
//   @bg COLOUR
//   @size SIZE            normal tall wide double
//   @flash on|off
//   @inverse on|off
//   @roll on|off          roll mode (the page scrolls at the bottom) or page mode
//   @mosaic ROW COL [COLOUR]
//   ..##..rr              a picture, three pixel lines per character row, two
//   ..##..rr              pixels per character: '.' or ' ' off, '#' lit in
//   ##..##..              COLOUR (white by default), k r g y b m c w lit in
//   @end                  that colour (one colour per character)
//   @field ROW COL LENGTH the input field the user types into
//   @enqrom ROW COL       asks the terminal who it is; the answer shows there
//   any other line        text (UTF-8; accents and signs become SS2 codes)
//
// Consecutive text lines are separated by CR LF; @pos and @mosaic start a new
// run. Text may change attributes inline with the directives' words in braces:
// "{fg red}rouge {fg green}vert".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace demo {

struct Position {
  uint8_t row;
  uint8_t col;
  bool operator==(const Position&) const = default;
};

struct InputField {
  Position at;
  uint8_t length;
  bool operator==(const InputField&) const = default;
};

struct Page {
  // From the page clear to the cursor standing in the input field, if any.
  std::string bytes;
  std::optional<InputField> field;
  std::optional<Position> identification;
  // The page ends in roll mode; the next page has to stop it.
  bool leaves_roll_mode = false;
};

// Compiles a page source; on a fault returns nothing and sets `error` to
// "line N: what is wrong".
std::optional<Page> compile_page(std::string_view source, std::string& error);

}  // namespace demo
