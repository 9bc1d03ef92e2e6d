// What KAP tells a newcomer as it starts: what the program will make of its
// own arguments, and the notice with the next step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/start_advice.h"

namespace host {
namespace {

ArgumentReport report_for(std::vector<const char*> args) {
  args.insert(args.begin(), "kap");
  return report_program_arguments(args);
}

struct ProblemCase {
  std::vector<const char*> args;
  std::string problem;
};

// The command lines the program answers with its usage text, and what is
// said of each; every one points at kap --help.
TEST(StartAdvice, SaysWhyTheProgramShowsItsUsage) {
  const ProblemCase cases[] = {
      {{}, "no port given: a port is 1 to 4 (kap 1 for COM1); see kap --help"},
      {{"0"}, "port 0: the ports are 1 to 4 (kap 1 for COM1); see kap --help"},
      {{"5", "2400"}, "port 5: the ports are 1 to 4 (kap 1 for COM1); see kap --help"},
      {{"-1"}, "port -1: the ports are 1 to 4 (kap 1 for COM1); see kap --help"},
      {{"-h"}, "-h: options begin with --; see kap --help"},
      {{"nosuch.vdt"},
       "nosuch.vdt: no such file, and not a port: a port is 1 to 4 (kap 1 for COM1); see kap "
       "--help"},
  };
  for (const ProblemCase& c : cases) {
    const ArgumentReport report = report_for(c.args);
    EXPECT_EQ(report.problem, c.problem);
    EXPECT_EQ(report.port, 0);
  }
  // The argument is the user's: it reaches the terminal without its controls.
  EXPECT_EQ(report_for({"\x1b]2;x\a"}).problem.find_first_of("\x1b\a"), std::string::npos);
}

struct WarningCase {
  std::vector<const char*> args;
  int port;
  std::vector<std::string> warnings;
};

TEST(StartAdvice, WarnsOfWhatTheProgramIgnoresOrRunsTooSlowly) {
  const std::string second =
      " is ignored: in the second place a speed is 76 to 32767 (faster "
      "ones go after the format: kap 1 7 38400)";
  const WarningCase cases[] = {
      {{"1"}, 1, {}},
      {{"2", "8", "9600"}, 2, {}},
      {{"3", "2400", "7"}, 3, {}},
      {{"1", "7", "75"}, 1, {}},  // the third place has no bound: 75 bit/s runs
      {{" 4x"}, 4, {}},           // as the program reads it
      {{"1", "7", "0"}, 1, {}},   // 0 is the line's default speed
      {{"1", "38400"}, 1, {"38400" + second}},
      {{"1", "75"}, 1, {"75" + second}},
      {{"1", "2", "3", "4"},
       1,
       {"2" + second, "4 is ignored: kap takes PORT [SPEED] [FORMAT]",
        "the line runs at 3 bit/s, below 75 bit/s"}},
      {{"1", "8", "74"}, 1, {"the line runs at 74 bit/s, below 75 bit/s"}},
  };
  for (const WarningCase& c : cases) {
    const ArgumentReport report = report_for(c.args);
    EXPECT_EQ(report.problem, "") << c.args.size();
    EXPECT_EQ(report.port, c.port);
    EXPECT_EQ(report.warnings, c.warnings);
  }
}

TEST(StartAdvice, TheNoticeGivesTheNextStepFirst) {
  HostOptions options;
  options.lines[1] = "tcp://127.0.0.1:9";
  const std::string dial =
      "ATDT 3615: the demo \u00B7 ATDT NAME: a service (kap --list-services) \u00B7 Ctrl-]: menu";
  EXPECT_EQ(start_notice(report_for({"1"}), options, true), dial);
  // No modem behind COM2: nothing to dial.
  EXPECT_EQ(start_notice(report_for({"2"}), options, true), "Ctrl-]: KAP's menu");
  EXPECT_EQ(start_notice(report_for({"1", "2"}), options, false),
            dial +
                "\nNot a UTF-8 locale: the page is drawn in ASCII; LANG=C.UTF-8 draws it whole\n" +
                report_for({"1", "2"}).warnings[0]);
}

}  // namespace
}  // namespace host
