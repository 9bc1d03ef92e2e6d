// Command lines, line forms with their options, URLs and dial strings of any
// bytes: the host options parse or refuse with a message, and whatever line
// comes out of them has a form that takes it and an address a connection can
// be opened to (a host, a port from 1 to 65535, a path that begins with "/"
// and carries nothing that could end the request line).
#include "host/lines/line_forms.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "host/directory/service_directory.h"
#include "host/host_options.h"
#include "host/lines/line_spec.h"
#include "host/lines/modem/modem_dial.h"
#include "host/lines/net/address.h"
#include "host/lines/net/ws/ws_url.h"
#include "require.h"

namespace {

// Text that doesn't split is accepted as it is: the checks hold only for what split_host_port
// returns, so a refusal always passes.
void check_host_port(std::string_view text) {
  const std::optional<host::HostPort> split = host::split_host_port(text);
  if (!split) return;
  unsigned port = 0;
  // from_chars stops at the first non-digit without an error: "80x" gives 80 with end on the x.
  // Only comparing end with the end of the text catches that; an empty port or one too big for
  // unsigned shows up in error.
  const auto [end, error] =
      std::from_chars(split->port.data(), split->port.data() + split->port.size(), port);
  fuzz::require(!split->host.empty(), "an address has a host");
  fuzz::require(error == std::errc() && end == split->port.data() + split->port.size(),
                "a port is a number");
  fuzz::require(port >= 1 && port <= 65535, "a port is from 1 to 65535");
}

void check_ws_url(std::string_view text) {
  std::string error;
  const std::optional<host::WsUrl> url = host::parse_ws_url(text, error);
  if (!url) {
    fuzz::require(!error.empty(), "a refused URL says why");
    return;
  }
  fuzz::require(!url->host.empty(), "a URL has a host");
  fuzz::require(url->port >= 1 && url->port <= 65535, "a URL's port is from 1 to 65535");
  fuzz::require(url->path.starts_with('/'), "a URL's path begins with /");
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative, so below
  // 0x20, or above 0x7F.
  fuzz::require(
      std::all_of(url->path.begin(), url->path.end(), [](char c) { return c > 0x20 && c < 0x7F; }),
      "a URL's path has no blank, control or non-ASCII byte");
}

// Every way a line's target is read.
void check_target(std::string_view text) {
  check_host_port(text);
  for (std::string_view scheme : {"tcp://", "rfc2217://"}) {
    if (text.starts_with(scheme)) check_host_port(text.substr(scheme.size()));
  }
  check_ws_url(text);
}

// A line that was accepted is one a form takes, well formed.
void check_line_spec(const host::LineSpec& line_spec) {
  const host::LineForm* form = host::find_line_form(line_spec.target);
  fuzz::require(form != nullptr, "an accepted line has a form");
  // parse returns its complaint, so an empty result means the target is well formed. A form
  // without a parse function accepts its targets unchecked here.
  fuzz::require(form->parse == nullptr || form->parse(line_spec.target).empty(),
                "an accepted line is well formed");
  check_target(line_spec.target);
}

void check_line(std::string_view text) {
  std::string error;
  if (const std::optional<host::LineSpec> line_spec = host::parse_line_spec(text, error)) {
    check_line_spec(*line_spec);
  } else {
    fuzz::require(!error.empty(), "a refused line says why");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> arguments = {"kap"};
  // Each pass uses up at least one input byte, even when the argument comes out empty, so the loop
  // ends. "kap" takes the program name's place, leaving room for 15 arguments.
  while (input.remaining_bytes() > 0 && arguments.size() < 16) {
    arguments.push_back(input.ConsumeRandomLengthString(200));
  }
  // These pointers borrow from arguments, which must not change from here on. A NUL inside an
  // argument ends it for readers of argv, while the loop below passes the whole string.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  // Done before the options are parsed, since a refused command line ends the run early.
  for (const std::string& argument : arguments) {
    check_line(argument);
    check_target(argument);
  }

  host::HostOptions options;
  std::vector<const char*> program_args;
  std::string error;
  if (!host::parse_host_options(argv, options, program_args, error)) {
    fuzz::require(!error.empty(), "a refused command line says why");
    return 0;
  }
  fuzz::require(program_args.size() <= argv.size(), "the program gets no extra arguments");
  for (const std::string& line : options.lines) check_line(line);
  host::ServiceSources sources;
  sources.dials = options.dials;
  std::optional<host::ServiceDirectory> services = host::load_services(sources, error);
  if (!services) {
    fuzz::require(!error.empty(), "refused services say why");
    // With refused sources, an empty directory stands in so that the dial strings below are still
    // tried.
    services.emplace();
  }
  // The lookup gets its own copy of the directory, leaving services intact for the loop that
  // follows.
  const host::ServiceLookup find_service =
      host::service_lookup(std::make_shared<const host::ServiceDirectory>(*services));
  for (const host::Service& service : services->services()) {
    check_line_spec(service.line_spec);
    // Fails if a name leads to another service's line or is taken for a different kind of dial
    // string.
    const host::DialTarget dialled = host::resolve_dial_string(service.name, find_service);
    fuzz::require(
        dialled.kind == host::DialTarget::Kind::address && dialled.line_spec == service.line_spec,
        "a service is dialled by its name");
  }
  for (const std::string& argument : arguments) {
    const host::DialTarget dialled = host::resolve_dial_string(argument, find_service);
    // Results of any other kind carry no line to check, so they pass.
    if (dialled.kind == host::DialTarget::Kind::address) check_line_spec(dialled.line_spec);
  }
  return 0;
}
