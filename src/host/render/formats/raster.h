// The picture the VGA puts on the monitor for a text screen: each cell nine
// dots wide and sixteen lines high in the built-in font, a 40-column mode's
// dots twice as wide, so every text mode fills the same 720 x 400 raster.
#pragma once

#include <cstdint>
#include <vector>

#include "host/render/screen_shot.h"

namespace host {

struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> pixels;  // EGA colour values (0 to 63), row by row
};

// `scale` (1 or more) repeats every pixel that many times each way. The
// picture's memory is reused when it has the size already.
void rasterize(const ScreenShot& shot, unsigned scale, Picture& picture);

inline Picture rasterize(const ScreenShot& shot, unsigned scale = 1) {
  Picture picture;
  rasterize(shot, scale, picture);
  return picture;
}

}  // namespace host
