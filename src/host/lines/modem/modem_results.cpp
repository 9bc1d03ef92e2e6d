/*
 * Builds the text the DTE receives for a result and for the reason of a failed call. format_result
 * uses the result's enum value as an index into a table and writes the word or the number found
 * there, while format_reason wraps free text into short lines. A reason ends without a line break,
 * because the CR LF that opens a verbose result ends its last line.
 */
#include "host/lines/modem/modem_results.h"

#include <algorithm>
#include <iterator>

#include "host/lines/modem/ascii_text.h"

namespace host {
namespace {

struct ResultCode {
  uint8_t number;
  const char* word;
};

// In the order of Result.
constexpr ResultCode kResultCodes[] = {
    {0, "OK"}, {1, "CONNECT"}, {3, "NO CARRIER"}, {4, "ERROR"}, {7, "BUSY"}, {8, "NO ANSWER"},
};
// Checks the count alone: two rows in the wrong order would still compile and report each other's
// result.
static_assert(std::size(kResultCodes) == static_cast<size_t>(Result::no_answer) + 1);

// The usual numbers of "CONNECT <speed>"; other speeds report plain 1.
struct ConnectCode {
  uint32_t speed;
  uint8_t number;
};

constexpr ConnectCode kConnectCodes[] = {
    {300, 1},    {1200, 5},   {2400, 10},  {4800, 11},  {9600, 12},  {7200, 13},
    {12000, 14}, {14400, 15}, {19200, 16}, {38400, 17}, {57600, 18}, {115200, 19},
};

uint8_t connect_number(uint32_t speed) {
  for (const ConnectCode& code : kConnectCodes) {
    if (code.speed == speed) return code.number;
  }
  return 1;
}

}  // namespace

std::string format_result(Result result, bool verbose, uint32_t speed) {
  const ResultCode& code = kResultCodes[static_cast<size_t>(result)];
  if (!verbose) {
    uint8_t number = result == Result::connect ? connect_number(speed) : code.number;
    return std::to_string(number) + "\r";
  }
  std::string word = code.word;
  if (result == Result::connect && speed != 0) word += " " + std::to_string(speed);
  return "\r\n" + word + "\r\n";
}

std::string format_reason(std::string_view reason) {
  constexpr size_t kLineLength = 39;
  constexpr size_t kMaxLines = 3;
  constexpr std::string_view kCut = "...";
  const std::string text = to_printable_ascii(reason, std::string::npos);
  // The length of the line that starts `rest` in `width`: up to the last
  // space that fits.
  const auto line_length = [](std::string_view rest, size_t width) {
    if (rest.size() <= width) return rest.size();
    // One character more than the width is searched, so that a space just after a full line
    // counts: at index 39 it gives a line of 39. With no space, or only one at index 0, the word
    // is split at the width, so a line is never empty.
    const size_t space = rest.substr(0, width + 1).rfind(' ');
    return space != std::string_view::npos && space > 0 ? space : width;
  };
  std::string lines;
  std::string_view rest = text;
  for (size_t count = 0; !rest.empty(); ++count) {
    size_t length = line_length(rest, kLineLength);
    // Only a third line with text left over is cut; it is measured again at 36 characters, which
    // leaves room for the three dots.
    const bool cut = count + 1 == kMaxLines && length < rest.size();
    if (cut) length = line_length(rest, kLineLength - kCut.size());
    lines += "\r\n";
    lines += rest.substr(0, length);
    if (cut) return lines + std::string(kCut);
    rest.remove_prefix(length);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  return lines;
}

}  // namespace host
