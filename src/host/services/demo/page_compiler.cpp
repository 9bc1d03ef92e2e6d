/*
 * Compiles a page's source in one pass, line by line, appending terminal bytes to the page as it
 * goes. While doing so it keeps its own copy of the cursor's row, column and character width,
 * which is how text that would leave the page is refused at compile time. Mosaic lines are the
 * exception: they are gathered first and encoded when the closing line arrives. The first fault is
 * kept as the error and stops the work, and no page is returned then. A compiler object serves for
 * one source, since the finished page is moved out of it.
 */
#include "host/services/demo/page_compiler.h"

#include <charconv>
#include <vector>

#include "host/services/demo/videotex_codes.h"

namespace demo {
namespace {

constexpr uint8_t kLastRow = 24;
constexpr uint8_t kLastCol = 40;

struct Size {
  std::string_view name;
  char code;
  uint8_t width;  // columns per character
};

constexpr Size kSizes[] = {
    {"normal", 'L', 1}, {"tall", 'M', 1}, {"wide", 'N', 2}, {"double", 'O', 2}};

// The words are views into `text`, so they are good only while the source is. Runs of spaces count
// as one separator and an empty word is never returned; a tab is part of a word.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Takes the word only if all of it is a number: "12x" and "+5" are refused. A negative number
// passes here, so callers check the range.
std::optional<int> number(std::string_view word) {
  int value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<bool> on_off(std::string_view word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

// Mosaic pixel: off, or lit in a colour (-1: the block's colour).
struct Pixel {
  bool lit = false;
  int colour = -1;
};

std::optional<Pixel> pixel_of(char c) {
  if (c == '.' || c == ' ') return Pixel{};
  if (c == '#') return Pixel{true, -1};
  // The index in this string is the colour number itself, so the order must match the one
  // colour_number() uses: 'r' is 1 as "red" is.
  constexpr std::string_view kLetters = "krgybmcw";  // in Minitel colour order
  size_t colour = kLetters.find(c);
  if (colour == std::string_view::npos) return std::nullopt;
  return Pixel{true, static_cast<int>(colour)};
}

class Compiler {
 public:
  std::optional<Page> run(std::string_view source) {
    page_.bytes = {code::kClearPage, code::kCursorOff};
    size_t start = 0;
    while (start < source.size() && ok()) {
      size_t end = source.find('\n', start);
      if (end == std::string_view::npos) end = source.size();
      std::string_view line = source.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++line_number_;
      handle_line(line);
      start = end + 1;
    }
    if (ok() && in_mosaic_) fail("@mosaic without @end");
    if (!ok()) return std::nullopt;
    page_.leaves_roll_mode = roll_;
    // The field is drawn last, wherever its directive stood, so that the cursor is left in it
    // after all other output. A field of 16 is one dot and a repeat of 15, then the cursor goes
    // back to its start. A field of 1 skips the repeat, whose count starts at 1.
    if (page_.field) {
      const InputField& field = *page_.field;
      page_.bytes += position(field.at.row, field.at.col) + ".";
      if (field.length > 1) page_.bytes += repeat(field.length - 1);
      page_.bytes += position(field.at.row, field.at.col) + code::kCursorOn;
    }
    return std::move(page_);
  }

  const std::string& error() const { return error_; }

 private:
  bool ok() const { return error_.empty(); }
  void fail(std::string_view what) {
    // Keeps the first message only; a later failure on the way out does not replace it.
    if (ok()) error_ = "line " + std::to_string(line_number_) + ": " + std::string(what);
  }

  void handle_line(std::string_view line) {
    // This test has to come before the ones for '#' and '@': inside a picture a line such as
    // "##..##" is pixels, not a comment. The closing line must be exactly "@end"; with a trailing
    // space it would be kept as pixels.
    if (in_mosaic_) {
      if (line == "@end") {
        end_mosaic();
      } else {
        mosaic_lines_.emplace_back(line);
      }
      return;
    }
    if (!line.empty() && line[0] == '#') return;
    if (!line.empty() && line[0] == '@') {
      directive(split_words(line.substr(1)));
      return;
    }
    text_line(line);
  }

  void directive(const std::vector<std::string_view>& words) {
    if (words.empty()) return fail("empty directive");
    std::string_view name = words[0];
    if (name == "pos") return pos(words);
    if (name == "mosaic") return begin_mosaic(words);
    if (name == "field") return field(words);
    if (name == "enqrom") return enqrom(words);
    if (name == "roll") return roll(words);
    // Any other name is tried as an attribute, which reports the unknown ones. Attributes leave
    // the text run open, so a colour change between two text lines does not disturb their line
    // break.
    attribute(words);
  }

  // Reads ROW COL from words[1], words[2].
  std::optional<Position> position_arg(const std::vector<std::string_view>& words) {
    if (words.size() < 3) return fail("expected ROW COL"), std::nullopt;
    std::optional<int> row = number(words[1]);
    std::optional<int> col = number(words[2]);
    if (!row || !col || *row < 1 || *row > kLastRow || *col < 1 || *col > kLastCol) {
      // The comma records the fault and yields an empty result in one statement, so callers just
      // return when they get nothing.
      return fail("position out of the page (rows 1-24, columns 1-40)"), std::nullopt;
    }
    return Position{static_cast<uint8_t>(*row), static_cast<uint8_t>(*col)};
  }

  void pos(const std::vector<std::string_view>& words) {
    if (words.size() != 3) return fail("@pos takes ROW COL");
    std::optional<Position> at = position_arg(words);
    if (!at) return;
    move_to(*at);
  }

  // Every cursor move goes through here so that the tracked row, column and width agree with the
  // terminal. Ending the text run makes the next text line start at this spot instead of after a
  // CR LF.
  void move_to(Position at) {
    page_.bytes += position(at.row, at.col);
    row_ = at.row;
    col_ = at.col;
    in_text_run_ = false;
    // A US puts the sizes and colours back to normal.
    width_ = 1;
  }

  void field(const std::vector<std::string_view>& words) {
    if (words.size() != 4) return fail("@field takes ROW COL LENGTH");
    std::optional<Position> at = position_arg(words);
    std::optional<int> length = number(words[3]);
    if (!at) return;
    // The last column used is COL + LENGTH - 1: column 17 with length 16 ends at 32, while column
    // 30 with length 12 would end at 41 and is refused.
    if (!length || *length < 1 || at->col + *length - 1 > kLastCol) {
      return fail("field length must keep the field on its row");
    }
    if (page_.field) return fail("a page has one input field");
    page_.field = InputField{*at, static_cast<uint8_t>(*length)};
  }

  void enqrom(const std::vector<std::string_view>& words) {
    if (words.size() != 3) return fail("@enqrom takes ROW COL");
    std::optional<Position> at = position_arg(words);
    if (!at) return;
    if (at->row == kLastRow) return fail("the answer takes two rows");
    // Only records where the answer is to show; the text cursor and the current run are untouched.
    page_.identification = *at;
    page_.bytes += {code::kEsc, 0x39, 0x7B};
  }

  void roll(const std::vector<std::string_view>& words) {
    std::optional<bool> on = words.size() == 2 ? on_off(words[1]) : std::nullopt;
    if (!on) return fail("@roll takes on or off");
    roll_ = *on;
    page_.bytes += {code::kEsc, 0x3A, static_cast<char>(roll_ ? 0x69 : 0x6A), 0x43};
  }

  // fg, bg, size, flash, inverse: shared by directives and inline tags.
  void attribute(const std::vector<std::string_view>& words) {
    std::string_view name = words[0];
    if (words.size() != 2) return fail("@" + std::string(name) + " takes one word");
    std::string_view value = words[1];
    if (name == "fg" || name == "bg") {
      std::optional<uint8_t> colour = colour_number(value);
      if (!colour) return fail("unknown colour '" + std::string(value) + "'");
      // Red is colour 1, so it becomes 0x41 as foreground and 0x51 as background.
      page_.bytes += {code::kEsc, static_cast<char>((name == "fg" ? 0x40 : 0x50) + *colour)};
      return;
    }
    if (name == "size") {
      for (const Size& size : kSizes) {
        if (size.name == value) {
          page_.bytes += {code::kEsc, size.code};
          // The width has to follow the size sent, as the column check in text_line() counts with
          // it.
          width_ = size.width;
          return;
        }
      }
      return fail("unknown size '" + std::string(value) + "'");
    }
    std::optional<bool> on = on_off(value);
    if (name == "flash" && on) {
      page_.bytes += {code::kEsc, *on ? 'H' : 'I'};
    } else if (name == "inverse" && on) {
      page_.bytes += {code::kEsc, *on ? ']' : '\\'};
    } else {
      // A known name with a bad value, such as "flash maybe", ends here too.
      fail("unknown directive '" + std::string(name) + " " + std::string(value) + "'");
    }
  }

  // An empty line still counts as a line of the run: between two texts it leaves a blank row, and
  // straight after @pos it pushes the next text down one row.
  void text_line(std::string_view line) {
    if (in_text_run_) {
      // A line that filled its row has already wrapped to the next one.
      if (col_ <= kLastCol) page_.bytes += {code::kReturn, code::kLineFeed};
      col_ = 1;
      if (++row_ > kLastRow) {
        if (!roll_) return fail("text runs past row 24");
        // In roll mode the screen scrolls instead, so the cursor stays on the last row however
        // many lines follow.
        row_ = kLastRow;
      }
    }
    in_text_run_ = true;
    size_t i = 0;
    while (i < line.size() && ok()) {
      if (line[i] == '{') {
        size_t close = line.find('}', i);
        if (close == std::string_view::npos) return fail("'{' without '}'");
        std::vector<std::string_view> words = split_words(line.substr(i + 1, close - i - 1));
        if (words.empty()) return fail("empty {}");
        attribute(words);
        i = close + 1;
        continue;
      }
      if (line[i] == '}') return fail("'}' without '{'");
      char32_t c = next_utf8(line, i);
      std::optional<std::string> bytes = encode_char(c);
      if (!bytes) return fail("a character the Minitel cannot show");
      // Checked before the character is written. A double-width character fits at column 39,
      // taking 39 and 40, but not at column 40. A full row leaves col_ at 41, which the next line
      // reads as already wrapped.
      if (col_ + width_ - 1 > kLastCol) return fail("text runs past column 40");
      page_.bytes += *bytes;
      col_ += width_;
    }
  }

  void begin_mosaic(const std::vector<std::string_view>& words) {
    if (words.size() != 3 && words.size() != 4) return fail("@mosaic takes ROW COL [COLOUR]");
    std::optional<Position> at = position_arg(words);
    if (!at) return;
    mosaic_colour_ = 7;
    if (words.size() == 4) {
      std::optional<uint8_t> colour = colour_number(words[3]);
      if (!colour) return fail("unknown colour '" + std::string(words[3]) + "'");
      mosaic_colour_ = *colour;
    }
    mosaic_at_ = *at;
    mosaic_lines_.clear();
    in_mosaic_ = true;
    // Kept because the pixels are only checked at "@end", when line_number_ has moved past them.
    mosaic_start_line_ = line_number_;
  }

  void end_mosaic() {
    in_mosaic_ = false;
    // Rounds up, so 4 pixel lines make 2 character rows; the missing lines are read as unlit.
    size_t rows = (mosaic_lines_.size() + 2) / 3;
    for (size_t r = 0; r < rows && ok(); ++r) {
      if (mosaic_at_.row + r > kLastRow) return fail("mosaic runs past row 24");
      mosaic_row(r);
    }
  }

  // One character row of the picture: pixel lines 3r to 3r+2.
  void mosaic_row(size_t r) {
    size_t width = 0;
    for (size_t k = 3 * r; k < std::min(3 * r + 3, mosaic_lines_.size()); ++k) {
      width = std::max(width, mosaic_lines_[k].size());
    }
    // The widest of the three lines decides, and an odd width is rounded up: 5 pixels make 3
    // characters. Three empty lines write nothing but still take up their row.
    size_t cells = (width + 1) / 2;
    if (cells == 0) return;
    if (mosaic_at_.col + cells - 1 > kLastCol) return fail("mosaic runs past column 40");
    move_to({static_cast<uint8_t>(mosaic_at_.row + r), mosaic_at_.col});
    page_.bytes += code::kShiftOut;
    int current_colour = 7;  // what the US left
    for (size_t cell = 0; cell < cells; ++cell) {
      uint8_t bits = 0;
      int colour = -2;  // none lit yet
      for (int py = 0; py < 3; ++py) {
        for (int px = 0; px < 2; ++px) {
          size_t line = 3 * r + py;
          size_t x = 2 * cell + px;
          char c = line < mosaic_lines_.size() && x < mosaic_lines_[line].size()
                       ? mosaic_lines_[line][x]
                       : '.';
          std::optional<Pixel> pixel = pixel_of(c);
          if (!pixel) return fail_at(3 * r + py, "unknown pixel '" + std::string(1, c) + "'");
          if (!pixel->lit) continue;
          // Colours are compared once '#' has been resolved, so '#' and 'r' may share a character
          // when the block's colour is red.
          int lit_colour = pixel->colour < 0 ? mosaic_colour_ : pixel->colour;
          if (colour != -2 && colour != lit_colour) {
            return fail_at(3 * r + py, "two colours in one mosaic character");
          }
          colour = lit_colour;
          bits |= static_cast<uint8_t>(1 << (py * 2 + px));
        }
      }
      // A colour code is sent only on a change, and a character with no lit pixel keeps the colour
      // before it.
      if (colour >= 0 && colour != current_colour) {
        page_.bytes += {code::kEsc, static_cast<char>(0x40 + colour)};
        // Remembered for this character row only, as the cursor move that starts the next row
        // resets the terminal's colour.
        current_colour = colour;
      }
      // G1: bits 0-4 above 0x20, the bottom-right pixel in bit 6.
      page_.bytes += static_cast<char>(0x20 | (bits & 0x1F) | ((bits & 0x20) << 1));
    }
    page_.bytes += code::kShiftIn;
  }

  void fail_at(size_t mosaic_line, std::string_view what) {
    line_number_ = mosaic_start_line_ + 1 + static_cast<int>(mosaic_line);
    fail(what);
  }

  Page page_;
  std::string error_;
  int line_number_ = 0;
  uint8_t row_ = 1;
  uint8_t col_ = 1;
  uint8_t width_ = 1;
  bool in_text_run_ = false;
  bool roll_ = false;

  bool in_mosaic_ = false;
  Position mosaic_at_{1, 1};
  int mosaic_colour_ = 7;
  int mosaic_start_line_ = 0;
  std::vector<std::string> mosaic_lines_;
};

}  // namespace

std::optional<Page> compile_page(std::string_view source, std::string& error) {
  Compiler compiler;
  std::optional<Page> page = compiler.run(source);
  // Set in both cases, so a success clears whatever message the caller's string held.
  error = compiler.error();
  return page;
}

}  // namespace demo
