/*
 * Separates the host's own "--" options from the arguments meant for the emulated program, and
 * supplies the help and version texts. parse_host_options() walks the command line once, passing
 * each "--" argument through split_option() to apply_option(), which stores it in HostOptions or
 * sets an error. Values are checked here only as far as their form goes: line targets and service
 * files are kept as text for later use.
 */
#include "platform/host/host_options.h"

#include <string_view>

#include "platform/host/lines/line_forms.h"

namespace host {

std::string host_help() {
  // The text is joined around line_forms_help(), so the list of targets comes from the code that
  // knows the line forms and need not be kept in step here.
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
         "Alt-X quit.\n"
         "\n"
         "Exit status: 0 after Alt-X, 255 after the usage text, 2 for a bad option or a\n"
         "line that cannot be had.\n";
}

// KAP_VERSION must be a string literal macro, as the compiler joins it with its neighbours.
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
  // Both views point into the command line argument, so apply_option() copies into a std::string
  // whatever must outlast it.
  std::string_view name;
  std::string_view value;
  bool has_value;
};
Option split_option(std::string_view argument) {
  // The caller has already checked for the leading "--". A bare "--" leaves an empty name, which
  // apply_option() rejects as unknown.
  argument.remove_prefix(2);
  // Only the first '=' splits, so a value may hold more of them: "--dial=NAME=LINE" gives the name
  // "dial" and the value "NAME=LINE".
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return {argument, {}, false};
  return {argument.substr(0, equals), argument.substr(equals + 1), true};
}

bool apply_option(const Option& option, HostOptions& options, std::string& error) {
  // Refuses both "--record" and "--record=", and sets the error itself, so callers just return
  // false.
  const auto require_value = [&]() {
    if (option.has_value && !option.value.empty()) return true;
    error = "--" + std::string(option.name) + " needs a value";
    return false;
  };
  // A flag given a value, such as "--help=x", does not match here and falls through to the unknown
  // option error.
  if (option.name == "help" && !option.has_value) {
    options.help = true;
    return true;
  }
  if (option.name == "version" && !option.has_value) {
    options.version = true;
    return true;
  }
  // Any four-letter name beginning with "com" is taken as a port, so "--com5" gets the message
  // about ports and not the one about unknown options.
  if (option.name.size() == 4 && option.name.substr(0, 3) == "com") {
    const char digit = option.name[3];
    if (digit < '1' || digit > '4') {
      error = "--" + std::string(option.name) + ": the ports are com1 to com4";
      return false;
    }
    if (!require_value()) return false;
    // The digit becomes an index from 0, so com3 fills lines[2]. Given twice for one port, the
    // later option replaces the earlier.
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
  // The services are read and checked once all the options are in.
  if (option.name == "dial" || option.name == "services") {
    // These two append where the other options overwrite, so repeats add up in command line order.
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
  // The program's name goes through unexamined, as the program expects its arguments to start at
  // index 1. An empty span leaves program_args empty.
  if (!args.empty()) program_args.push_back(args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view argument = args[i];
    // substr() stops at the end of a shorter argument, so "" and "-" are passed on to the program.
    // The pointers are handed over as they are and the strings must outlive program_args.
    if (argument.substr(0, 2) != "--") {
      program_args.push_back(args[i]);
    } else if (!apply_option(split_option(argument), options, error)) {
      // Stops at the first bad option; those before it have already been stored in options, so the
      // results are complete only when true is returned.
      return false;
    }
  }
  return true;
}

}  // namespace host
