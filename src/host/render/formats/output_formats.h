// The formats a screen can be written in, picked by a file's extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/render/formats/raster.h"
#include "host/render/screen_shot.h"

namespace host {

enum class OutputFormat : uint8_t { png, gif, html, txt, ans };

// "png", "gif", "html" (or "htm"), "txt", "ans", in any case.
std::optional<OutputFormat> format_for_extension(std::string_view ext);
// The format of a file by its name's extension.
std::optional<OutputFormat> format_for_path(const std::string& path);

// What the messages list.
extern const char* const kFormatNames;

// Whether a file's name ends in one of the formats' extensions: what a
// render writes, not a page to render.
bool has_format_extension(std::string_view name);

// A still screen in a format other than GIF, made in memory that is kept
// from one screen to the next.
class StillEncoder {
 public:
  // The file's bytes, valid until the next call; `title` names the page in
  // formats that show one. False with the reason in `error`.
  bool encode(OutputFormat format, const ScreenShot& shot, unsigned scale, std::string_view title,
              std::string& error);
  const std::string& bytes() const { return bytes_; }

 private:
  Picture picture_;
  std::string bytes_;
};

}  // namespace host
