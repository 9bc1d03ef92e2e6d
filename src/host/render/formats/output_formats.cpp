/*
 * Maps file extensions to output formats and encodes still screens. One table serves both the
 * lookups and the list of names shown in messages. StillEncoder sends PNG through a raster
 * picture, while the text formats are made straight from the screen shot.
 */
#include "host/render/formats/output_formats.h"

#include <cctype>
#include <filesystem>

#include "host/render/formats/png_file.h"
#include "host/render/formats/text_formats.h"

namespace host {
namespace {

// One row per format: the name the messages list, and another spelling
// also taken as it.
struct FormatName {
  OutputFormat format;
  std::string_view name;
  std::string_view other_name;
};
constexpr FormatName kFormats[] = {
    {OutputFormat::png, "png", {}},      {OutputFormat::gif, "gif", {}},
    {OutputFormat::html, "html", "htm"}, {OutputFormat::txt, "txt", {}},
    {OutputFormat::ans, "ans", {}},
};

// Joins the names with commas and a final "or": "png, gif, html, txt or ans".
std::string list_format_names() {
  std::string text;
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (i > 0) text += i + 1 < std::size(kFormats) ? ", " : " or ";
    text += kFormats[i].name;
  }
  return text;
}
// Defined before kFormatNames, which points into it.
const std::string kFormatNameList = list_format_names();

// Only `a` is lowered, so `b` must already be lower case, as the names in kFormats are.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

const char* const kFormatNames = kFormatNameList.c_str();

std::optional<OutputFormat> format_for_extension(std::string_view ext) {
  for (const FormatName& entry : kFormats) {
    if (same_letters(ext, entry.name) ||
        (!entry.other_name.empty() && same_letters(ext, entry.other_name))) {
      return entry.format;
    }
  }
  return std::nullopt;
}

std::optional<OutputFormat> format_for_path(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  // No extension gives an empty string and a trailing dot gives just ".", so anything shorter than
  // two characters names no format.
  if (ext.size() < 2) return std::nullopt;
  return format_for_extension(std::string_view(ext).substr(1));
}

// Looks at the text after the last dot, so a bare ".png" counts here, while format_for_path() sees
// a file name without extension in it.
bool has_format_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && format_for_extension(name.substr(dot + 1)).has_value();
}

bool StillEncoder::encode(OutputFormat format, const ScreenShot& shot, unsigned scale,
                          std::string_view title, std::string& error) {
  switch (format) {
    case OutputFormat::png:
      rasterize(shot, scale, picture_);
      return encode_png(picture_, bytes_, error);
    case OutputFormat::html:
      bytes_ = screen_html(shot, title);
      return true;
    case OutputFormat::txt:
      bytes_ = screen_text(shot);
      return true;
    case OutputFormat::ans:
      bytes_ = screen_ansi(shot);
      return true;
    // An animation needs several frames, so this falls out to the error below and leaves bytes_ as
    // the previous call left it.
    case OutputFormat::gif:
      break;
  }
  error = "a still screen cannot be written as an animation";
  return false;
}

}  // namespace host
