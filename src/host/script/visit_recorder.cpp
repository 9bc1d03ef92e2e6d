#include "host/script/visit_recorder.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "host/files/output_file.h"
#include "host/render/formats/text_formats.h"
#include "host/script/script.h"
#include "host/terminal/keys/key_layout.h"
#include "host/terminal/keys/key_names.h"
#include "host/terminal/keys/key_queue.h"
#include "program/core/main_loop.h"

namespace host {
namespace {

// Typing that stops this long starts another burst, with its own wait.
constexpr uint64_t kBurstPauseUs = 1'500'000;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr std::string_view kCorrection = "CORRECTION";

constexpr char kHeader[] =
    "# A visit recorded by kap --record-script. Run it again with\n"
    "#   kap --script=THIS-FILE [the same --comN= and other options] [Port [Speed] [Format]]\n";

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(start, end - start + 1));
}

// What a modem command line dials (after ATD and its T or P), or empty.
std::string dial_string_of(std::string_view line) {
  const std::string command = upper(line);
  if (!command.starts_with("AT")) return {};
  for (size_t i = 2; i < command.size(); ++i) {
    if (command[i] != 'D' || command[i - 1] == '&') continue;
    std::string rest = trimmed(line.substr(i + 1));
    if (!rest.empty() && (std::toupper(static_cast<unsigned char>(rest[0])) == 'T' ||
                          std::toupper(static_cast<unsigned char>(rest[0])) == 'P')) {
      rest = trimmed(std::string_view(rest).substr(1));
    }
    return rest;
  }
  return {};
}

// The words of a dial string as a script writes them: a word that would
// read as a comment or a string is quoted.
std::string dial_words(std::string_view dial) {
  std::string words;
  size_t start = 0;
  while (start < dial.size()) {
    const size_t end = std::min(dial.find(' ', start), dial.size());
    const std::string_view word = dial.substr(start, end - start);
    if (!word.empty()) {
      if (!words.empty()) words += ' ';
      const bool plain = word.find('"') == std::string_view::npos && word.front() != '#';
      words += plain ? std::string(word) : script_string(word);
    }
    start = end + 1;
  }
  return words;
}

// What a key types, if it is a character: printable, no Ctrl or Alt.
std::string character_of(const pc::PcKey& key) {
  if (key.ctrl || key.alt || key.ascii < 0x20 || key.ascii == 0x7F) return {};
  if (key.ascii < 0x80) return std::string(1, static_cast<char>(key.ascii));
  return glyph_text(key.ascii);
}

std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    rows.push_back(trimmed(text.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

}  // namespace

std::unique_ptr<VisitRecorder> VisitRecorder::open(const std::string& path, PageScreen screen,
                                                   std::string& error) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  if (access(folder.c_str(), W_OK) != 0) {
    error = folder.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<VisitRecorder>(new VisitRecorder(path, std::move(screen)));
}

VisitRecorder::VisitRecorder(std::string path, PageScreen screen)
    : path_(std::move(path)), screen_(std::move(screen)) {}

std::string VisitRecorder::screen_text_of(const pc::Machine& machine) const {
  return screen_text(take_screen_shot(screen_(machine)));
}

void VisitRecorder::typed(const pc::PcKey& key, bool host_took, pc::Machine& machine,
                          uint64_t now_us) {
  if (host_took) {
    if (key == extended_key(scan::kF12)) {
      end_typing();
      wait_for_cursor_row(machine);
      const std::string stem = std::filesystem::path(path_).stem().string();
      add("shot " + script_string(stem + "-" + std::to_string(++shots_) + ".png"));
      in_burst_ = false;
    }
    return;
  }
  if (help_shown_) {
    help_shown_ = false;  // the program throws it away
    return;
  }
  if (is_local_command(key)) {
    help_shown_ = key == alt_key('z');
    // Alt-H ends the call: the script must too, or a later dial would go
    // to the service as text.
    if (key == alt_key('h') && carrier_present != 0) {
      end_typing();
      add("hangup");
      in_burst_ = false;
    }
    return;
  }
  if (carrier_present == 0) {
    modem_key(key, machine);
  } else {
    online_key(key, machine, now_us);
  }
  last_key_us_ = now_us;
}

void VisitRecorder::modem_key(const pc::PcKey& key, pc::Machine& machine) {
  if (key.ascii == kEnter && !key.ctrl) {
    const std::string line = std::exchange(command_, {});
    const std::string dial = dial_string_of(line);
    if (!dial.empty()) {
      pending_dial_ = dial;
      screen_at_send_ = screen_text_of(machine);
    } else if (!line.empty()) {
      end_typing();
      add("type " + script_string(line + "\n"));
    }
    return;
  }
  if (key.ascii == kBackspace) {
    if (!command_.empty()) command_.pop_back();
    return;
  }
  const std::string character = character_of(key);
  if (!character.empty()) {
    command_ += character;
    return;
  }
  const std::string name = key_name(key);
  if (!name.empty()) {
    end_typing();
    add("key " + name);
  }
}

void VisitRecorder::online_key(const pc::PcKey& key, pc::Machine& machine, uint64_t now_us) {
  if (!in_burst_ || now_us >= last_key_us_ + kBurstPauseUs) begin_burst(machine);
  const std::string character = character_of(key);
  if (!character.empty()) {
    if (!keys_.empty()) end_typing();
    text_ += character;
    return;
  }
  const std::string name = key_name(key);
  if (name.empty()) return;  // an Alt key: the program does nothing with it
  if (!text_.empty()) end_typing();
  keys_.push_back(name);
  // A function key sends the page: the service answers, and the next key
  // waits for its answer.
  if (is_minitel_key_name(name) && name != kCorrection) {
    end_typing();
    in_burst_ = false;
    screen_at_send_ = screen_text_of(machine);
  }
}

void VisitRecorder::begin_burst(pc::Machine& machine) {
  end_typing();
  wait_for_cursor_row(machine);
  in_burst_ = true;
}

void VisitRecorder::wait_for_cursor_row(pc::Machine& machine) {
  const pc::VideoView view = screen_(machine);
  const std::vector<std::string> rows = rows_of(screen_text(take_screen_shot(view)));
  if (rows.empty()) return;
  // The cursor's row, then the rows above it, then those below: the first
  // with text that was not on the screen before the service answered, else
  // the first with text at all.
  std::vector<size_t> order;
  const size_t cursor = std::min<size_t>(view.cursor_row, rows.size() - 1);
  for (size_t row = cursor + 1; row-- > 0;) order.push_back(row);
  for (size_t row = cursor + 1; row < rows.size(); ++row) order.push_back(row);
  std::string text;
  for (size_t row : order) {
    if (rows[row].empty()) continue;
    if (text.empty()) text = rows[row];
    if (screen_at_send_.find(rows[row]) == std::string::npos) {
      text = rows[row];
      break;
    }
  }
  if (text.empty() || text == last_wait_) return;
  add("wait " + script_string(text));
  last_wait_ = text;
}

void VisitRecorder::end_typing() {
  if (!text_.empty() || !keys_.empty()) last_wait_.clear();
  if (!text_.empty()) add("type " + script_string(std::exchange(text_, {})));
  if (!keys_.empty()) {
    std::string line = "key";
    for (const std::string& name : keys_) line += " " + name;
    keys_.clear();
    add(line);
  }
}

void VisitRecorder::add(std::string line) { lines_.push_back(std::move(line)); }

void VisitRecorder::after_wait(pc::Machine&, uint64_t) {}

void VisitRecorder::present(pc::Machine&, uint64_t) {
  const bool online = carrier_present != 0;
  if (online && !carrier_) {
    if (!pending_dial_.empty()) {
      end_typing();
      add("dial " + dial_words(std::exchange(pending_dial_, {})));
    }
    in_burst_ = false;
  }
  if (!online && carrier_) in_burst_ = false;
  carrier_ = online;
}

bool VisitRecorder::finish(std::string& error) {
  end_typing();
  std::string text = kHeader;
  for (const std::string& line : lines_) text += line + "\n";
  // The file named on the command line, replaced as --record replaces its.
  return write_whole_file(path_, text, true, error) == WriteOutcome::written;
}

}  // namespace host
