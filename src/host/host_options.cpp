/*
 * Sorts the command line into the host's own options, which begin with two dashes, and the
 * arguments left for the program. One table drives both the parsing and the help: each row holds
 * an option's name, the form of its value, its help text and the function that stores it. An
 * argument is split at its equals sign, looked up in the table and handed to that function, which
 * checks the value and writes it to the options or gives the reason it cannot. The first failure
 * ends the parsing, with the options before it already stored.
 */
#include "host/host_options.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include "host/lines/line_forms.h"
#include "host/lines/net/transport.h"

namespace host {
namespace {

struct Adapters {
  std::string_view name;
  pc::Adapter adapter;
};
// An adapter added here must also be added to the error text in set_adapter and to the value shown
// in the option table, which spell the names out.
constexpr Adapters kAdapters[] = {
    {"vga", pc::Adapter::vga}, {"cga", pc::Adapter::cga}, {"mono", pc::Adapter::mono}};

// These bounds are inclusive and reach set_number as template arguments. The error message takes
// its numbers from them, but the help texts of scale and jobs repeat theirs by hand.
constexpr unsigned kLargestScale = 16;
constexpr unsigned kSlowestSpeed = 75;
constexpr unsigned kFastestSpeed = 115200;
constexpr unsigned kMostJobs = 1024;

// Refuses both "--record" and "--record=", so a function that calls this first never stores an
// empty text.
bool needs_value(const GivenOption& given, std::string& error) {
  if (given.has_value && !given.value.empty()) return true;
  error = "--" + std::string(given.name) + " needs a value";
  return false;
}

// The member to set is a template argument, so each flag gets a plain function that fits the
// table. A flag can only be turned on, and apply_option has already refused any value given with
// it.
template <bool HostOptions::*flag>
bool set_flag(const GivenOption&, HostOptions& options, std::string&) {
  options.*flag = true;
  return true;
}

// Given twice, the later text replaces the earlier one.
template <std::string HostOptions::*text>
bool set_text(const GivenOption& given, HostOptions& options, std::string& error) {
  if (!needs_value(given, error)) return false;
  options.*text = std::string(given.value);
  return true;
}

// Repeatable: each one given is kept, in order.
template <std::vector<std::string> HostOptions::*list>
bool add_text(const GivenOption& given, HostOptions& options, std::string& error) {
  if (!needs_value(given, error)) return false;
  (options.*list).emplace_back(given.value);
  return true;
}

// A whole number from `lowest` to `highest`.
template <auto number, unsigned lowest, unsigned highest>
bool set_number(const GivenOption& given, HostOptions& options, std::string& error) {
  // Stays 0 when nothing can be parsed; the error code below, not this value, tells a failure from
  // a number.
  unsigned value = 0;
  const char* end = given.value.data() + given.value.size();
  const auto [stop, failure] = std::from_chars(given.value.data(), end, value);
  // The whole text must be the number: "1200x" stops before the end, "-1" does not parse as
  // unsigned, and a number too big for unsigned sets the error code. For speed, 75 and 115200 pass
  // while 74 and 115201 are refused.
  if (given.value.empty() || failure != std::errc() || stop != end || value < lowest ||
      value > highest) {
    error = "--" + std::string(given.name) + "=" + std::string(given.value) + ": a number from " +
            std::to_string(lowest) + " to " + std::to_string(highest) + " is needed";
    return false;
  }
  // The cast goes to whatever type the member has, so a limit raised in the table must still fit
  // that type.
  options.*number = static_cast<std::remove_reference_t<decltype(options.*number)>>(value);
  return true;
}

// Stores the text of the line without judging it; the line is made from it later, when build_lines
// reports what is wrong with it.
bool set_line(const GivenOption& given, HostOptions& options, std::string& error) {
  // The name matched "comN" and so has four characters, the last of them unchecked: "com7" and
  // "comx" both come here to be refused with a better message than an unknown option would get.
  const char digit = given.name.back();
  if (digit < '1' || digit > '4') {
    error = "--" + std::string(given.name) + ": the ports are com1 to com4";
    return false;
  }
  if (!needs_value(given, error)) return false;
  // The digit becomes an index from 0: for com3, '3' - '1' is 2. The same port given again
  // replaces its line.
  options.lines[digit - '1'] = std::string(given.value);
  return true;
}

// Names must match exactly, in lower case. The adapter is left as it was when none does.
bool set_adapter(const GivenOption& given, HostOptions& options, std::string& error) {
  if (!needs_value(given, error)) return false;
  for (const Adapters& entry : kAdapters) {
    if (entry.name == given.value) {
      options.adapter = entry.adapter;
      return true;
    }
  }
  error = "--adapter=" + std::string(given.value) + ": the adapters are vga, cga and mono";
  return false;
}

// Keeps the path, not the contents.
bool set_ca_file(const GivenOption& given, HostOptions& options, std::string& error) {
  if (!needs_value(given, error)) return false;
  options.line_options.ca_file = std::string(given.value);
  std::string pem;
  std::string why;
  // Read here only to report a bad file while the options are parsed; the text read is dropped
  // when the function returns.
  if (!read_ca_file(options.line_options.ca_file, pem, why)) {
    error = "--ca=" + options.line_options.ca_file + ": " + why;
    return false;
  }
  return true;
}

// Alone, the default place; given a value, the value must say where.
bool set_web(const GivenOption& given, HostOptions& options, std::string& error) {
  // "--web" alone goes on with an empty value, which asks for the default place, while "--web=" is
  // refused as a value left out.
  if (given.has_value && !needs_value(given, error)) return false;
  options.web = parse_listen_address(given.value);
  if (options.web) return true;
  error = "--web=" + std::string(given.value) + ": ADDR:PORT or PORT is needed (PORT 0 to 65535)";
  return false;
}

// Rows appear in the help in this order, and the first name that matches wins. An empty value
// marks a flag, which apply_option relies on to refuse "--view=x". By contrast value_optional only
// changes how the usage is printed: whether a value may be missing is decided by the row's own
// function, as set_web does.
constexpr HostOption kHostOptions[] = {
    {.name = "comN",
     .value = "LINE",
     .help = "what is plugged into COMN (N from 1 to 4), the built-in modem by default",
     .apply = set_line},
    // The services are read and checked once all the options are in.
    {.name = "dial",
     .value = "NAME=LINE",
     .help = "a service the modem dials by NAME (or number); repeatable",
     .apply = add_text<&HostOptions::dials>},
    {.name = "services",
     .value = "FILE",
     .help = "read more services from FILE; repeatable",
     .apply = add_text<&HostOptions::services_files>},
    {.name = "list-services",
     .value = "",
     .help = "list the services known by name and exit",
     .apply = set_flag<&HostOptions::list_services>},
    {.name = "adapter",
     .value = "vga|cga|mono",
     .help = "the display adapter of the PC (default vga)",
     .apply = set_adapter},
    {.name = "record",
     .value = "FILE",
     .help = "write what the service sends to FILE (replacing it) and its timing to "
             "FILE.timing (as script(1) does)",
     .apply = set_text<&HostOptions::record_path>},
    {.name = "ca",
     .value = "FILE",
     .help = "trust the certificates in FILE for wss:// besides the system's (see also "
             "SSL_CERT_FILE and SSL_CERT_DIR)",
     .apply = set_ca_file},
    {.name = "render",
     .value = "OUT",
     .help = "render the pages named on the command line (the program's own arguments are "
             "not given) into OUT, without a terminal: each page through a newly started "
             "terminal with carrier up, its last screen written as OUT's extension says: .png "
             "(the VGA's picture), .gif (the page painting at --speed, 1200 bit/s unless "
             "given), .html, .txt (UTF-8) or .ans (UTF-8 with colours); an OUT ending in / is "
             "a folder that gets one file per page, NAME.png unless --format",
     .apply = set_text<&HostOptions::render_out>},
    {.name = "format",
     .value = "EXT",
     .help = "the format of the pages rendered into a folder",
     .apply = set_text<&HostOptions::render_format>},
    {.name = "scale",
     .value = "N",
     .help = "pictures N times their size (1 to 16)",
     .apply = set_number<&HostOptions::scale, 1, kLargestScale>},
    {.name = "speed",
     .value = "BPS",
     .help = "the line rate of --render's animations and of --view",
     .apply = set_number<&HostOptions::speed, kSlowestSpeed, kFastestSpeed>},
    {.name = "jobs",
     .value = "N",
     .help = "render or explain the pages with N processes (1 to 1024), one for each "
             "processor unless given",
     .apply = set_number<&HostOptions::jobs, 1, kMostJobs>},
    {.name = "overwrite",
     .value = "",
     .help = "let --render replace files that are there (it keeps them and says so unless "
             "given)",
     .apply = set_flag<&HostOptions::overwrite>},
    {.name = "status",
     .value = "",
     .help = "keep the connection mark (C or F at the end of row 0) in what --render, --view, "
             "F12 and scripts show: it is the terminal's, not the page's, and left out unless "
             "given",
     .apply = set_flag<&HostOptions::status>},
    {.name = "view",
     .value = "",
     .help = "show the pages named on the command line (a folder for the pages in it) one "
             "after the other, as fast as the line goes unless --speed says: Down (SUITE) the "
             "next, Up (RETOUR) the one before, Home (SOMMAIRE) the first; the page's name "
             "and place are shown below it",
     .apply = set_flag<&HostOptions::view>},
    {.name = "web",
     .value = "ADDR:PORT",
     .value_optional = true,
     .help = "also show the screen to browsers, at the two URLs printed at start (and "
             "shown by Alt-Z): the control URL's page types, the watch URL's page only "
             "watches; alone, on this machine only (127.0.0.1) at a port the system picks; "
             "without a terminal, the browsers are the only screen",
     .apply = set_web},
    {.name = "explain",
     .value = "",
     .help = "print for each code or sequence of the pages named on the command line (a "
             "folder for the pages in it) its offset, its bytes, what the terminal does with it "
             "and the cursor after it",
     .apply = set_flag<&HostOptions::explain>},
    {.name = "script",
     .value = "FILE",
     .help = "run the script FILE (- for standard input) on the port's line without a "
             "terminal; its results as TAP on standard output",
     .apply = set_text<&HostOptions::script_path>},
    {.name = "record-script",
     .value = "FILE",
     .help = "write the visit to FILE as a script that passes when run again against the same "
             "service",
     .apply = set_text<&HostOptions::record_script>},
    {.name = "trace",
     .value = "FILE",
     .help = "write to FILE the codes the call carries both ways, as --explain says them, "
             "each with its time",
     .apply = set_text<&HostOptions::trace_path>},
    {.name = "help",
     .value = "",
     .help = "show this help and exit",
     .apply = set_flag<&HostOptions::help>},
    {.name = "version",
     .value = "",
     .help = "show the version and exit",
     .apply = set_flag<&HostOptions::version>},
};

// Stands for one character of any kind in a table name, so an option whose real name has a capital
// N could not be told from its near misses.
constexpr char kAnyCharacter = 'N';

// Sizes are compared first because std::equal reads as many characters of the name as the pattern
// has. "comN" takes "com3" but not "com12", which is one character longer.
bool names_match(std::string_view pattern, std::string_view name) {
  return pattern.size() == name.size() &&
         std::equal(pattern.begin(), pattern.end(), name.begin(),
                    [](char want, char got) { return want == kAnyCharacter || want == got; });
}

// Whole names only: a shortened "--over" is not found. The pointer is into the constant table and
// stays good for the whole run; null means no such option.
const HostOption* find_option(std::string_view name) {
  for (const HostOption& option : kHostOptions) {
    if (names_match(option.name, name)) return &option;
  }
  return nullptr;
}

// Both parts are views into the argument, so its characters must outlive the result.
GivenOption split_option(std::string_view argument) {
  // Needs an argument of at least two characters, which the caller's test for the dashes ensures.
  // A bare "--" leaves an empty name, which matches no row and is reported as unknown.
  argument.remove_prefix(2);
  // The first equals sign divides, so "--dial=NAME=LINE" gives the name "dial" and the value
  // "NAME=LINE", its own sign kept.
  const size_t equals = argument.find('=');
  // The false here is what tells "--web" from "--web=", as the value is empty in both.
  if (equals == std::string_view::npos) return {argument, {}, false};
  return {argument.substr(0, equals), argument.substr(equals + 1), true};
}

// Checks only that the option exists and that a flag has no value. A missing value is left to the
// option's own function, since one option may do without.
bool apply_option(const GivenOption& given, HostOptions& options, std::string& error) {
  const HostOption* option = find_option(given.name);
  // An option that takes no value is not one of ours with one ("--help=yes").
  if (option == nullptr || (option->value.empty() && given.has_value)) {
    error = "unknown option --" + std::string(given.name) + " (see kap --help)";
    return false;
  }
  return option->apply(given, options, error);
}

// Used both to measure the help column and to fill it, so the two cannot disagree about a width.
std::string option_usage(const HostOption& option) {
  std::string usage = "--" + std::string(option.name);
  if (option.value_optional) return usage + "[=" + std::string(option.value) + "]";
  if (!option.value.empty()) usage += "=" + std::string(option.value);
  return usage;
}

// Lines of at most 79 characters: within 80 columns, the cursor still on
// the line.
constexpr size_t kHelpWidth = 79;

// One option a paragraph, its help in a column of its own, wrapped at word
// boundaries.
std::string options_help() {
  size_t column = 0;
  for (const HostOption& option : kHostOptions) {
    column = std::max(column, option_usage(option).size());
  }
  // The longest usage is "--adapter=vga|cga|mono" with 22 characters, so the help starts at column
  // 26 and has 53 characters a line.
  column += 4;  // two spaces either side of the usage
  std::string text;
  for (const HostOption& option : kHostOptions) {
    std::string line = "  " + option_usage(option);
    line.resize(column, ' ');
    std::string_view words = option.help;
    while (!words.empty()) {
      // For the last word find gives npos, and substr then takes all that is left.
      const std::string_view word = words.substr(0, words.find(' '));
      // Drops the word and the space after it; the minimum covers the last word, which has no
      // space to drop.
      words.remove_prefix(std::min(words.size(), word.size() + 1));
      // A line longer than the column already holds a word. With 73 characters in it, a word of 5
      // still fits, making 79 with the space, and one of 6 starts a new line. A word wider than
      // the column is put on a line of its own rather than split, as the first test keeps a blank
      // line from being written out.
      if (line.size() > column && line.size() + 1 + word.size() > kHelpWidth) {
        text += line + "\n";
        // Spaces up to the column leave the size equal to it, which marks the line as having no
        // word yet, so the next one goes in without a space before it.
        line.assign(column, ' ');
      } else if (line.size() > column) {
        line += ' ';
      }
      line += word;
    }
    // The loop writes a line out only when another word needs room, so the last one is still
    // waiting here.
    text += line + "\n";
  }
  return text;
}

}  // namespace

std::span<const HostOption> host_option_table() { return kHostOptions; }

// The options and the line forms are generated, but the keys and exit statuses are plain text: a
// change to either elsewhere has to be made here by hand.
std::string host_help() {
  return "Usage: kap [OPTION]... Port [Speed] [Format]\n"
         "A Minitel terminal on the serial port COM<Port> of an emulated PC.\n"
         "\n"
         "Options begin with \"--\" and may stand anywhere on the command line; the\n"
         "other arguments are the terminal's own (run kap alone to see them).\n"
         "\n" +
         options_help() +
         "\n"
         "A LINE is TARGET [OPTION ...]; TARGET is one of\n" +
         line_forms_help(2) +
         "(* the modem dials these: ATDT TARGET). OPTIONs of ws:// and wss://:\n"
         "protocol=NAME the subprotocol to offer, frames=text|binary how bytes are\n"
         "sent (default text), ping=SECONDS keep-alive pings (default none).\n"
         "\n"
         "Keys: F1 GUIDE, F2 REPETITION, F3 page/roll mode, F4 colour intensity,\n"
         "F10 CONNEXION/FIN, Enter ENVOI, Up RETOUR, Down SUITE, Home SOMMAIRE,\n"
         "Backspace and Left CORRECTION, Delete ANNULATION; Alt-Z help, Alt-C clear,\n"
         "Alt-H hang up, Alt-X quit; F12 saves the screen as PNG and text in the current\n"
         "folder. Ctrl-] opens KAP's menu (x quit, z help, c clear, h hang up, s as F12)\n"
         "for terminals whose Alt key sends nothing.\n"
         "\n"
         "Exit status: 0 after Alt-X, 255 after the usage text, 2 for a bad option or a\n"
         "line that cannot be had. --render: 0 when every page was rendered, 1 when\n"
         "some could not be (each is named), 2 for a request that cannot be done.\n"
         "--explain: the same. --script: 0 when every step passed, 1 when one failed,\n"
         "2 for a script that cannot be read or has a bad line (FILE:LINE: why).\n"
         "\n"
         "Example: kap --render=out/ pages/*.vdt   (out/NAME.png for every page)\n";
}

// KAP_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
// The newline is included because the caller prints this as it is.
const char* const kHostVersion = "kap " KAP_VERSION "\n";

// The pointers put in program_args are those of args, not copies, so the command line must outlive
// them. On false, program_args holds only what came before the bad option.
bool parse_host_options(std::span<const char* const> args, HostOptions& options,
                        std::vector<const char*>& program_args, std::string& error) {
  program_args.clear();
  // The program's name keeps its place at the front, which lets callers find the real arguments
  // from the second element on.
  if (!args.empty()) program_args.push_back(args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view argument = args[i];
    // A value must be joined with an equals sign: in "--web 8080" the option takes its default
    // place and 8080 goes to the program. An argument with a single dash is the program's too.
    if (argument.substr(0, 2) != "--") {
      program_args.push_back(args[i]);
    } else if (!apply_option(split_option(argument), options, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace host
