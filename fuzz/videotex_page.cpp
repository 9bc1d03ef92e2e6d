// Whatever a service sends, through the whole program (line, UART, interrupt
// routine, receive ring, main loop, decoder): the page window stays on the
// grid, the hardware cursor follows the decoder's (which a US may put beyond
// the grid: cells there are never written), and the text memory behind the
// 25 rows is never written. The first byte picks the
// adapter; the rest is what the line delivers.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "program/screen/screen.h"
#include "program/videotex/videotex.h"
#include "require.h"
#include "support/rig.h"

namespace {

constexpr pc::Adapter kAdapters[] = {pc::Adapter::vga, pc::Adapter::cga, pc::Adapter::mono};
constexpr uint8_t kRows = 25;
constexpr uint8_t kPageColumns = 40;

size_t text_memory_size(pc::Adapter adapter) {
  return adapter == pc::Adapter::mono ? 0x1000 : 0x8000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const pc::Adapter adapter = kAdapters[data[0] % std::size(kAdapters)];
  rig::Rig rig(adapter);
  rig.start({"1", "9600"});
  rig.line().lines.dcd = true;
  rig.pass_until([&] { return rig.line().sent.find("\x13\x53") != std::string::npos; });

  const pc::VideoView video = rig.machine().video();
  const uint8_t* behind = video.cells + kRows * video.columns * 2;
  const uint8_t* end = video.cells + text_memory_size(adapter);
  const std::vector<uint8_t> before(behind, end);

  rig.receive(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  fuzz::require(std::equal(before.begin(), before.end(), behind),
                "the text memory behind the grid is untouched");
  fuzz::require(rig.cursor_row() == TextCursor.row && rig.cursor_col() == TextCursor.col,
                "the hardware cursor follows the decoder's");
  fuzz::require(PageWindow.left <= PageWindow.right && PageWindow.right < kPageColumns,
                "the page window's columns are on the grid");
  fuzz::require(PageWindow.top <= PageWindow.bottom && PageWindow.bottom < kRows,
                "the page window's rows are on the grid");
  return 0;
}
