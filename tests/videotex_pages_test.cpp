// Real pages through the decoder: the selected pages against their golden
// dumps, and every page of the archive for safety.
//
// The golden dumps in tests/golden/ are rewritten, not compared, when the
// environment holds KAP_UPDATE_GOLDEN=1; read the difference before
// committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/screen/screen.h"
#include "program/videotex/videotex.h"
#include "support/page_corpus.h"
#include "support/rig.h"
#include "support/screen_script.h"

namespace {

const std::filesystem::path kGoldenDir = std::filesystem::path(KAP_SOURCE_DIR) / "tests/golden";

bool updating_golden() {
  const char* update = std::getenv("KAP_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A started program with carrier up and the connection report sent.
void connect(rig::Rig& rig) {
  rig.start({"1", "9600"});
  rig.line().lines.dcd = true;
  rig.pass_until([&] { return rig.line().sent.find("\x13\x53") != std::string::npos; });
  rig.line().take_sent();
}

TEST(SelectedPages, AreAllThere) { EXPECT_EQ(page_corpus::selected_pages().size(), 24u); }

class SelectedPage : public ::testing::TestWithParam<page_corpus::Page> {};

TEST_P(SelectedPage, MatchesItsGoldenDump) {
  const page_corpus::Page& page = GetParam();
  rig::Rig rig;
  connect(rig);
  rig.receive(page.bytes);
  std::string dump = screen_script::dump(rig);
  std::filesystem::path golden =
      kGoldenDir / (std::filesystem::path(page.name).replace_extension(".txt"));
  if (updating_golden()) {
    std::ofstream(golden, std::ios::binary) << dump;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " is missing";
  EXPECT_EQ(dump, read_text(golden));
}

// Even parity in bit 7, as a 7E1 line carries each character: captured at
// 8N1, or sent by a device that sets it.
std::string with_even_parity(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c) & 0x7F;
    out.push_back(static_cast<char>(std::popcount(b) % 2 ? b | 0x80 : b));
  }
  return out;
}

// At 7E1, the program's default format, the UART keeps seven bits.
TEST_P(SelectedPage, WithItsParityBitsSetLooksTheSame) {
  const page_corpus::Page& page = GetParam();
  rig::Rig rig;
  connect(rig);
  rig.receive(with_even_parity(page.bytes));
  std::filesystem::path golden =
      kGoldenDir / (std::filesystem::path(page.name).replace_extension(".txt"));
  EXPECT_EQ(screen_script::dump(rig), read_text(golden));
}

std::string page_test_name(const ::testing::TestParamInfo<page_corpus::Page>& info) {
  std::string name = std::filesystem::path(info.param.name).stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, SelectedPage, ::testing::ValuesIn(page_corpus::selected_pages()),
                         page_test_name);
INSTANTIATE_TEST_SUITE_P(Composed, SelectedPage, ::testing::ValuesIn(page_corpus::composed_pages()),
                         page_test_name);

// A gateway resets the character sets after clearing the page; nothing of
// that may show where its first row begins.
TEST(ComposedPages, GatewayResetLeavesTheFirstRowToThePage) {
  std::vector<page_corpus::Page> pages = page_corpus::composed_pages();
  auto welcome = std::find_if(pages.begin(), pages.end(), [](const page_corpus::Page& page) {
    return page.name == "gateway_welcome.vdt";
  });
  ASSERT_NE(welcome, pages.end());
  rig::Rig rig;
  connect(rig);
  rig.receive(welcome->bytes);
  EXPECT_EQ(screen_script::check(rig, "blank 1; blank 2"), "");
}

// Every page after the one before, so the decoder meets each page in whatever
// state the last one left: the video memory behind the grid never changes,
// the hardware cursor follows TextCursor, and the sanitizers stay quiet.
TEST(PageArchive, EveryPageStaysInsideTheGrid) {
  std::vector<page_corpus::Page> pages = page_corpus::archive_pages();
  ASSERT_EQ(pages.size(), 6686u);
  for (pc::Adapter adapter : {pc::Adapter::vga, pc::Adapter::mono}) {
    rig::Rig rig(adapter);
    connect(rig);
    const pc::VideoView video = rig.machine().video();
    const uint8_t* behind = video.cells + 25 * video.columns * 2;
    // Text memory is 32 KiB at B800h and 4 KiB at B000h.
    const uint8_t* end = video.cells + (adapter == pc::Adapter::mono ? 0x1000 : 0x8000);
    const std::vector<uint8_t> before(behind, end);
    for (const page_corpus::Page& page : pages) {
      page_corpus::feed_decoder(page.bytes);
      ASSERT_EQ(std::vector<uint8_t>(behind, end), before) << page.name;
      ASSERT_EQ(rig.cursor_col(), TextCursor.col) << page.name;
      ASSERT_EQ(rig.cursor_row(), TextCursor.row) << page.name;
    }
  }
}

}  // namespace
