// What a newcomer is told as KAP starts: what the program will make of its
// own arguments, in English (its usage text says only how a command line is
// made), and the next step once the terminal is taken over.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "host/host_options.h"

namespace host {

struct ArgumentReport {
  // Why the program will show its usage text; empty when it starts.
  std::string problem;
  // What it will do that is unlikely to be what was meant.
  std::vector<std::string> warnings;
  int port = 0;  // the COM port it opens, 0 when it does not start
};

// The program's arguments as it reads them (args[0] is its name).
ArgumentReport report_program_arguments(std::span<const char* const> args);

// The notice shown as the terminal is taken over: how to reach a service
// (through the built-in modem) and KAP's menu, how to get the full drawing
// where the locale is not UTF-8, and the report's warnings.
std::string start_notice(const ArgumentReport& report, const HostOptions& options,
                         bool utf8_locale);

}  // namespace host
