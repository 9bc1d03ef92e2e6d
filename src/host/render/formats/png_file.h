// Pictures as PNG (libpng), made in memory: the 64 EGA colours as the
// palette, one byte a pixel.
#pragma once

#include <string>

#include "host/render/formats/raster.h"

namespace host {

// Replaces `png` with the file's bytes (its memory is reused); false with
// the reason in `error` when libpng cannot make it.
bool encode_png(const Picture& picture, std::string& png, std::string& error);

}  // namespace host
