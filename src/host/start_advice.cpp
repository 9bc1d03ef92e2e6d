/*
 * Interprets the command line in advance to say what the program will make of it, then words the
 * first on-screen notice. report_program_arguments fills an ArgumentReport, returning early with a
 * problem and port 0 when no usable port is given. Otherwise it settles port and speed and gathers
 * warnings, which start_notice appends below its hint.
 */
#include "host/start_advice.h"

#include <cctype>

#include "host/lines/line_spec.h"
#include "host/terminal/keys/kap_menu.h"
#include "host/terminal/notice.h"
#include "program/core/settings.h"
#include "runtime/text.h"

namespace host {
namespace {

// An argument as the user wrote it, safe to print.
std::string shown(const char* argument) { return sanitize_notice(argument); }

// Whether the program's decimal conversion finds digits in `text`.
bool has_digits(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '+' || *text == '-') ++text;
  // The cast matters: isdigit is undefined for a negative char, which a UTF-8 byte can be.
  return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

std::string ports() {
  return std::to_string(kFirstPort) + " to " + std::to_string(kLastPort) + " (kap 1 for COM1)";
}

std::string port_problem(const char* argument) {
  // Digits are tested before the dash, so "-5" is reported as a port out of range and "-x" as a
  // malformed option.
  if (has_digits(argument)) return "port " + shown(argument) + ": the ports are " + ports();
  if (argument[0] == '-') return shown(argument) + ": options begin with --";
  return shown(argument) + ": no such file, and not a port: a port is " + ports();
}

bool is_format(int16_t value) { return value == kSevenBits || value == kEightBits; }

bool is_modem(const std::string& line) {
  std::string ignored;
  // A line spec that does not parse counts as no modem; its error text is dropped here.
  const std::optional<LineSpec> line_spec = parse_line_spec(line, ignored);
  return line_spec && line_spec->target == "modem";
}

}  // namespace

ArgumentReport report_program_arguments(std::span<const char* const> args) {
  ArgumentReport report;
  constexpr std::string_view kSeeHelp = "; see kap --help";
  if (args.size() < 2) {
    report.problem = "no port given: a port is " + ports();
    report.problem += kSeeHelp;
    return report;
  }
  const int16_t port = rtl::decimal(args[1]);
  if (port < kFirstPort || port > kLastPort) {
    report.problem = port_problem(args[1]);
    report.problem += kSeeHelp;
    return report;
  }
  report.port = port;
  uint16_t speed = 1200;
  if (args.size() > 2) {
    const int16_t value = rtl::decimal(args[2]);
    // The bound itself is refused, hence the + 1 in the warning. A format value here passes
    // silently and leaves the speed at 1200.
    if (value > kSlowestSecondSpeed) {
      speed = static_cast<uint16_t>(value);
    } else if (!is_format(value)) {
      report.warnings.push_back(shown(args[2]) + " is ignored: in the second place a speed is " +
                                std::to_string(kSlowestSecondSpeed + 1) +
                                " to 32767 (faster ones go after the format: kap 1 7 38400)");
    }
  }
  if (args.size() > 3) {
    const int16_t value = rtl::decimal(args[3]);
    // A third argument that is not a format replaces the second's speed. The unsigned cast reads a
    // negative value as a high speed: -27136 becomes 38400.
    if (!is_format(value)) speed = static_cast<uint16_t>(value);
  }
  for (size_t i = kArgumentsRead + 1; i < args.size(); ++i) {
    report.warnings.push_back(shown(args[i]) + " is ignored: kap takes PORT [SPEED] [FORMAT]");
  }
  // Speed 0 is the line's default.
  if (speed != 0 && speed < kSlowestSecondSpeed) {
    report.warnings.push_back("the line runs at " + std::to_string(speed) +
                              " bit/s, below 75 bit/s");
  }
  return report;
}

std::string start_notice(const ArgumentReport& report, const HostOptions& options,
                         bool utf8_locale) {
  // The next step first: it is what a row too few keeps. It fits 80 columns.
  std::string notice;
  // Port 0 must be ruled out first, since ports count from 1 and the index would wrap below zero.
  if (report.port > 0 && is_modem(options.lines[static_cast<size_t>(report.port - 1)])) {
    notice =
        "ATDT 3615: the demo \u00B7 ATDT NAME: a service (kap --list-services) \u00B7 "
        "Ctrl-]: menu";
  } else {
    notice = KapMenu::help_line();
  }
  if (!utf8_locale) {
    notice += "\nNot a UTF-8 locale: the page is drawn in ASCII; LANG=C.UTF-8 draws it whole";
  }
  for (const std::string& warning : report.warnings) notice += "\n" + warning;
  return notice;
}

}  // namespace host
