/*
 * Builds one directory of named services out of a built-in demo, services files and --dial
 * arguments, then answers lookups and prints the list from it. load_services starts from a
 * directory that already holds the demo and reads the sources in order. Each source's text becomes
 * ServiceLines, which add_lines turns into LineSpecs and passes to ServiceDirectory::add. Adding
 * and finding both go through service_key, so a later source replaces an earlier entry even when
 * the name is spelled with other case or spaces. The first failure stops the load, and its message
 * travels up through `error`.
 */
#include "host/directory/service_directory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "host/directory/services_file.h"
#include "host/files/input_file.h"
#include "host/terminal/notice.h"

namespace host {
namespace {

// Lines ahead of the bad one are already in `directory` when this returns false; load_services
// then drops the whole directory, so a half-merged one is not returned.
bool add_lines(const std::vector<ServiceLine>& lines, ServiceDirectory& directory,
               std::string& error) {
  for (const ServiceLine& line : lines) {
    std::string what;
    std::optional<LineSpec> line_spec = parse_line_spec(line.form, what, LineUse::dialled);
    if (!line_spec) {
      error = line.origin + ": " + what;
      return false;
    }
    directory.add({line.name, *line_spec, line.form, line.description, line.origin});
  }
  return true;
}

// Reads `path`; a missing file is an error unless `optional`.
bool read_file(const std::string& path, bool optional, ServiceDirectory& directory,
               std::string& error) {
  // Enough for thousands of services; --services=/dev/zero must not fill memory.
  constexpr size_t kMaxFileSize = 1 << 20;
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::status(path, failed);
  // Only a file that is really absent is skipped. With any other status, such as a failed lookup,
  // the read below is still tried, so an optional file that exists but cannot be read is an error.
  if (optional && status.type() == std::filesystem::file_type::not_found) return true;
  std::string text;
  std::string why;
  if (!read_regular_file(path, kMaxFileSize, text, why)) {
    error = path + ": " + why;
    return false;
  }
  std::vector<ServiceLine> lines;
  // The whole text is parsed before anything is added, so a malformed line keeps the entire file
  // out of the directory.
  return parse_services_text(text, path, lines, error) && add_lines(lines, directory, error);
}

bool add_dial(const std::string& dial, ServiceDirectory& directory, std::string& error) {
  const std::string origin = "--dial=" + dial;
  const size_t equals = dial.find('=');
  // Stands as the message when the argument fails the shape test below; a failed
  // parse_service_line puts its own reason here instead.
  std::string what = "the form is --dial=NAME=TARGET";
  std::optional<ServiceLine> line;
  // The first '=' divides name from target, so "box=demo" becomes the line "box demo" and a later
  // '=' stays in the target. A blank before that '=' is refused because it would move the point
  // where the line parser ends the name. With no blank at all, find_first_of gives npos, the
  // largest size_t, and the test passes.
  if (equals != std::string::npos && equals > 0 && dial.find_first_of(" \t") > equals) {
    line = parse_service_line(dial.substr(0, equals) + " " + dial.substr(equals + 1), what);
  }
  if (!line) {
    error = origin + ": " + what;
    return false;
  }
  // parse_service_line leaves the origin empty; add_lines needs it for its error prefix and for
  // the stored service.
  line->origin = origin;
  return add_lines({*line}, directory, error);
}

// Follows Linux's link to the running binary. Without it there is no directory to search from, and
// find_service_sources leaves the shipped list unset.
std::optional<std::string> executable_dir() {
  std::error_code failed;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return std::nullopt;
  return self.parent_path().string();
}

std::optional<std::string> user_config_dir() {
  // A relative XDG_CONFIG_HOME is to be ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config);
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; otherwise the result would be "/.config" at the root of the
  // file system.
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
  return std::nullopt;
}

}  // namespace

// The demo is added first and so holds index 0: a services entry named 3615 replaces it there and
// stays at the top of the list.
ServiceDirectory::ServiceDirectory() {
  LineSpec demo;
  demo.target = "demo";
  add({std::string(kDemoNumber), demo, "demo", "Le service de démo de KAP", std::string(kBuiltIn)});
}

void ServiceDirectory::add(Service service) {
  // services_.size() is the index a new service is about to get, and is stored only if the key is
  // new. With two services held, a third name gets index 2 and is appended, while a repeat of the
  // first finds index 0 and overwrites it. Entries are never removed, so stored indexes stay
  // valid.
  const auto [place, added] = places_.try_emplace(service_key(service.name), services_.size());
  if (added) {
    services_.push_back(std::move(service));
  } else {
    services_[place->second] = std::move(service);
  }
}

// The pointer refers into services_, so a later add may invalidate it by growing the vector or
// change what it points at.
const Service* ServiceDirectory::find(std::string_view name) const {
  const auto place = places_.find(service_key(name));
  return place == places_.end() ? nullptr : &services_[place->second];
}

ServiceLookup service_lookup(std::shared_ptr<const ServiceDirectory> directory) {
  // The closure shares ownership of the directory, so the lookup keeps working after the caller
  // lets go of its own pointer. The LineSpec is returned as a copy.
  return [directory = std::move(directory)](std::string_view name) -> std::optional<LineSpec> {
    if (const Service* service = directory->find(name)) return service->line_spec;
    return std::nullopt;
  };
}

ServiceSources find_service_sources() {
  ServiceSources sources;
  if (std::optional<std::string> dir = executable_dir()) {
    for (const char* relative : {"/share/kap/services", "/../share/kap/services"}) {
      std::error_code failed;
      const std::string path = *dir + relative;
      if (std::filesystem::is_regular_file(path, failed)) {
        // Tidied as text only: "/usr/bin/../share/kap/services" becomes "/usr/share/kap/services".
        // This path later begins the origin of each service read from it.
        sources.shipped = std::filesystem::path(path).lexically_normal().string();
        break;
      }
    }
  }
  if (std::optional<std::string> config = user_config_dir()) {
    // Set without checking that the file exists; load_services reads it as optional.
    sources.user = *config + "/kap/services";
  }
  return sources;
}

std::optional<ServiceDirectory> load_services(const ServiceSources& sources, std::string& error) {
  ServiceDirectory directory;
  if (sources.shipped && !read_file(*sources.shipped, false, directory, error)) {
    return std::nullopt;
  }
  if (sources.user && !read_file(*sources.user, true, directory, error)) return std::nullopt;
  for (const std::string& file : sources.files) {
    if (!read_file(file, false, directory, error)) return std::nullopt;
  }
  // Read last, so a --dial overrides the files. Repeating a name here is no error: the later one
  // wins.
  for (const std::string& dial : sources.dials) {
    if (!add_dial(dial, directory, error)) return std::nullopt;
  }
  return directory;
}

std::string format_service_list(const ServiceDirectory& directory) {
  // The starting widths are the lengths of the headings "NAME" and "TARGET".
  size_t name_width = 4;
  size_t form_width = 6;
  for (const Service& service : directory.services()) {
    name_width = std::max(name_width, service.name.size());
    form_width = std::max(form_width, service.form.size());
  }
  auto row = [&](std::string_view name, std::string_view form, std::string_view origin,
                 std::string_view description) {
    std::string line(name);
    // Pads to the column width plus two blanks: "3615" in a column of 4 gets two. The subtraction
    // is unsigned, so a text must not be longer than its column plus two.
    line += std::string(name_width + 2 - name.size(), ' ');
    line += form;
    line += std::string(form_width + 2 - form.size(), ' ');
    line += origin;
    if (!description.empty()) line += "  # " + std::string(description);
    return line + "\n";
  };
  // A services file's bytes (and its own name) reach the user's terminal here.
  auto safe = [](const std::string& text) { return sanitize_notice(text, text.size()); };
  std::string text = row("NAME", "TARGET", "FROM", "");
  for (const Service& service : directory.services()) {
    // 3615 of one's own takes the demo's place: said, as it is easily missed.
    const bool replaces_demo =
        service_key(service.name) == kDemoNumber && service.origin != kBuiltIn;
    const std::string origin = safe(service.origin);
    text +=
        row(safe(service.name), safe(service.form),
            replaces_demo ? origin + " (in place of the demo)" : origin, safe(service.description));
  }
  return text;
}

}  // namespace host
