// The page's three parts as they stand in this folder, built into the
// program by page.cmake.
#pragma once

#include <string_view>

namespace host {

// The document, with a mark where the style goes and one for the script.
extern const std::string_view kPageHtml;
extern const std::string_view kPageStyle;
extern const std::string_view kPageScript;

}  // namespace host
