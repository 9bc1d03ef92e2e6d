// The services file as written by hand: its lines split into name, line form
// and description, and the mistakes a user makes reported with file and line.
#include "host/directory/services_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace host {
namespace {

struct GoodCase {
  const char* text;
  // The inner order must match the push_back in the test body, as the fields are compared by
  // position.
  std::vector<std::vector<std::string>> lines;  // name, form, description, origin
};

class ServicesFileGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ServicesFileGoodTest, SplitsTheLines) {
  std::vector<ServiceLine> lines;
  std::string error;
  ASSERT_TRUE(parse_services_text(GetParam().text, "f", lines, error)) << error;
  std::vector<std::vector<std::string>> got;
  for (const ServiceLine& line : lines) {
    got.push_back({line.name, line.form, line.description, line.origin});
  }
  // Comparing the complete result also catches an extra line or a missing one.
  EXPECT_EQ(got, GetParam().lines) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ServicesFileGoodTest,
    ::testing::Values(GoodCase{"", {}}, GoodCase{"\n  \n# only comments\n\t# indented\n", {}},
                      GoodCase{"teaser ws://h:3614/ws protocol=tty\n",
                               {{"teaser", "ws://h:3614/ws protocol=tty", "", "f:1"}}},
                      // Tabs, CR LF, and a description after a '#' that begins a word.
                      GoodCase{"\n a\tws://h/  frames=binary\t#  Le service A \r\nb h:23#x # B\n",
                               {{"a", "ws://h/  frames=binary", "Le service A", "f:2"},
                                {"b", "h:23#x", "B", "f:3"}}},
                      GoodCase{"3611 ws://3611.re/ws #\n",
                               {{"3611", "ws://3611.re/ws", "", "f:1"}}},
                      GoodCase{"No.Name_-9 demo\n", {{"No.Name_-9", "demo", "", "f:1"}}}));

// The error is the entire message, compared for equality, so any change of wording in the parser
// has to be repeated here.
struct BadCase {
  const char* text;
  const char* error;
};

class ServicesFileBadTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ServicesFileBadTest, NamesTheFileAndLine) {
  std::vector<ServiceLine> lines;
  std::string error;
  EXPECT_FALSE(parse_services_text(GetParam().text, "my/services", lines, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, ServicesFileBadTest,
    ::testing::Values(
        BadCase{"# x\nteaser\n", "my/services:2: 'teaser' has no target"},
        BadCase{"teaser   # only a description\n", "my/services:1: 'teaser' has no target"},
        BadCase{"a demo\n\nb demo\nA tcp://h:1\n", "my/services:4: 'A' is already on line 1"},
        BadCase{"caf\xc3\xa9 demo\n",
                "my/services:1: bad name 'caf\xc3\xa9': up to 16 letters, digits, '.', '-' or '_'"},
        BadCase{"abcdefghijklmnopq demo\n",
                "my/services:1: bad name 'abcdefghijklmnopq': up to 16 letters, digits, '.', '-' "
                "or '_'"},
        BadCase{"a demo # bell\x07\n", "my/services:1: a control character"},
        BadCase{"a:b demo\n",
                "my/services:1: bad name 'a:b': up to 16 letters, digits, '.', "
                "'-' or '_'"}));

TEST(ServicesFileTest, ShippedListIsWellFormed) {
  std::ifstream file(KAP_SOURCE_DIR "/dist/services.list");
  std::stringstream text;
  text << file.rdbuf();
  std::vector<ServiceLine> lines;
  std::string error;
  ASSERT_TRUE(parse_services_text(text.str(), "services.list", lines, error)) << error;
  // An unopened file would read as empty text, which parses without error; this minimum is what
  // makes the test fail then.
  EXPECT_GE(lines.size(), 11u);
  for (const ServiceLine& line : lines) EXPECT_FALSE(line.description.empty()) << line.name;
}

// The key is for comparing names only: lower case, spaces removed. The name in a ServiceLine keeps
// the spelling of the file.
TEST(ServicesFileTest, KeyIgnoresCaseAndSpaces) {
  EXPECT_EQ(service_key("TeAser"), "teaser");
  EXPECT_EQ(service_key("36 15"), "3615");
}

}  // namespace
}  // namespace host
