// The merged directory of services: files read in order, later names
// replacing earlier ones, and every line checked before the program starts.
#include "host/directory/service_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace host {
namespace {

// Every test gets its own fresh directory. Paths returned by write() go into a ServiceSources, and
// the same paths come back inside origins and error messages, which is why the expected strings
// are built from dir_.
class ServiceDirectoryTest : public ::testing::Test {
 protected:
  ServiceDirectoryTest() {
    char pattern[] = "/tmp/kap-services-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a writable
    // array and not a string literal.
    dir_ = mkdtemp(pattern);
  }
  ~ServiceDirectoryTest() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary, so it is flushed and closed when this statement ends, before a
    // test hands the path to load_services.
    std::ofstream(path) << text;
    return path;
  }

  std::string dir_;
};

TEST_F(ServiceDirectoryTest, LaterSourcesReplaceEarlierOnesByNameInTheirPlace) {
  ServiceSources sources;
  sources.shipped =
      write("shipped", "teaser ws://t:1/ws protocol=tty ping=10 # Teaser\nsm wss://s/\n");
  sources.user = write("user", "TEASER tcp://127.0.0.1:2\nmine 127.0.0.1:23\n");
  // This "Mine" replaces the user file's "mine" and is itself replaced by the --dial below, so one
  // name passes through three sources.
  sources.files = {write("a", "Mine demo # mon démo\n"), write("b", "sm ws://b/ frames=binary\n")};
  sources.dials = {"Mine=ws://d/ protocol=x", "3614=tcp://127.0.0.1:9"};
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  std::vector<std::string> names;
  for (const Service& service : directory->services()) names.push_back(service.name);
  // The built-in demo comes first. A replaced entry keeps its first position but takes the later
  // spelling: teaser stays second, now written TEASER, and Mine stays where the user file put
  // mine.
  EXPECT_EQ(names, (std::vector<std::string>{"3615", "TEASER", "sm", "Mine", "3614"}));

  const Service* teaser = directory->find("tEaSeR");
  ASSERT_TRUE(teaser);
  EXPECT_EQ(teaser->line_spec.target, "tcp://127.0.0.1:2");
  // The shipped teaser had ping=10. Zero here shows that a later entry replaces the earlier one
  // whole; options are not merged.
  EXPECT_EQ(teaser->line_spec.ping_seconds, 0);
  EXPECT_EQ(teaser->origin, dir_ + "/user:1");
  const Service* sm = directory->find("SM");
  ASSERT_TRUE(sm);
  EXPECT_EQ(sm->line_spec.frames, WsFrames::binary);
  EXPECT_EQ(sm->origin, dir_ + "/b:1");
  const Service* mine = directory->find("mine");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->line_spec.protocol, "x");
  // An entry from --dial has no file or line, so its origin is the complete option text. Only the
  // first '=' separates name from target; the one in protocol=x belongs to the form.
  EXPECT_EQ(mine->origin, "--dial=Mine=ws://d/ protocol=x");
  // Spaces in the looked-up name are ignored, so "36 14" reaches 3614.
  EXPECT_EQ(directory->find("36 14")->line_spec.target, "tcp://127.0.0.1:9");
  EXPECT_EQ(directory->find("3615")->line_spec.target, "demo");
  EXPECT_EQ(directory->find("nobody"), nullptr);
}

// As many services as fit a file: each found by its name in any case, a
// later source's entry in the place of the first.
TEST_F(ServiceDirectoryTest, ThousandsOfServicesKeepTheirPlacesAndOverrides) {
  // The count also serves as a port number, 1 + i, so it has to stay below 65536. At no more than
  // 21 bytes a line the shipped text is about 630,000 bytes, well under the 1 MiB file refused
  // further down.
  constexpr int kCount = 30000;
  std::string shipped;
  std::string user;
  for (int i = 0; i < kCount; ++i) {
    shipped += "s" + std::to_string(i) + " tcp://h:" + std::to_string(1 + i) + "\n";
    if (i % 7 == 0) user += "S" + std::to_string(i) + " 127.0.0.1:" + std::to_string(1 + i) + "\n";
  }
  ServiceSources sources;
  sources.shipped = write("shipped", shipped);
  sources.user = write("user", user + "new tcp://n:1\n");
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  const std::vector<Service>& services = directory->services();
  // The demo, 30000 shipped names and "new" make 30002. Had the 4286 overrides been appended
  // instead of put in place, there would be 34288.
  ASSERT_EQ(services.size(), 1u + kCount + 1u);
  EXPECT_EQ(services.front().name, "3615");
  EXPECT_EQ(services.back().name, "new");
  for (int i = 0; i < kCount; ++i) {
    const Service& service = services[1 + i];
    const bool overridden = i % 7 == 0;
    ASSERT_EQ(service.name, (overridden ? "S" : "s") + std::to_string(i));
    ASSERT_EQ(service.form, overridden ? "127.0.0.1:" + std::to_string(1 + i)
                                       : "tcp://h:" + std::to_string(1 + i));
    // Comparing addresses proves that find returns the element of services() itself, not merely
    // one with an equal name. Index 0 is the demo, hence the 1 + i above.
    ASSERT_EQ(directory->find("S " + std::to_string(i)), &service);
  }
  EXPECT_EQ(directory->find("s" + std::to_string(kCount)), nullptr);
}

TEST_F(ServiceDirectoryTest, ShippedListLoadsWithEveryEntryDialable) {
  ServiceSources sources;
  sources.shipped = KAP_SOURCE_DIR "/dist/services.list";
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  // The total includes the built-in entry unless the list takes its number, so adding or removing
  // a shipped service means changing this figure.
  EXPECT_EQ(directory->services().size(), 12u);
  const Service* teaser = directory->find("TEASER");
  ASSERT_TRUE(teaser);
  EXPECT_EQ(teaser->line_spec.protocol, "tty");
  EXPECT_EQ(teaser->line_spec.ping_seconds, 10);
}

// Neither the file nor its parent directories exist. Only the user source is allowed to be absent;
// a path in files that is missing is an error, as a later test checks.
TEST_F(ServiceDirectoryTest, MissingUserFileIsFine) {
  ServiceSources sources;
  sources.user = dir_ + "/none/kap/services";
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  EXPECT_EQ(directory->services().size(), 1u);  // the demo
}

// Each row sets exactly one of text and dial; the null one leaves its source empty.
struct RefusedCase {
  const char* text;   // of a --services file, or nullptr
  const char* dial;   // a --dial value, or nullptr
  const char* error;  // after the file's path, or the whole message for --dial
};

class ServiceRefusedTest : public ServiceDirectoryTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ServiceRefusedTest, SaysWhereAndWhat) {
  ServiceSources sources;
  // For a --dial row the prefix stays empty, so the first comparison below is trivially true and
  // the search covers the whole message. For a file row the search starts after the path, so the
  // path cannot satisfy it.
  std::string prefix;
  if (GetParam().text) {
    sources.files = {write("services", GetParam().text)};
    prefix = dir_ + "/services";
  }
  if (GetParam().dial) sources.dials = {GetParam().dial};
  std::string error;
  EXPECT_FALSE(load_services(sources, error));
  EXPECT_EQ(error.substr(0, prefix.size()), prefix);
  EXPECT_NE(error.find(GetParam().error, prefix.size()), std::string::npos) << error;
}

// The file rows check that the number is that of the faulty line, with good and blank lines
// counted: "\n\nbad nowhere" is reported at 3. The --dial rows separate a malformed option, such
// as an empty name or one with a space, from a good name with an empty target.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, ServiceRefusedTest,
    ::testing::Values(
        RefusedCase{"ok demo\nt ws://h/ws colour=red\n", nullptr, ":2: "},
        RefusedCase{"t ws://h/ws frames=green\n", nullptr, ":1: "},
        RefusedCase{"t ws://h/ws ping=soon\n", nullptr, ":1: "},
        RefusedCase{"\n\nbad nowhere\n", nullptr, ":3: "},
        RefusedCase{"dev /dev/ttyS0\n", nullptr, ":1: the modem cannot dial '/dev/ttyS0'"},
        RefusedCase{"m modem\n", nullptr, ":1: the modem cannot dial 'modem'"},
        RefusedCase{"a tcp://h:1\nA tcp://h:2\n", nullptr, ":2: 'A' is already on line 1"},
        RefusedCase{nullptr, "x=nowhere", "--dial=x=nowhere: "},
        RefusedCase{nullptr, "1=gopher://h:70", "--dial=1=gopher://h:70: "},
        RefusedCase{nullptr, "1=ws://h/ frames=utf8", "--dial=1=ws://h/ frames=utf8: "},
        RefusedCase{nullptr, "x", "--dial=x: the form is --dial=NAME=TARGET"},
        RefusedCase{nullptr, "=demo", "--dial==demo: the form is --dial=NAME=TARGET"},
        RefusedCase{nullptr, "x=", "--dial=x=: 'x' has no target"},
        RefusedCase{nullptr, "a b=demo", "--dial=a b=demo: the form is --dial=NAME=TARGET"}));

// A FIFO with no writer is refused at once, not waited for.
TEST_F(ServiceDirectoryTest, MissingOrUnreadableServicesFileIsRefused) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One byte over 1 MiB and nothing but a comment, so no faulty line can explain the refusal.
  const std::string large = write("large", std::string((1 << 20) + 1, '#'));
  for (const std::string& path : {dir_ + "/missing", dir_, std::string("/dev/zero"), fifo, large}) {
    ServiceSources sources;
    sources.files = {path};
    std::string error;
    EXPECT_FALSE(load_services(sources, error));
    // The two extra characters are ": " directly after the path. An error about a line would have
    // a number there, so this shows that the file was refused as a whole.
    EXPECT_EQ(error.substr(0, path.size() + 2), path + ": ") << error;
  }
  ServiceSources sources;
  // A user file may be missing, but one that exists and is not a regular file is still refused.
  sources.user = fifo;
  std::string error;
  EXPECT_FALSE(load_services(sources, error));
  EXPECT_EQ(error, fifo + ": is a FIFO, not a file");
}

TEST_F(ServiceDirectoryTest, ListShowsNameTargetOriginAndDescription) {
  ServiceSources sources;
  sources.files = {write("s", "# c\nteaser ws://t:1/ws  protocol=tty # Teaser\n")};
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  EXPECT_EQ(format_service_list(*directory),
            "NAME    TARGET                     FROM\n"
            "3615    demo                       built-in  # Le service de démo de KAP\n"
            "teaser  ws://t:1/ws  protocol=tty  " +
                dir_ + "/s:2  # Teaser\n");
}

// 3615 is the demo's number until a services entry takes it: the list says so.
TEST_F(ServiceDirectoryTest, ListMarksAServiceInPlaceOfTheDemo) {
  ServiceSources sources;
  sources.files = {write("s", "3615 tcp://h:1 # mine\n")};
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  EXPECT_EQ(format_service_list(*directory),
            "NAME  TARGET     FROM\n"
            "3615  tcp://h:1  " +
                dir_ + "/s:1 (in place of the demo)  # mine\n");
}

// A target no services entry can take is answered with those it can.
TEST_F(ServiceDirectoryTest, AnUnknownTargetListsOnlyWhatTheModemDials) {
  for (const char* text : {"x gopher://h:70\n", "x rfc2217://h:1\n", "x file:page.vdt\n"}) {
    ServiceSources sources;
    sources.files = {write("s", text)};
    std::string error;
    EXPECT_FALSE(load_services(sources, error));
    EXPECT_NE(error.find(": the modem cannot dial '"), std::string::npos) << error;
    // If the phrase were absent, find would give npos and substr would throw, which also fails the
    // test. Taking the rest of the message means nothing may follow the list.
    const std::string listed = error.substr(error.find("expected one of "));
    EXPECT_EQ(listed,
              "expected one of demo, tcp://host:port, ws://host[:port]/path, "
              "wss://host[:port]/path, host:port")
        << text;
  }
}

// A services file, and its name, may hold any bytes; the list goes to the
// user's terminal.
TEST_F(ServiceDirectoryTest, ListShowsHostileBytesAsText) {
  ServiceSources sources;
  // The literal is split after \x9b because the 2 would otherwise be read as another hex digit.
  sources.files = {write("s\x1b[2J",
                         "x tcp://h\xc3\xff:1 # \xc2\x9b"
                         "2J\xc3\xa9\x7f\xff ok\n")};
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  const std::string list = format_service_list(*directory);
  // Each invalid byte becomes one '?', so \xc3\xff gives two, while the valid two-byte control
  // \xc2\x9b gives a single one. A proper é passes unchanged, and the escape byte in the file name
  // is replaced in the origin too.
  EXPECT_NE(list.find("x     tcp://h??:1  " + dir_ + "/s?[2J:1  # ?2Jé?? ok\n"), std::string::npos)
      << list;
}

TEST(ServiceSourcesTest, UserFileFollowsXdgConfigHome) {
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, which may invalidate the pointer from getenv. The environment is shared
  // by the whole process, so both variables are put back at the end.
  const std::string saved = old_config ? old_config : "";
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  setenv("XDG_CONFIG_HOME", "/somewhere", 1);
  EXPECT_EQ(find_service_sources().user, "/somewhere/kap/services");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // to be ignored
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(find_service_sources().user, "/home/u/.config/kap/services");
  // A variable that was not set is removed again, since an empty value is not the same as none.
  if (old_config) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  if (old_home) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
}  // namespace host
