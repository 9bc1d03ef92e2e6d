// The host's own options: every argument that begins with "--", wherever it
// stands, is taken out before the program sees its command line.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/lines/line.h"
#include "host/web/listen_address.h"
#include "machine/machine.h"

namespace host {

struct HostOptions {
  // COM1..COM4, each "TARGET [OPTION ...]" as given.
  std::array<std::string, 4> lines = {"modem", "modem", "modem", "modem"};
  pc::Adapter adapter = pc::Adapter::vga;
  std::string record_path;  // empty: no recording
  LineOptions line_options;
  // --services=FILE and --dial=NAME=LINE, in order, for load_services.
  std::vector<std::string> services_files;
  std::vector<std::string> dials;
  bool list_services = false;
  bool help = false;
  bool version = false;
  std::string render_out;     // --render=OUT: pages rendered into OUT, no terminal
  std::string render_format;  // --format=EXT: the format of pages rendered into a folder
  unsigned scale = 1;         // --scale=N: pictures N times their size
  bool view = false;          // --view: the pages named on the command line, in the terminal
  uint32_t speed = 0;         // --speed=BPS: line rate of animations and --view; 0 if not given
  unsigned jobs = 0;          // --jobs=N: worker processes of --render; 0: one per processor
  bool overwrite = false;     // --overwrite: --render replaces files that are there
  bool status = false;        // --status: renders and screenshots keep the connection mark
  std::optional<ListenAddress> web;  // --web[=ADDR:PORT]: the screen served to browsers
  bool explain = false;       // --explain: what the terminal does with each code of the pages
  std::string script_path;    // --script=FILE: a script run without a terminal ("-": stdin)
  std::string trace_path;     // --trace=FILE: what the call carries, both ways, explained
  std::string record_script;  // --record-script=FILE: the visit written as a script
};

// One host option as given: "--name=value", or "--name" without a value.
struct GivenOption {
  std::string_view name;
  std::string_view value;
  bool has_value;
};

// A row of the host options' table, which parsing and --help both read.
struct HostOption {
  // What follows "--". An N stands for any one character, which `apply`
  // judges: "comN" is --com1 to --com4.
  std::string_view name;
  // The value's name in the help ("FILE"); empty for an option given alone,
  // which takes none.
  std::string_view value;
  // The option may also be given alone, without its value.
  bool value_optional = false;
  std::string_view help;
  // Sets `options` from the option given; false with a message in `error`
  // for a missing or bad value.
  bool (*apply)(const GivenOption& given, HostOptions& options, std::string& error);
};

// Every host option, in the order --help lists them.
std::span<const HostOption> host_option_table();

// Fills `options` from the host options in `args` (args[0] is the program's
// name) and `program_args` with the rest, in order, args[0] first. Returns
// false with a message in `error` for an unknown option or a bad value.
bool parse_host_options(std::span<const char* const> args, HostOptions& options,
                        std::vector<const char*>& program_args, std::string& error);

// What --help prints.
std::string host_help();
// What --version prints.
extern const char* const kHostVersion;

}  // namespace host
