// Reading a script: the words of a line, its strings and its pattern, then
// each command's arguments, checked before anything runs.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "host/files/input_file.h"
#include "host/render/formats/output_formats.h"
#include "host/script/script.h"
#include "host/terminal/keys/key_layout.h"
#include "host/terminal/keys/key_names.h"

namespace host {
namespace {

using Command = ScriptStep::Command;

// Larger files are no script anyone wrote.
constexpr size_t kMaxScriptBytes = 1 << 20;
// A screen in text is at most 25 rows of 80 cells of 3 bytes.
constexpr size_t kMaxScreenBytes = 64 << 10;
// One day, which in microseconds is far inside a uint64_t.
constexpr double kMaxSeconds = 86400;
// Rows count from 0, so this is the last of 25.
constexpr uint8_t kLastRow = 24;
// What the modem takes after ATD on its command line.
constexpr size_t kMaxDialString = 250;
constexpr pc::PcKey kEnterKey = {.scan = scan::kEnter, .ascii = 0x0D};

struct CommandName {
  std::string_view name;
  Command command;
};
// "expect" stands for two commands. It enters as expect_row, and StepParser::expect() sets the
// real one from the word that follows.
constexpr CommandName kCommands[] = {
    {"dial", Command::dial}, {"wait", Command::wait},   {"quiet", Command::quiet},
    {"type", Command::type}, {"key", Command::key},     {"expect", Command::expect_row},
    {"shot", Command::shot}, {"sleep", Command::sleep}, {"hangup", Command::hangup},
};

// The next UTF-8 character of `text` from `i`, or nothing for a byte that
// starts none.
std::optional<char32_t> next_character(std::string_view text, size_t& i) {
  // `i` must be inside `text`. It moves past the character on success and stays put on failure.
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t extra = 0;
  // 0xC0 and 0xC1 could begin nothing but overlong forms, and leads above 0xF4 would pass
  // U+10FFFF, so neither is accepted.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
  } else {
    return {};
  }
  // The lead byte counts among those left: with one byte left and one more needed, 1 <= 1 refuses
  // the cut-off character.
  if (text.size() - i <= extra) return {};
  // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three bytes to follow.
  // For C3 A9, 0xC3 gives 3, and 3 << 6 | 0x29 is 0xE9.
  char32_t ch = lead & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {};
    ch = ch << 6 | (next & 0x3F);
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  // E0 80 80, for example, decodes to 0, below the 0x800 that three bytes must reach.
  if (ch < kSmallest[extra] || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return {};
  i += extra + 1;
  return ch;
}

// Why a line cannot be a script's line (not UTF-8, a control character),
// or empty.
std::string check_characters(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const std::optional<char32_t> ch = next_character(line, i);
    if (!ch) return "not UTF-8 text";
    // Tab passes because it separates words. The last range is the C1 controls, which UTF-8 writes
    // in two bytes.
    if ((*ch < 0x20 && *ch != '\t') || *ch == 0x7F || (*ch >= 0x80 && *ch < 0xA0)) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(*ch));
      return std::string("a control character (") + code + "): write keys by name (key NAME)";
    }
  }
  return {};
}

// The words, strings and pattern of one line, read as its command needs them.
class LineReader {
 public:
  // The reader keeps pos_ on a non-blank or at the end: blanks are skipped here and after each
  // item, so at_end() and peek() need not look past them.
  explicit LineReader(std::string_view line) : line_(line) { skip_blanks(); }

  // A # begins a comment just where an item could start. Inside a word or a string it is an
  // ordinary character, so a#1.txt is one word.
  bool at_end() const { return pos_ >= line_.size() || line_[pos_] == '#'; }
  // Where the last item stopped, before the blanks and any comment after it; parse_script() cuts
  // the step's source here.
  size_t end_of_last() const { return last_end_; }
  char peek() const { return at_end() ? '\0' : line_[pos_]; }

  // Ask at_end() first: this does not look for #, so at a comment it would return the comment's
  // first word.
  std::string word() {
    const size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t') ++pos_;
    last_end_ = pos_;
    std::string text(line_.substr(start, pos_ - start));
    skip_blanks();
    return text;
  }

  // A string in double quotes; false with the reason in `error`.
  bool string(std::string& text, std::string& error) {
    // The caller has seen the quote with peek(); nothing here checks it.
    ++pos_;  // the opening quote
    text.clear();
    while (pos_ < line_.size() && line_[pos_] != '"') {
      char c = line_[pos_++];
      if (c == '\\') {
        // A backslash that ends the line falls through to the missing-quote error below.
        if (pos_ >= line_.size()) break;
        const char escaped = line_[pos_++];
        if (escaped == 'n') {
          c = '\n';
        } else if (escaped == '"' || escaped == '\\') {
          c = escaped;
        } else {
          error = std::string("\\") + escaped + " in a string: the escapes are \\\", \\\\ and \\n";
          return false;
        }
      }
      text += c;
    }
    if (pos_ >= line_.size()) {
      error = "a string without its closing quote";
      return false;
    }
    ++pos_;
    last_end_ = pos_;
    skip_blanks();
    return true;
  }

  // A pattern between slashes, \/ standing for a slash in it.
  bool pattern(std::string& text, std::string& error) {
    ++pos_;
    text.clear();
    while (pos_ < line_.size() && line_[pos_] != '/') {
      // The backslash is kept along with the character after it, so \/ does not end the pattern
      // and other regex escapes arrive whole: /a\/b/ yields a\/b.
      if (line_[pos_] == '\\' && pos_ + 1 < line_.size()) text += line_[pos_++];
      text += line_[pos_++];
    }
    if (pos_ >= line_.size()) {
      error = "a pattern without its closing /";
      return false;
    }
    ++pos_;
    last_end_ = pos_;
    skip_blanks();
    return true;
  }

  // A word or a string: false with the reason in `error`.
  bool text(std::string& text, std::string& error) {
    if (peek() == '"') return string(text, error);
    text = word();
    return true;
  }

 private:
  void skip_blanks() {
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
  }

  // A view, so the line's text must outlive the reader.
  std::string_view line_;
  size_t pos_ = 0;
  size_t last_end_ = 0;
};

// Digits and dots are checked first because from_chars would also take a minus sign, an exponent,
// inf and nan. It stops at the second dot of 1.2.3, which the comparison with the word's end then
// refuses.
std::optional<uint64_t> parse_seconds(const std::string& word) {
  if (word.empty() || word.find_first_not_of("0123456789.") != std::string::npos) return {};
  double seconds = 0;
  const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), seconds);
  if (failure != std::errc() || end != word.data() + word.size() || seconds > kMaxSeconds)
    return {};
  // Adding a half rounds to the nearest microsecond, so a product just below a whole number does
  // not lose one: 0.5 gives 500000.5, cut to 500000.
  return static_cast<uint64_t>(seconds * 1e6 + 0.5);
}

// Reads until end of input. The limit is tested after each append, so at most one buffer beyond it
// is held before giving up; on failure `bytes` keeps what had arrived.
bool read_stdin(size_t limit, std::string& bytes, std::string& error) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // A signal interrupted the read before any data came: try again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    bytes.append(buffer, static_cast<size_t>(got));
    if (bytes.size() > limit) {
      error = "larger than " + std::to_string(limit >> 10) + " KiB";
      return false;
    }
  }
}

// Reads the arguments of one command into its step. Each method takes what its command knows and
// leaves the rest of the line alone; parse_script() refuses whatever remains. It keeps references
// to the folder and the dial check, so both must outlive it.
class StepParser {
 public:
  StepParser(const std::string& folder, const DialCheck& check_dial)
      : folder_(folder), check_dial_(check_dial) {}

  // False with the reason in `error`.
  bool parse(LineReader& reader, ScriptStep& step, std::string& error) {
    switch (step.command) {
      case Command::dial:
        return dial(reader, step, error);
      case Command::wait:
        return wait(reader, step, error);
      case Command::quiet:
        // The default goes in first; seconds() overwrites it when a number follows.
        step.duration_us = kDefaultQuietUs;
        return optional_seconds(reader, step, error);
      case Command::type:
        return type(reader, step, error);
      case Command::key:
        return keys(reader, step, error);
      case Command::expect_row:
      case Command::expect_screen:
        return expect(reader, step, error);
      case Command::shot:
        return shot(reader, step, error);
      case Command::sleep:
        return seconds(reader, step, error);
      case Command::hangup:
        return true;
    }
    return true;
  }

 private:
  // Absolute paths stay as they are; others are joined to the script's folder, so x.txt in folder
  // tests becomes tests/x.txt.
  std::string resolve(const std::string& path) const {
    if (path.empty() || path.front() == '/') return path;
    return (std::filesystem::path(folder_) / path).string();
  }

  bool dial(LineReader& reader, ScriptStep& step, std::string& error) {
    std::string target;
    while (!reader.at_end()) {
      std::string word;
      if (!reader.text(word, error)) return false;
      // Words are joined by one blank however many separated them; a quoted string keeps its own
      // blanks.
      target += (target.empty() ? "" : " ") + word;
    }
    if (target.empty()) {
      error = "dial needs a target: a name, a number, host:port or a URL";
      return false;
    }
    if (target.size() > kMaxDialString) {
      error = "dial: longer than the modem's command line";
      return false;
    }
    // Calling an empty std::function would throw, so without a check the target is taken as it is.
    if (check_dial_) {
      const std::string why = check_dial_(target);
      if (!why.empty()) {
        error = "dial " + target + ": " + why;
        return false;
      }
    }
    step.text = target;
    return true;
  }

  bool wait(LineReader& reader, ScriptStep& step, std::string& error) {
    if (reader.peek() == '/') {
      std::string pattern;
      if (!reader.pattern(pattern, error)) return false;
      std::string why;
      step.regex = ScriptRegex::compile(pattern, why);
      if (!step.regex) {
        error = "wait /" + pattern + "/: " + why;
        return false;
      }
      // The pattern's source is kept beside its compiled form; regex being set is what marks this
      // kind of wait.
      step.text = pattern;
    } else if (reader.peek() == '"') {
      if (!reader.string(step.text, error)) return false;
      if (step.text.empty()) {
        error = "wait needs some text to wait for";
        return false;
      }
    } else {
      error = "wait needs \"TEXT\" or /REGEX/";
      return false;
    }
    step.duration_us = kDefaultWaitUs;
    return optional_seconds(reader, step, error);
  }

  bool optional_seconds(LineReader& reader, ScriptStep& step, std::string& error) {
    if (reader.at_end()) return true;
    return seconds(reader, step, error);
  }

  bool seconds(LineReader& reader, ScriptStep& step, std::string& error) {
    // A missing number becomes an empty word, which parse_seconds() refuses, so both mistakes
    // share the error below.
    const std::string word = reader.at_end() ? "" : reader.word();
    const std::optional<uint64_t> us = parse_seconds(word);
    if (!us) {
      error = (word.empty() ? std::string("a number of seconds")
                            : "\"" + word + "\": a number of seconds") +
              " (like 2 or 0.5) is needed";
      return false;
    }
    step.duration_us = *us;
    return true;
  }

  bool type(LineReader& reader, ScriptStep& step, std::string& error) {
    if (reader.peek() != '"') {
      error = "type needs \"TEXT\"";
      return false;
    }
    if (!reader.string(step.text, error)) return false;
    if (step.text.empty()) {
      error = "type needs some text to type";
      return false;
    }
    for (size_t i = 0; i < step.text.size();) {
      const size_t start = i;
      // Dereferenced without a test: check_characters() has passed the whole line as UTF-8, and
      // the string escapes yield plain ASCII, so each position starts a whole character.
      const char32_t ch = *next_character(step.text, i);
      // A new line is the Return key, as the user's terminal sends it.
      std::optional<pc::PcKey> key = ch == U'\n' ? kEnterKey : character_key(ch);
      if (!key) {
        // The slice from start to i holds all the bytes of the character, not just its first.
        error = "type: " + step.text.substr(start, i - start) + " is no key of the PC's keyboard";
        return false;
      }
      step.keys.push_back(*key);
    }
    return true;
  }

  bool keys(LineReader& reader, ScriptStep& step, std::string& error) {
    while (!reader.at_end()) {
      const std::string name = reader.word();
      std::optional<pc::PcKey> key = named_key(name);
      if (!key) {
        error = "key " + name + ": no such key; the keys are " + key_names_list();
        return false;
      }
      step.keys.push_back(*key);
    }
    if (step.keys.empty()) {
      error = "key needs the name of a key: " + key_names_list();
      return false;
    }
    return true;
  }

  bool expect(LineReader& reader, ScriptStep& step, std::string& error) {
    const std::string what = reader.at_end() ? "" : reader.word();
    if (what == "row") {
      step.command = Command::expect_row;
      const std::string number = reader.at_end() ? "" : reader.word();
      unsigned row = 0;
      const auto [end, failure] =
          std::from_chars(number.data(), number.data() + number.size(), row);
      // from_chars takes no minus sign for an unsigned number, and the end test refuses trailing
      // characters as in 3x.
      if (number.empty() || failure != std::errc() || end != number.data() + number.size() ||
          row > kLastRow) {
        error = "expect row needs a row number from 0 to 24";
        return false;
      }
      step.row = static_cast<uint8_t>(row);
      if (reader.peek() != '"') {
        error = "expect row N needs \"TEXT\"";
        return false;
      }
      // Unlike wait and type, an empty string is accepted here.
      return reader.string(step.text, error);
    }
    if (what == "screen") {
      step.command = Command::expect_screen;
      std::string path;
      if (reader.at_end() || !reader.text(path, error) || path.empty()) {
        // text() may already have given a more exact reason, such as a missing closing quote; that
        // one is kept.
        if (error.empty()) error = "expect screen needs a file (a TXT render)";
        return false;
      }
      step.text = resolve(path);
      std::string why;
      // Read while parsing, so a missing or oversized file stops the script before its first step,
      // and the step carries the expected text with it.
      if (!read_regular_file(step.text, kMaxScreenBytes, step.screen, why)) {
        error = "expect screen " + path + ": cannot read it: " + why;
        return false;
      }
      return true;
    }
    error = "expect needs row N \"TEXT\" or screen FILE";
    return false;
  }

  bool shot(LineReader& reader, ScriptStep& step, std::string& error) {
    std::string path;
    if (reader.at_end() || !reader.text(path, error) || path.empty()) {
      if (error.empty()) error = std::string("shot needs a file: ") + kFormatNames;
      return false;
    }
    // The path must name a known format now, so a bad one is reported before the run and not when
    // the shot is due.
    if (!format_for_path(path)) {
      error = "shot " + path + ": unknown format; the formats are " + kFormatNames;
      return false;
    }
    step.text = resolve(path);
    return true;
  }

  const std::string& folder_;
  const DialCheck& check_dial_;
};

// The match is exact, case included: Dial is unknown.
std::optional<Command> find_command(std::string_view name) {
  for (const CommandName& entry : kCommands) {
    if (entry.name == name) return entry.command;
  }
  return std::nullopt;
}

// The folder a script's relative files are in.
std::string folder_of(const std::string& path) {
  // A script from standard input has no folder, so its files are relative to the working
  // directory. A bare file name has an empty parent and gets the same answer.
  if (path == "-") return ".";
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

}  // namespace

// Takes the text line by line and stops at the first bad one. Each line is checked for characters,
// its first word picks the command, StepParser reads the arguments, and nothing may be left over.
std::optional<Script> parse_script(std::string_view text, const std::string& name,
                                   const std::string& folder, const DialCheck& check_dial,
                                   std::string& error) {
  Script script{name, {}};
  StepParser parser(folder, check_dial);
  size_t number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so the number agrees with the file.
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A CRLF ending is accepted; this must come before check_characters(), which would refuse the
    // carriage return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto fail = [&](const std::string& what) {
      error = name + ":" + std::to_string(number) + ": " + what;
      return std::nullopt;
    };
    // The whole line is checked, its comment included.
    if (const std::string why = check_characters(line); !why.empty()) return fail(why);
    LineReader reader(line);
    if (reader.at_end()) continue;
    const size_t start = line.find_first_not_of(" \t");
    const std::string command = reader.word();
    const std::optional<Command> found = find_command(command);
    if (!found) {
      return fail("unknown command " + command +
                  "; the commands are dial, wait, quiet, type, key, expect, shot, sleep, hangup");
    }
    // The values follow the order of ScriptStep's fields, so a field added or moved there must be
    // matched here.
    ScriptStep step{*found, number, {}, {}, {}, {}, 0, 0, {}};
    std::string why;
    if (!parser.parse(reader, step, why)) return fail(why);
    // This also covers hangup, which reads no arguments: hangup now ends here.
    if (!reader.at_end()) return fail(command + ": too many arguments");
    // Indentation, trailing blanks and comment drop out: from `  sleep 2  # rest`, start is 2 and
    // the end is 9, leaving `sleep 2`.
    step.source = std::string(line.substr(start, reader.end_of_last() - start));
    script.steps.push_back(std::move(step));
  }
  // A script of nothing but blanks and comments is an error, so a parsed script has at least one
  // step.
  if (script.steps.empty()) {
    error = name + ": no command to run";
    return std::nullopt;
  }
  return script;
}

std::optional<Script> read_script(const std::string& path, const DialCheck& check_dial,
                                  std::string& error) {
  std::string text;
  std::string why;
  const bool read = path == "-" ? read_stdin(kMaxScriptBytes, text, why)
                                : read_regular_file(path, kMaxScriptBytes, text, why);
  if (!read) {
    error = path + ": cannot read it: " + why;
    return std::nullopt;
  }
  // The path as given serves as the script's name in messages, "-" included.
  return parse_script(text, path, folder_of(path), check_dial, error);
}

// The reverse of LineReader::string(): the three characters it reads from escapes are the ones
// escaped here, and other bytes pass unchanged.
std::string script_string(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace host
