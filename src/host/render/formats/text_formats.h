// A screen as text: plain UTF-8, UTF-8 with SGR colours for a terminal, and
// a self-contained HTML page with the colours as CSS and the text selectable.
#pragma once

#include <string>
#include <string_view>

#include "host/render/screen_shot.h"

namespace host {

// One line per row, each cell as its code page 437 glyph, trailing blanks cut.
std::string screen_text(const ScreenShot& shot);

// A cell's character as screen_text() writes it, in UTF-8.
std::string glyph_text(uint8_t code);

// Every cell with its colours (24-bit SGR) and blinking, each row ending in
// a reset so that the lines stand on their own.
std::string screen_ansi(const ScreenShot& shot);

// `title` is shown as the page's title (escaped here).
std::string screen_html(const ScreenShot& shot, std::string_view title);

}  // namespace host
