#include "host/render/formats/png_file.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>

namespace host {
namespace {

constexpr unsigned kEgaColours = 64;
constexpr int kBitDepth = 8;
// A text screen is long runs of one colour: zlib's run-length matches
// compress it a tenth larger than its level 3 did, in four fifths of the time
// (a third of a page's time went on it), with no filter to work out.
constexpr int kCompressionLevel = 1;
constexpr int kCompressionStrategy = Z_RLE;

std::array<png_color, kEgaColours> ega_palette() {
  std::array<png_color, kEgaColours> palette{};
  for (unsigned value = 0; value < kEgaColours; ++value) {
    const Rgb rgb = ega_rgb(static_cast<uint8_t>(value));
    palette[value] = {rgb.r, rgb.g, rgb.b};
  }
  return palette;
}

struct Output {
  std::string& bytes;
  bool out_of_memory = false;
  char message[128] = {};
};

void append(png_structp png, png_bytep data, png_size_t size) {
  Output& out = *static_cast<Output*>(png_get_io_ptr(png));
  try {
    out.bytes.append(reinterpret_cast<const char*>(data), size);
  } catch (const std::bad_alloc&) {
    out.out_of_memory = true;
  }
}

void flush(png_structp) {}

[[noreturn]] void fail(png_structp png, png_const_charp message) {
  Output& out = *static_cast<Output*>(png_get_error_ptr(png));
  snprintf(out.message, sizeof out.message, "%s", message);
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Plain C data only between setjmp and the calls that may jump back to it.
bool write_rows(png_structp png, png_infop info, const Picture& picture, Output& out) {
  static const std::array<png_color, kEgaColours> palette = ega_palette();
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &out, append, flush);
  png_set_IHDR(png, info, picture.width, picture.height, kBitDepth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), kEgaColours);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, kCompressionLevel);
  png_set_compression_strategy(png, kCompressionStrategy);
  // Every pixel is an EGA colour, in the palette by construction.
  png_set_check_for_invalid_index(png, 0);
  png_write_info(png, info);
  for (unsigned y = 0; y < picture.height; ++y)
    png_write_row(png, &picture.pixels[static_cast<size_t>(y) * picture.width]);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool encode_png(const Picture& picture, std::string& png, std::string& error) {
  png.clear();
  Output out{png};
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, fail, ignore_warning);
  png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
  const bool made = info != nullptr && write_rows(writer, info, picture, out);
  png_destroy_write_struct(&writer, &info);
  if (!made || out.out_of_memory) {
    error = out.out_of_memory || info == nullptr ? "out of memory" : out.message;
    return false;
  }
  return true;
}

}  // namespace host
