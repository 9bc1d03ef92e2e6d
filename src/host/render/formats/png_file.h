// Pictures as PNG files (libpng), the 64 EGA colours as the palette.
#pragma once

#include <string>

#include "host/render/formats/raster.h"

namespace host {

// False with the reason in `error` when the file cannot be written.
bool write_png(const std::string& path, const Picture& picture, std::string& error);

}  // namespace host
