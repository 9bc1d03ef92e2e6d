// kap --render=OUT INPUT...: each input through a freshly started program on
// an emulated PC of its own, its final screen written as PNG, animated GIF,
// HTML, text or ANSI text; the pages shared out among worker processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

struct RenderRequest {
  std::string out{};     // a file, or a folder when it ends in '/' (or is one)
  std::string format{};  // the extension of the files written into a folder; empty: png
  unsigned scale = 1;
  uint32_t gif_bps = 1200;  // the line speed an animated GIF paints at
  pc::Adapter adapter = pc::Adapter::vga;
  unsigned jobs = 0;       // worker processes; 0: one for each processor
  bool overwrite = false;  // replace files already there (else they are kept)
  bool status = false;     // keep the program's connection mark in row 0
};

// The exit status: 0 when every input was rendered, 1 when some were not
// (each named on standard error: it failed, or its file was kept), 2 for a
// request that cannot be carried out. The messages come in the inputs'
// order, whatever the number of workers, and so do the files' names.
int render_pages(const RenderRequest& request, const std::vector<std::string>& inputs);

// The name of the file written for `input` in a folder: its name with a
// .vdt or .vtx extension replaced, any other name kept whole, plus `.ext`.
std::string output_name(const std::string& input, const std::string& ext);

}  // namespace host
