// The merged directory of services: files read in order, later names
// replacing earlier ones, and every line checked before the program starts.
#include "host/directory/service_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace host {
namespace {

class ServiceDirectoryTest : public ::testing::Test {
 protected:
  ServiceDirectoryTest() {
    char pattern[] = "/tmp/kap-services-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~ServiceDirectoryTest() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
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
  sources.files = {write("a", "Mine demo # mon démo\n"), write("b", "sm ws://b/ frames=binary\n")};
  sources.dials = {"Mine=ws://d/ protocol=x", "3614=tcp://127.0.0.1:9"};
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  std::vector<std::string> names;
  for (const Service& service : directory->services()) names.push_back(service.name);
  EXPECT_EQ(names, (std::vector<std::string>{"3615", "TEASER", "sm", "Mine", "3614"}));

  const Service* teaser = directory->find("tEaSeR");
  ASSERT_TRUE(teaser);
  EXPECT_EQ(teaser->line_spec.target, "tcp://127.0.0.1:2");
  EXPECT_EQ(teaser->line_spec.ping_seconds, 0);
  EXPECT_EQ(teaser->origin, dir_ + "/user:1");
  const Service* sm = directory->find("SM");
  ASSERT_TRUE(sm);
  EXPECT_EQ(sm->line_spec.frames, WsFrames::binary);
  EXPECT_EQ(sm->origin, dir_ + "/b:1");
  const Service* mine = directory->find("mine");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->line_spec.protocol, "x");
  EXPECT_EQ(mine->origin, "--dial=Mine=ws://d/ protocol=x");
  EXPECT_EQ(directory->find("36 14")->line_spec.target, "tcp://127.0.0.1:9");
  EXPECT_EQ(directory->find("3615")->line_spec.target, "demo");
  EXPECT_EQ(directory->find("nobody"), nullptr);
}

TEST_F(ServiceDirectoryTest, ShippedListLoadsWithEveryEntryDialable) {
  ServiceSources sources;
  sources.shipped = KAP_SOURCE_DIR "/dist/services.list";
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  EXPECT_EQ(directory->services().size(), 12u);
  const Service* teaser = directory->find("TEASER");
  ASSERT_TRUE(teaser);
  EXPECT_EQ(teaser->line_spec.protocol, "tty");
  EXPECT_EQ(teaser->line_spec.ping_seconds, 10);
}

TEST_F(ServiceDirectoryTest, MissingUserFileIsFine) {
  ServiceSources sources;
  sources.user = dir_ + "/none/kap/services";
  std::string error;
  std::optional<ServiceDirectory> directory = load_services(sources, error);
  ASSERT_TRUE(directory) << error;
  EXPECT_EQ(directory->services().size(), 1u);  // the demo
}

struct RefusedCase {
  const char* text;   // of a --services file, or nullptr
  const char* dial;   // a --dial value, or nullptr
  const char* error;  // after the file's path, or the whole message for --dial
};

class ServiceRefusedTest : public ServiceDirectoryTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ServiceRefusedTest, SaysWhereAndWhat) {
  ServiceSources sources;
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

TEST_F(ServiceDirectoryTest, MissingOrUnreadableServicesFileIsRefused) {
  for (const std::string& path : {dir_ + "/missing", dir_, std::string("/dev/zero")}) {
    ServiceSources sources;
    sources.files = {path};
    std::string error;
    EXPECT_FALSE(load_services(sources, error));
    EXPECT_EQ(error.substr(0, path.size() + 2), path + ": ") << error;
  }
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
    const std::string listed = error.substr(error.find("expected one of "));
    EXPECT_EQ(listed,
              "expected one of demo, tcp://host:port, ws://host[:port]/path, "
              "wss://host[:port]/path, host:port")
        << text;
  }
}

TEST(ServiceSourcesTest, UserFileFollowsXdgConfigHome) {
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old_config ? old_config : "";
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  setenv("XDG_CONFIG_HOME", "/somewhere", 1);
  EXPECT_EQ(find_service_sources().user, "/somewhere/kap/services");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // to be ignored
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(find_service_sources().user, "/home/u/.config/kap/services");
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
