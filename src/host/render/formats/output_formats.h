// The formats a screen can be written in, picked by a file's extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/render/screen_shot.h"

namespace host {

enum class OutputFormat : uint8_t { png, gif, html, txt, ans };

// "png", "gif", "html" (or "htm"), "txt", "ans", in any case.
std::optional<OutputFormat> format_for_extension(std::string_view ext);
// The format of a file by its name's extension.
std::optional<OutputFormat> format_for_path(const std::string& path);

// What the messages list.
extern const char* const kFormatNames;

// Writes a still screen in a format other than GIF; `title` names the page
// in formats that show one.
bool write_screen(const std::string& path, OutputFormat format, const ScreenShot& shot,
                  unsigned scale, std::string_view title, std::string& error);

// Writes `text` to the file at `path`, replacing it.
bool write_text_file(const std::string& path, std::string_view text, std::string& error);

}  // namespace host
