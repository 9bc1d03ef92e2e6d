// The escape strings of the user's terminal, from its terminfo entry: the
// plain ones as they are, the ones with parameters formatted once and kept,
// since a frame asks for the same moves and colours again and again.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

class TerminalStrings {
 public:
  // Reads the entry that is set up now (after setupterm or newterm). An
  // empty string stands for a capability the terminal does not have.
  void load();

  std::string reset;            // sgr0: plain video and colours
  std::string default_colours;  // op
  std::string bold, blink, underline, reverse;
  std::string clear;              // the whole screen blank, cursor home
  std::string leave_full_screen;  // rmcup
  std::string cursor_shown, cursor_hidden;
  // Writing the bottom-right cell scrolls the screen (auto margins without
  // the glitch that holds the cursor at the margin).
  bool bottom_right_scrolls = false;
  bool has_colours = false;

  const std::string& move(int row, int col);
  // Forward on the same row: empty when the terminal cannot.
  const std::string& right(int columns);
  // To a column of the same row: empty when the terminal cannot.
  const std::string& column(int col);
  const std::string& foreground(int colour);
  const std::string& background(int colour);
  // `count` times the printable ASCII `ch`, or empty when the terminal has
  // no way to repeat a character.
  std::string repeat(char ch, int count) const;

 private:
  static const std::string& cached(std::vector<std::string>& cache, int index,
                                   const std::string& format, int parameter);

  // The formats, kept apart from the terminfo entry, which may be freed.
  std::string cup_, cuf_, hpa_, rep_, foreground_, background_;
  bool pc_colour_order_ = false;  // setf/setb number colours as the PC does
  std::unordered_map<uint32_t, std::string> moves_;
  std::vector<std::string> rights_, columns_at_, foregrounds_, backgrounds_;
};

}  // namespace host
