// Command lines, line forms, URLs and dial strings of any bytes: the host
// options parse or refuse with a message, and whatever address comes out of
// them is one a connection can be opened to (a host, a port from 1 to 65535,
// a path that begins with "/").
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/require.h"
#include "platform/host/host_options.h"
#include "platform/host/lines/address.h"
#include "platform/host/lines/modem_dial.h"
#include "platform/host/lines/ws_url.h"

namespace {

void check_host_port(std::string_view text) {
  const std::optional<host::HostPort> split = host::split_host_port(text);
  if (!split) return;
  unsigned port = 0;
  const auto [end, error] =
      std::from_chars(split->port.data(), split->port.data() + split->port.size(), port);
  fuzz::require(!split->host.empty(), "an address has a host");
  fuzz::require(error == std::errc() && end == split->port.data() + split->port.size(),
                "a port is a number");
  fuzz::require(port >= 1 && port <= 65535, "a port is from 1 to 65535");
}

void check_ws_url(std::string_view text) {
  const std::optional<host::WsUrl> url = host::parse_ws_url(text);
  if (!url) return;
  fuzz::require(!url->host.empty(), "a URL has a host");
  fuzz::require(url->port >= 1 && url->port <= 65535, "a URL's port is from 1 to 65535");
  fuzz::require(url->path.starts_with('/'), "a URL's path begins with /");
}

// Every way a line or a dialled target is read.
void check_target(std::string_view text) {
  check_host_port(text);
  for (std::string_view scheme : {"tcp://", "rfc2217://"}) {
    if (text.starts_with(scheme)) check_host_port(text.substr(scheme.size()));
  }
  check_ws_url(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> arguments = {"kap"};
  while (input.remaining_bytes() > 0 && arguments.size() < 16) {
    arguments.push_back(input.ConsumeRandomLengthString(200));
  }
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  host::HostOptions options;
  std::vector<const char*> program_args;
  std::string error;
  if (!host::parse_host_options(argv, options, program_args, error)) {
    fuzz::require(!error.empty(), "a refused command line says why");
    return 0;
  }
  fuzz::require(program_args.size() <= argv.size(), "the program gets no extra arguments");
  for (const std::string& line : options.lines) check_target(line);
  for (const auto& [number, target] : options.line_options.phone_book) {
    check_target(target);
    const host::DialTarget dialled =
        host::resolve_dial_string(number, options.line_options.phone_book);
    if (dialled.kind == host::DialTarget::Kind::address) check_target(dialled.address);
  }
  for (const std::string& argument : arguments) {
    const host::DialTarget dialled =
        host::resolve_dial_string(argument, options.line_options.phone_book);
    fuzz::require(dialled.kind != host::DialTarget::Kind::address || !dialled.address.empty(),
                  "a dial string reaches an address or nothing");
    if (dialled.kind == host::DialTarget::Kind::address) check_target(dialled.address);
  }
  return 0;
}
