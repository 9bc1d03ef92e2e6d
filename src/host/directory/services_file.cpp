/*
 * Turns the text of a services file into ServiceLines. parse_services_text cuts the text at
 * newlines, passes over blank and comment lines, and gives the rest to parse_service_line, which
 * separates name, form and description. It then adds the origin and uses service_key to refuse a
 * name repeated in the same text. Parsing stops at the first bad line, and the services before it
 * remain in `lines`.
 */
#include "host/directory/services_file.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace host {
namespace {

// Short enough for the directory page, and typeable on a Minitel keyboard.
constexpr size_t kMaxNameLength = 16;

// Counting '\r' as a blank lets trim remove it from files with CRLF line ends, before the control
// character check would refuse it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_name_char(char c) {
  // The cast matters: isalnum is undefined for a negative char, which a byte above 7Fh can be.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// Where the description starts: a '#' at the start of a word.
size_t description_start(std::string_view rest) {
  for (size_t i = 0; i < rest.size(); ++i) {
    // In " demo#1 # note" the '#' at 5 follows a letter and stays in the form; the one at 8
    // follows a blank and starts the description.
    if (rest[i] == '#' && (i == 0 || is_space(rest[i - 1]))) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string service_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    // "36 15" and "3615" give the same key, as do "Box" and "box". Only the space character is
    // dropped, not tabs.
    if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

std::optional<ServiceLine> parse_service_line(std::string_view line, std::string& error) {
  line = trim(line);
  // Compared as unsigned, so the bytes of accented UTF-8 letters pass. A newline, which a --dial
  // argument can hold, is refused here.
  if (std::any_of(line.begin(), line.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; })) {
    error = "a control character";
    return std::nullopt;
  }
  const size_t name_end = std::find_if(line.begin(), line.end(), is_space) - line.begin();
  const std::string_view name = line.substr(0, name_end);
  if (name.empty() || name.size() > kMaxNameLength ||
      !std::all_of(name.begin(), name.end(), is_name_char)) {
    error = "bad name '" + std::string(name) + "': up to " + std::to_string(kMaxNameLength) +
            " letters, digits, '.', '-' or '_'";
    return std::nullopt;
  }
  std::string_view rest = line.substr(name_end);
  std::string_view description;
  if (size_t hash = description_start(rest); hash != std::string_view::npos) {
    description = trim(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  rest = trim(rest);
  if (rest.empty()) {
    error = "'" + std::string(name) + "' has no target";
    return std::nullopt;
  }
  return ServiceLine{std::string(name), std::string(rest), std::string(description), {}};
}

bool parse_services_text(std::string_view text, const std::string& file,
                         std::vector<ServiceLine>& lines, std::string& error) {
  // Lives for one call, so a name repeated in another file is not refused and can override the
  // earlier one.
  std::map<std::string, size_t> line_of_name;
  size_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline makes find return npos, which min cuts to the text's size;
    // `start` then passes the end and the loop stops.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    // Counted before blank and comment lines are skipped, so the number matches the line in the
    // file.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const std::string origin = file + ":" + std::to_string(number);
    std::string what;
    std::optional<ServiceLine> service = parse_service_line(line, what);
    if (!service) {
      error = origin + ": " + what;
      return false;
    }
    auto [earlier, added] = line_of_name.emplace(service_key(service->name), number);
    if (!added) {
      error = origin + ": '" + service->name + "' is already on line " +
              std::to_string(earlier->second);
      return false;
    }
    service->origin = origin;
    lines.push_back(std::move(*service));
  }
  return true;
}

}  // namespace host
