// kap --view PAGE...: a line whose far end is a page archive. It sends the
// first page, and answers the keys the terminal sends as a service would:
// SUITE the next page, RETOUR the one before, SOMMAIRE the first,
// REPETITION the same again. The page's name and place are shown below it,
// with the keys; q and Esc leave, as a viewer's do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/files/page_files.h"
#include "host/lines/host_line.h"
#include "machine/machine.h"

namespace host {

// nullptr with the reason in `error` when there is no page to show.
std::unique_ptr<HostLine> make_view_line(std::vector<PageFile> pages, std::string& error);

// The host-key handler of the viewer: q and Esc end the program as Alt-X
// does, F12 saves `screen`; true when it took the key.
bool view_key(const pc::PcKey& key, pc::Machine& machine, const pc::VideoView& screen);

// The program's speed for --view when none is given: the fastest.
inline constexpr uint32_t kViewBps = 115200;

}  // namespace host
