#include "host/render/formats/png_file.h"

#include <png.h>

#include <array>

namespace host {
namespace {

constexpr unsigned kEgaColours = 64;

std::array<png_byte, kEgaColours * 3> ega_colour_map() {
  std::array<png_byte, kEgaColours * 3> map{};
  for (unsigned value = 0; value < kEgaColours; ++value) {
    const Rgb rgb = ega_rgb(static_cast<uint8_t>(value));
    map[value * 3] = rgb.r;
    map[value * 3 + 1] = rgb.g;
    map[value * 3 + 2] = rgb.b;
  }
  return map;
}

}  // namespace

bool write_png(const std::string& path, const Picture& picture, std::string& error) {
  static const std::array<png_byte, kEgaColours* 3> colour_map = ega_colour_map();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = kEgaColours;
  // Quicker compression: a text screen compresses well either way.
  image.flags = PNG_IMAGE_FLAG_FAST;
  if (png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(),
                              static_cast<png_int_32>(picture.width), colour_map.data()) == 0) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace host
