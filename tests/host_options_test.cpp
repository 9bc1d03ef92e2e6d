// The host's options are taken out of the command line before the program
// sees it; bad ones are refused with a message.
#include "host/host_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/render/formats/output_formats.h"

namespace host {
namespace {

// What one call of the parser leaves behind, gathered so that a test can look at all of it. The
// program's arguments are held as strings, so they compare by their text and not by their
// addresses.
struct Parsed {
  bool ok;
  HostOptions options;
  std::vector<std::string> program_args;
  std::string error;
};

Parsed parse(std::vector<const char*> args) {
  // The name goes in front as it does in a real argv, which is why the program_args that the tests
  // expect begin with "kap".
  args.insert(args.begin(), "kap");
  Parsed parsed;
  std::vector<const char*> program_args;
  parsed.ok = parse_host_options(args, parsed.options, program_args, parsed.error);
  // A test may pass the c_str() of a temporary string, which is gone once the statement that calls
  // parse ends. Copying the text here lets the result be read after that.
  for (const char* arg : program_args) parsed.program_args.emplace_back(arg);
  return parsed;
}

TEST(HostOptions, DefaultsWithoutOptions) {
  const Parsed parsed = parse({"1", "2400", "8"});
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.program_args, (std::vector<std::string>{"kap", "1", "2400", "8"}));
  for (const std::string& line : parsed.options.lines) EXPECT_EQ(line, "modem");
  EXPECT_EQ(parsed.options.adapter, pc::Adapter::vga);
  EXPECT_TRUE(parsed.options.record_path.empty());
  EXPECT_FALSE(parsed.options.help);
}

TEST(HostOptions, OptionsAnywhereAreTakenOut) {
  const Parsed parsed = parse({"--com2=tcp://127.0.0.1:9", "2", "--adapter=mono", "8",
                               "--record=/tmp/x.vdt", "--dial=3615=tcp://h:1", "--dial=11=demo"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.program_args, (std::vector<std::string>{"kap", "2", "8"}));
  // Ports count from 1 and lines from 0, so --com2 fills lines[1]. The port that was not given
  // keeps its default.
  EXPECT_EQ(parsed.options.lines[1], "tcp://127.0.0.1:9");
  EXPECT_EQ(parsed.options.lines[0], "modem");
  EXPECT_EQ(parsed.options.adapter, pc::Adapter::mono);
  EXPECT_EQ(parsed.options.record_path, "/tmp/x.vdt");
  // Checked when the services are read, after every option is in.
  EXPECT_EQ(parsed.options.dials, (std::vector<std::string>{"3615=tcp://h:1", "11=demo"}));
}

TEST(HostOptions, ServicesOptionsKeepTheirOrder) {
  // A repeated --services or --dial adds to its list, while a repeated --com1 or --adapter
  // replaces the value before it. The dial text here has further '=' signs and a space, and must
  // come through whole.
  const Parsed parsed = parse({"--services=a", "--list-services",
                               "--dial=x=ws://h/?a=b protocol=tty", "--services=b", "1"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.services_files, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parsed.options.dials, (std::vector<std::string>{"x=ws://h/?a=b protocol=tty"}));
  EXPECT_TRUE(parsed.options.list_services);
}

TEST(HostOptions, LaterValueWins) {
  const Parsed parsed = parse({"--com1=demo", "--com1=tcp://a:1", "--adapter=cga", "1"});
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.options.lines[0], "tcp://a:1");
  EXPECT_EQ(parsed.options.adapter, pc::Adapter::cga);
}

TEST(HostOptions, HelpAndVersion) {
  const Parsed help = parse({"--help"});
  ASSERT_TRUE(help.ok);
  EXPECT_TRUE(help.options.help);
  EXPECT_FALSE(help.options.version);
  const Parsed version = parse({"--version"});
  ASSERT_TRUE(version.ok);
  EXPECT_TRUE(version.options.version);
  EXPECT_FALSE(version.options.help);
}

TEST(HostOptions, ProgramArgumentsStayAsTheyAre) {
  // Single dashes and odd values are the program's to judge.
  const Parsed parsed = parse({"-1", "x", "", "-"});
  ASSERT_TRUE(parsed.ok);
  // The empty argument has to keep its place, or the arguments after it would move up by one.
  EXPECT_EQ(parsed.program_args, (std::vector<std::string>{"kap", "-1", "x", "", "-"}));
}

TEST(HostOptions, RenderAndViewOptions) {
  // The page's name stands between two options and is still left for program_args, although
  // --render and --view are given: the parser does not attach it to either.
  const Parsed parsed = parse({"--render=out/", "a.vdt", "--format=txt", "--scale=3",
                               "--speed=4800", "--view", "--jobs=7", "--overwrite", "--status"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.render_out, "out/");
  EXPECT_EQ(parsed.options.render_format, "txt");
  EXPECT_EQ(parsed.options.scale, 3u);
  EXPECT_EQ(parsed.options.speed, 4800u);
  EXPECT_TRUE(parsed.options.view);
  EXPECT_EQ(parsed.options.jobs, 7u);
  EXPECT_TRUE(parsed.options.overwrite);
  EXPECT_TRUE(parsed.options.status);
  EXPECT_EQ(parsed.program_args, (std::vector<std::string>{"kap", "a.vdt"}));
}

TEST(HostOptions, WebAddressAndPort) {
  struct Case {
    const char* argument;
    const char* host;
    uint16_t port;
    bool host_written;
  };
  const Case cases[] = {
      {"--web", "127.0.0.1", 0, false},
      {"--web=8080", "127.0.0.1", 8080, false},
      {"--web=0.0.0.0:80", "0.0.0.0", 80, true},
      {"--web=[::]:8080", "::", 8080, true},
      {"--web=example.org:1", "example.org", 1, true},
  };
  for (const Case& wanted : cases) {
    const Parsed parsed = parse({wanted.argument, "1"});
    ASSERT_TRUE(parsed.ok) << wanted.argument << ": " << parsed.error;
    // This has to be an ASSERT: the checks below dereference web, which holds nothing when the
    // option was not taken.
    ASSERT_TRUE(parsed.options.web) << wanted.argument;
    EXPECT_EQ(parsed.options.web->host, wanted.host) << wanted.argument;
    EXPECT_EQ(parsed.options.web->port, wanted.port) << wanted.argument;
    EXPECT_EQ(parsed.options.web->host_written, wanted.host_written) << wanted.argument;
  }
  EXPECT_FALSE(parse({"1"}).options.web);
}

// A value of each documented kind; "vga|cga|mono" stands for each of them.
std::vector<std::string> sample_values(std::string_view value_name) {
  // The keys are the value names in the option table, letter for letter. Each sample carries its
  // own '=' so that it can be appended to the option's name as it is; an option without a value
  // has the single sample "", which leaves the bare name. The FILE sample names a file of the
  // source tree because an option may open its file while parsing, as --ca does.
  const std::pair<std::string_view, std::vector<std::string>> samples[] = {
      {"", {""}},
      {"LINE", {"=demo"}},
      {"NAME=LINE", {"=x=demo"}},
      {"FILE", {"=" KAP_SOURCE_DIR "/README.md"}},
      {"vga|cga|mono", {"=vga", "=cga", "=mono"}},
      {"OUT", {"=out/"}},
      {"EXT", {"=txt"}},
      {"N", {"=1", "=16"}},
      {"BPS", {"=75", "=115200"}},
      {"ADDR:PORT", {"=127.0.0.1:8080", "=[::1]:0", "=8080"}},
  };
  for (const auto& [name, values] : samples) {
    if (name == value_name) return values;
  }
  // Without this failure a new kind of value in the table would give an empty list, and the test
  // below would pass without having tried the option.
  ADD_FAILURE() << "no sample value for " << value_name;
  return {};
}

// Builds the form in which the help must show an option. With the name "x" and the value "N" it is
// "--x=N", or "--x[=N]" when the value is optional; without a value it is "--x".
std::string usage(const HostOption& option) {
  std::string text = "--" + std::string(option.name);
  if (option.value_optional) return text + "[=" + std::string(option.value) + "]";
  if (!option.value.empty()) text += "=" + std::string(option.value);
  return text;
}

size_t count(std::string_view text, std::string_view part) {
  size_t found = 0;
  // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// "--comN" is given as --com1 to --com4, the ports the help names.
std::vector<std::string> names_given(const HostOption& option) {
  const std::string name = "--" + std::string(option.name);
  // Only a capital N at the very end stands for a port number. It is cut off and replaced by each
  // digit in turn; any other name is tried as it is.
  if (!name.ends_with('N')) return {name};
  std::vector<std::string> names;
  for (const char port : {'1', '2', '3', '4'})
    names.push_back(name.substr(0, name.size() - 1) + port);
  return names;
}

TEST(HostOptions, EveryOptionIsTakenAsItsHelpShowsIt) {
  // The test walks the option table itself, so an option added there is checked without a change
  // here, provided sample_values knows its kind of value. For each option it checks the help
  // entry, then that good forms are taken, then that one bad form is refused.
  const std::string help = host_help();
  for (const HostOption& option : host_option_table()) {
    SCOPED_TRACE(usage(option));
    // One entry each, at the start of a line.
    EXPECT_EQ(count(help, "\n  " + usage(option) + " "), 1u) << help;
    for (const std::string& name : names_given(option)) {
      for (const std::string& value : sample_values(option.value)) {
        // The "1" shows that the option was taken out and nothing else: it must be the only
        // argument left after the program's name.
        const Parsed parsed = parse({"1", (name + value).c_str()});
        EXPECT_TRUE(parsed.ok) << name << value << ": " << parsed.error;
        EXPECT_EQ(parsed.program_args, (std::vector<std::string>{"kap", "1"}));
      }
      // An option given alone takes no value; the others need one, unless it
      // is optional (and then it may not be empty).
      if (option.value_optional) {
        EXPECT_TRUE(parse({name.c_str()}).ok) << name;
      }
      // Picks the one form the option must refuse: "--help=x" for an option without a value,
      // "--web=" for an optional value left empty, and the bare "--com1" for a value that is
      // required.
      const std::string wrong = option.value.empty()    ? name + "=x"
                                : option.value_optional ? name + "="
                                                        : name;
      const Parsed other = parse({wrong.c_str()});
      EXPECT_FALSE(other.ok) << name;
      // The message must hold the option's name, so that the user can tell which of several was
      // wrong.
      EXPECT_NE(other.error.find(name), std::string::npos) << other.error;
    }
  }
}

TEST(HostOptions, EachPortHasItsLine) {
  // The ports are given out of order and com2 is missing: each value must land by its number and
  // not by its position, and lines[1] stays "modem".
  const Parsed parsed = parse({"--com3=demo", "--com1=tcp://a:1", "--com4=file:x", "1"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.lines,
            (std::array<std::string, 4>{"tcp://a:1", "modem", "demo", "file:x"}));
}

// The formats render_command accepts, as its messages list them ("a, b or c").
TEST(HostOptions, RenderHelpNamesEveryFormat) {
  std::string names = kFormatNames;
  // Turns the last " or ", four characters long, into a comma, so that "a, b or c" becomes "a, b,
  // c" and the loop needs just one separator.
  names.replace(names.rfind(" or "), 4, ", ");
  const std::string help = host_help();
  for (size_t start = 0; start < names.size();) {
    // The last name has no separator after it, so find gives npos and min takes the end of the
    // string instead. The start then moves past the end, which stops the loop.
    const size_t end = std::min(names.find(", ", start), names.size());
    const std::string name = names.substr(start, end - start);
    const size_t at = help.find(" ." + name);
    ASSERT_NE(at, std::string::npos) << name;
    // The 2 skips the space and the dot before the name. The character after the name must not be
    // a letter or digit, or a longer format such as ".txtz" would pass for ".txt". The cast is
    // needed because isalnum is undefined for a negative char.
    EXPECT_FALSE(std::isalnum(static_cast<unsigned char>(help[at + 2 + name.size()]))) << name;
    start = end + 2;
  }
}

TEST(HostOptions, HelpFitsEightyColumns) {
  const std::string help = host_help();
  size_t line_start = 0;
  for (size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', end + 1)) {
    // The newline is not counted, so a line of exactly 80 passes. The length is in bytes.
    EXPECT_LE(end - line_start, 80u) << help.substr(line_start, end - line_start);
    line_start = end + 1;
  }
}

TEST(HostOptions, BadOptionsAreRefusedWithTheirMessage) {
  // Each pair is an argument and the exact message for it. An option that takes no value is
  // reported as unknown when it gets one, without the value. A single wrong character after "com"
  // gets the message about ports, even with no value, while "--com12" is simply unknown. A number
  // that is missing reads as an empty one, hence "--scale=:". The limits are tried one step
  // outside, such as 74 and 115201, and a sign is refused even before a number that would fit.
  const std::pair<const char*, const char*> cases[] = {
      {"--bogus", "unknown option --bogus (see kap --help)"},
      {"--", "unknown option -- (see kap --help)"},
      {"--com12=modem", "unknown option --com12 (see kap --help)"},
      {"--COM1=modem", "unknown option --COM1 (see kap --help)"},
      {"--help=yes", "unknown option --help (see kap --help)"},
      {"--version=1", "unknown option --version (see kap --help)"},
      {"--view=", "unknown option --view (see kap --help)"},
      {"--list-services=yes", "unknown option --list-services (see kap --help)"},
      {"--com5=modem", "--com5: the ports are com1 to com4"},
      {"--com0", "--com0: the ports are com1 to com4"},
      {"--comx=modem", "--comx: the ports are com1 to com4"},
      {"--com1", "--com1 needs a value"},
      {"--com4=", "--com4 needs a value"},
      {"--adapter=ega", "--adapter=ega: the adapters are vga, cga and mono"},
      {"--adapter=VGA", "--adapter=VGA: the adapters are vga, cga and mono"},
      {"--adapter", "--adapter needs a value"},
      {"--record=", "--record needs a value"},
      {"--dial", "--dial needs a value"},
      {"--services=", "--services needs a value"},
      {"--ca=", "--ca needs a value"},
      {"--ca=/nonexistent/ca.pem", "--ca=/nonexistent/ca.pem: No such file or directory"},
      // Certificates are read whole: from a device they would never end.
      {"--ca=/dev/zero", "--ca=/dev/zero: is a device, not a file"},
      {"--render=", "--render needs a value"},
      {"--format", "--format needs a value"},
      {"--scale", "--scale=: a number from 1 to 16 is needed"},
      {"--scale=0", "--scale=0: a number from 1 to 16 is needed"},
      {"--scale=17", "--scale=17: a number from 1 to 16 is needed"},
      {"--scale=2x", "--scale=2x: a number from 1 to 16 is needed"},
      {"--jobs=0", "--jobs=0: a number from 1 to 1024 is needed"},
      {"--speed=74", "--speed=74: a number from 75 to 115200 is needed"},
      {"--speed=115201", "--speed=115201: a number from 75 to 115200 is needed"},
      {"--speed=-1200", "--speed=-1200: a number from 75 to 115200 is needed"},
      {"--speed=+1200", "--speed=+1200: a number from 75 to 115200 is needed"},
      {"--web=", "--web needs a value"},
      {"--web=65536", "--web=65536: ADDR:PORT or PORT is needed (PORT 0 to 65535)"},
      {"--web=localhost", "--web=localhost: ADDR:PORT or PORT is needed (PORT 0 to 65535)"},
      {"--web=::1:80", "--web=::1:80: ADDR:PORT or PORT is needed (PORT 0 to 65535)"},
      {"--web=:80", "--web=:80: ADDR:PORT or PORT is needed (PORT 0 to 65535)"},
  };
  for (auto [argument, message] : cases) {
    const Parsed parsed = parse({"1", argument});
    EXPECT_FALSE(parsed.ok) << argument;
    EXPECT_EQ(parsed.error, message) << argument;
  }
}

}  // namespace
}  // namespace host
