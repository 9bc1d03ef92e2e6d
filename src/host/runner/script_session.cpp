/*
 * Turns a script file and the command line into a running session. open() settles the port, then
 * parses the script with a dial check made for that port's line, and hands back a session when
 * both succeed. The calls after it have an order: watch_line() sets the line pointer that start()
 * dereferences, and start() makes the runner that finish() uses.
 */
#include "host/runner/script_session.h"

#include <cstdio>

#include "host/lines/line_spec.h"
#include "host/lines/modem/modem_dial.h"
#include "runtime/text.h"

namespace host {
namespace {

constexpr const char* kDefaultPort = "1";
constexpr std::string_view kModem = "modem";

bool typable(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Whether the line of a port is the built-in modem, which a script dials.
bool is_modem(const std::string& line_text) {
  std::string error;
  const std::optional<LineSpec> line_spec = parse_line_spec(line_text, error);
  return line_spec && line_spec->target == kModem;
}

DialCheck dial_check(const std::string& line_text, size_t port,
                     std::shared_ptr<const ServiceDirectory> directory) {
  // Worked out once here; the lambda copies this, the line's text and the directory pointer, so it
  // holds no reference to the arguments.
  const bool modem = is_modem(line_text);
  return [=](std::string_view dial_string) -> std::string {
    if (!modem) {
      return "COM" + std::to_string(port) + " is " + line_text +
             ", a direct line that starts connected: nothing to dial";
    }
    if (!typable(dial_string)) return "only printable ASCII can be typed to the modem";
    const DialTarget target = resolve_dial_string(dial_string, service_lookup(directory));
    if (target.kind != DialTarget::Kind::none) return {};
    return target.error.empty() ? "no service of that name, and no target the modem dials"
                                : target.error;
  };
}

}  // namespace

std::unique_ptr<ScriptSession> ScriptSession::open(
    const std::string& path, std::vector<const char*>& program_args,
    const std::vector<std::string>& line_texts, std::shared_ptr<const ServiceDirectory> directory,
    std::string& error) {
  // The first entry is the program's name, so fewer than two means no port was given.
  if (program_args.size() < 2) program_args.push_back(kDefaultPort);
  // The port as the program reads its first argument.
  const int16_t port = rtl::decimal(program_args[1]);
  // Checked before the casts below: port 0 less 1 would wrap round to a huge index.
  if (port < 1 || port > static_cast<int16_t>(line_texts.size())) {
    error =
        "--script: the terminal's port must be 1 to 4 (kap --script=FILE Port [Speed] [Format])";
    return nullptr;
  }
  const std::string& line_text = line_texts[static_cast<size_t>(port) - 1];
  std::optional<Script> script = read_script(
      path, dial_check(line_text, static_cast<size_t>(port), std::move(directory)), error);
  if (!script) return nullptr;
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<ScriptSession>(
      new ScriptSession(std::move(*script), static_cast<size_t>(port), !is_modem(line_text)));
}

void ScriptSession::watch_line(std::vector<std::unique_ptr<HostLine>>& lines) {
  // The wrapper takes over the line and goes back into its slot. line_ merely borrows it, so the
  // entry in `lines` must outlive the runner's use of it.
  auto watched = std::make_unique<WatchedLine>(std::move(lines[port_ - 1]));
  line_ = watched.get();
  lines[port_ - 1] = std::move(watched);
}

ScriptRunner& ScriptSession::start(PageScreen screen) {
  runner_ =
      std::make_unique<ScriptRunner>(script_, *line_, direct_line_, std::move(screen), stdout);
  return *runner_;
}

}  // namespace host
