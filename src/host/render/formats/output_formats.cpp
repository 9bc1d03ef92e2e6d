#include "host/render/formats/output_formats.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/render/formats/png_file.h"
#include "host/render/formats/raster.h"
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
  if (ext.size() < 2) return std::nullopt;
  return format_for_extension(std::string_view(ext).substr(1));
}

bool write_text_file(const std::string& path, std::string_view text, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int saved_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    error = std::strerror(written ? errno : saved_errno);
    return false;
  }
  return true;
}

bool write_screen(const std::string& path, OutputFormat format, const ScreenShot& shot,
                  unsigned scale, std::string_view title, std::string& error) {
  switch (format) {
    case OutputFormat::png:
      return write_png(path, rasterize(shot, scale), error);
    case OutputFormat::html:
      return write_text_file(path, screen_html(shot, title), error);
    case OutputFormat::txt:
      return write_text_file(path, screen_text(shot), error);
    case OutputFormat::ans:
      return write_text_file(path, screen_ansi(shot), error);
    case OutputFormat::gif:
      break;
  }
  error = "a still screen cannot be written as an animation";
  return false;
}

}  // namespace host
