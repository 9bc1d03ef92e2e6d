// The host's options are taken out of the command line before the program
// sees it; bad ones are refused with a message.
#include "host/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

struct Parsed {
  bool ok;
  HostOptions options;
  std::vector<std::string> program_args;
  std::string error;
};

Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "kap");
  Parsed parsed;
  std::vector<const char*> program_args;
  parsed.ok = parse_host_options(args, parsed.options, program_args, parsed.error);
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
  EXPECT_EQ(parsed.options.lines[1], "tcp://127.0.0.1:9");
  EXPECT_EQ(parsed.options.lines[0], "modem");
  EXPECT_EQ(parsed.options.adapter, pc::Adapter::mono);
  EXPECT_EQ(parsed.options.record_path, "/tmp/x.vdt");
  // Checked when the services are read, after every option is in.
  EXPECT_EQ(parsed.options.dials, (std::vector<std::string>{"3615=tcp://h:1", "11=demo"}));
}

TEST(HostOptions, ServicesOptionsKeepTheirOrder) {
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
  EXPECT_EQ(parsed.program_args, (std::vector<std::string>{"kap", "-1", "x", "", "-"}));
}

TEST(HostOptions, RenderAndViewOptions) {
  const Parsed parsed =
      parse({"--render=out/", "a.vdt", "--format=txt", "--scale=3", "--speed=4800", "--view"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.render_out, "out/");
  EXPECT_EQ(parsed.options.render_format, "txt");
  EXPECT_EQ(parsed.options.scale, 3u);
  EXPECT_EQ(parsed.options.speed, 4800u);
  EXPECT_TRUE(parsed.options.view);
  EXPECT_EQ(parsed.program_args, (std::vector<std::string>{"kap", "a.vdt"}));
}

TEST(HostOptions, BadOptionsAreRefusedWithTheirName) {
  const std::pair<const char*, const char*> cases[] = {
      {"--bogus", "--bogus"},
      {"--com5=modem", "--com5"},
      {"--com0=modem", "--com0"},
      {"--com1", "--com1"},
      {"--com1=", "--com1"},
      {"--comx=modem", "--comx"},
      {"--adapter=ega", "ega"},
      {"--adapter", "--adapter"},
      {"--record=", "--record"},
      {"--dial", "--dial"},
      {"--services=", "--services"},
      {"--list-services=yes", "--list-services"},
      {"--help=yes", "--help"},
      {"--", "--"},
      {"--com12=modem", "--com12"},
      {"--version=1", "--version"},
      {"--render=", "--render"},
      {"--format", "--format"},
      {"--scale=0", "--scale=0"},
      {"--scale=17", "--scale=17"},
      {"--scale=2x", "--scale=2x"},
      {"--speed=74", "--speed=74"},
      {"--speed=115201", "--speed=115201"},
      {"--speed=-1200", "--speed=-1200"},
      {"--view=yes", "--view"},
  };
  for (auto [argument, named] : cases) {
    const Parsed parsed = parse({"1", argument});
    EXPECT_FALSE(parsed.ok) << argument;
    EXPECT_NE(parsed.error.find(named), std::string::npos) << argument << ": " << parsed.error;
  }
}

}  // namespace
}  // namespace host
