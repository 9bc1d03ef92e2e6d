/*
 * Prints a script's results to a stream as they come. The constructor writes the version and the
 * plan, and each later call writes one numbered line through result(), followed for a failure by a
 * YAML block. Output is flushed after every report, so a reader on a pipe sees a step as soon as
 * it is done. Indexes count from 0 here and from 1 in the output.
 */
#include "host/runner/tap_report.h"

namespace host {
namespace {

// In a TAP description "#" would start a directive.
std::string tap_description(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    // The backslash is escaped too, so one in the source is not taken for an escape: a#1 becomes
    // a\#1.
    if (c == '#' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The screen as a literal block, each row as it is (blank rows kept): the
// indentation is given, since a row may begin with blanks.
std::string yaml_block(const std::string& text) {
  // The 2 counts from the parent's two blanks, so rows start after four; the + keeps blank rows at
  // the end.
  std::string block = "|2+\n";
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string row = text.substr(start, end == std::string::npos ? end : end - start);
    block += row.empty() ? "\n" : "    " + row + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return block;
}

}  // namespace

std::string yaml_string(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // As a signed char, a UTF-8 byte would be negative and pass for a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      quoted += hex;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

TapReport::TapReport(std::FILE* out, const Script& script) : out_(out), script_(script) {
  std::fprintf(out_, "TAP version 14\n1..%zu\n", script_.steps.size());
  std::fflush(out_);
}

void TapReport::result(const char* verdict, size_t index, const std::string& directive) {
  std::fprintf(out_, "%s %zu - %s%s\n", verdict, index + 1,
               tap_description(script_.steps[index].source).c_str(), directive.c_str());
}

void TapReport::passed(size_t index) {
  result("ok", index, "");
  std::fflush(out_);
}

void TapReport::failed(size_t index, const std::string& message, const FailureDetails& details,
                       const std::string& screen) {
  result("not ok", index, "");
  std::string block = "  ---\n";
  block += "  message: " + yaml_string(message) + "\n";
  block += "  file: " + yaml_string(script_.name) + "\n";
  block += "  line: " + std::to_string(script_.steps[index].line) + "\n";
  for (const auto& [key, value] : details) block += "  " + key + ": " + yaml_string(value) + "\n";
  block += "  screen: " + yaml_block(screen);
  block += "  ...\n";
  // Not a format string: the screen may hold a percent sign.
  std::fputs(block.c_str(), out_);
  std::fflush(out_);
}

void TapReport::skipped(size_t index, const std::string& why) {
  // This # must stay bare to start the directive, so it bypasses the escaping in result(); the
  // reason gets its own.
  result("ok", index, " # SKIP " + tap_description(why));
  std::fflush(out_);
}

}  // namespace host
