#include "host/host_options.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "host/lines/line_forms.h"

namespace host {

std::string host_help() {
  return "Usage: kap [OPTION]... Port [Speed] [Format]\n"
         "A Minitel terminal on the serial port COM<Port> of an emulated PC.\n"
         "\n"
         "Options begin with \"--\" and may stand anywhere on the command line; the\n"
         "other arguments are the terminal's own (run kap alone to see them).\n"
         "\n"
         "  --comN=LINE             what is plugged into COMN (N from 1 to 4), the\n"
         "                          built-in modem by default\n"
         "  --dial=NAME=LINE        a service the modem dials by NAME (or number);\n"
         "                          repeatable\n"
         "  --services=FILE         read more services from FILE; repeatable\n"
         "  --list-services         list the services known by name and exit\n"
         "  --adapter=vga|cga|mono  the display adapter of the PC (default vga)\n"
         "  --record=FILE           write what the service sends to FILE (replacing it) and\n"
         "                          its timing to FILE.timing (as script(1) does)\n"
         "  --ca=FILE               trust the certificates in FILE for wss:// besides the\n"
         "                          system's (see also SSL_CERT_FILE and SSL_CERT_DIR)\n"
         "  --render=OUT            render the pages named on the command line (the\n"
         "                          program's own arguments are not given) into OUT,\n"
         "                          without a terminal: each page through a newly\n"
         "                          started terminal with carrier up, its last screen\n"
         "                          written as OUT's extension says: .png (the VGA's\n"
         "                          picture), .gif (the page painting at --speed, 1200\n"
         "                          bit/s unless given), .html, .txt (UTF-8) or .ans\n"
         "                          (UTF-8 with colours); an OUT ending in / is a folder\n"
         "                          that gets one file per page, NAME.png unless --format\n"
         "  --format=EXT            the format of the pages rendered into a folder\n"
         "  --scale=N               pictures N times their size (1 to 16)\n"
         "  --speed=BPS             the line rate of --render's animations and of --view\n"
         "  --view                  show the pages named on the command line (a folder\n"
         "                          for the pages in it) one after the other, as fast as\n"
         "                          the line goes unless --speed says: Down (SUITE) the\n"
         "                          next, Up (RETOUR) the one before, Home (SOMMAIRE) the\n"
         "                          first; the page's name and place are shown below it\n"
         "  --help                  show this help and exit\n"
         "  --version               show the version and exit\n"
         "\n"
         "A LINE is TARGET [OPTION ...]; TARGET is one of\n" +
         line_forms_help(2) +
         "(* the modem dials these: ATDT TARGET). OPTIONs of ws:// and wss://:\n"
         "protocol=NAME the subprotocol to offer, frames=text|binary how bytes are\n"
         "sent (default text), ping=SECONDS keep-alive pings (default none).\n"
         "\n"
         "Keys: F1 GUIDE, F2 REPETITION, F3 page/roll mode, F4 colour intensity,\n"
         "F10 CONNEXION/FIN, Enter ENVOI, Up RETOUR, Down SUITE, Home SOMMAIRE,\n"
         "Backspace CORRECTION, Delete ANNULATION; Alt-Z help, Alt-C clear, Alt-H hang up,\n"
         "Alt-X quit; F12 saves the screen as PNG and text in the current folder.\n"
         "\n"
         "Exit status: 0 after Alt-X, 255 after the usage text, 2 for a bad option or a\n"
         "line that cannot be had. --render: 0 when every page was rendered, 1 when\n"
         "some could not be (each is named), 2 for a request that cannot be done.\n"
         "\n"
         "Example: kap --render=out/ pages/*.vdt   (out/NAME.png for every page)\n";
}

const char* const kHostVersion = "kap " KAP_VERSION "\n";

namespace {

struct Adapters {
  std::string_view name;
  pc::Adapter adapter;
};
constexpr Adapters kAdapters[] = {
    {"vga", pc::Adapter::vga}, {"cga", pc::Adapter::cga}, {"mono", pc::Adapter::mono}};

// Splits "--name=value"; `has_value` tells "--name=" from "--name".
struct Option {
  std::string_view name;
  std::string_view value;
  bool has_value;
};
Option split_option(std::string_view argument) {
  argument.remove_prefix(2);
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return {argument, {}, false};
  return {argument.substr(0, equals), argument.substr(equals + 1), true};
}

constexpr unsigned kLargestScale = 16;
constexpr unsigned kSlowestSpeed = 75;
constexpr unsigned kFastestSpeed = 115200;

// A whole number from `lowest` to `highest`.
template <typename Number>
bool take_number(const Option& option, unsigned lowest, unsigned highest, Number& number,
                 std::string& error) {
  unsigned value = 0;
  const char* end = option.value.data() + option.value.size();
  const auto [stop, failure] = std::from_chars(option.value.data(), end, value);
  if (option.value.empty() || failure != std::errc() || stop != end || value < lowest ||
      value > highest) {
    error = "--" + std::string(option.name) + "=" + std::string(option.value) + ": a number from " +
            std::to_string(lowest) + " to " + std::to_string(highest) + " is needed";
    return false;
  }
  number = static_cast<Number>(value);
  return true;
}

bool apply_option(const Option& option, HostOptions& options, std::string& error) {
  const auto require_value = [&]() {
    if (option.has_value && !option.value.empty()) return true;
    error = "--" + std::string(option.name) + " needs a value";
    return false;
  };
  if ((option.name == "help" || option.name == "view") && !option.has_value) {
    (option.name == "help" ? options.help : options.view) = true;
    return true;
  }
  if (option.name == "version" && !option.has_value) {
    options.version = true;
    return true;
  }
  if (option.name.size() == 4 && option.name.substr(0, 3) == "com") {
    const char digit = option.name[3];
    if (digit < '1' || digit > '4') {
      error = "--" + std::string(option.name) + ": the ports are com1 to com4";
      return false;
    }
    if (!require_value()) return false;
    options.lines[digit - '1'] = std::string(option.value);
    return true;
  }
  if (option.name == "adapter") {
    if (!require_value()) return false;
    for (const Adapters& entry : kAdapters) {
      if (entry.name == option.value) {
        options.adapter = entry.adapter;
        return true;
      }
    }
    error = "--adapter=" + std::string(option.value) + ": the adapters are vga, cga and mono";
    return false;
  }
  if (option.name == "record") {
    if (!require_value()) return false;
    options.record_path = std::string(option.value);
    return true;
  }
  if (option.name == "ca") {
    if (!require_value()) return false;
    options.line_options.ca_file = std::string(option.value);
    if (access(options.line_options.ca_file.c_str(), R_OK) != 0) {
      error = "--ca=" + options.line_options.ca_file + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  if (option.name == "render" || option.name == "format") {
    if (!require_value()) return false;
    (option.name == "render" ? options.render_out : options.render_format) =
        std::string(option.value);
    return true;
  }
  if (option.name == "scale") return take_number(option, 1, kLargestScale, options.scale, error);
  if (option.name == "speed")
    return take_number(option, kSlowestSpeed, kFastestSpeed, options.speed, error);
  // The services are read and checked once all the options are in.
  if (option.name == "dial" || option.name == "services") {
    if (!require_value()) return false;
    (option.name == "dial" ? options.dials : options.services_files).emplace_back(option.value);
    return true;
  }
  if (option.name == "list-services" && !option.has_value) {
    options.list_services = true;
    return true;
  }
  error = "unknown option --" + std::string(option.name) + " (see kap --help)";
  return false;
}

}  // namespace

bool parse_host_options(std::span<const char* const> args, HostOptions& options,
                        std::vector<const char*>& program_args, std::string& error) {
  program_args.clear();
  if (!args.empty()) program_args.push_back(args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view argument = args[i];
    if (argument.substr(0, 2) != "--") {
      program_args.push_back(args[i]);
    } else if (!apply_option(split_option(argument), options, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace host
