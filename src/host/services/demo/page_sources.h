// The page sources in services/demo/pages/, built into the program.
#pragma once

#include <span>
#include <string_view>

namespace demo {

struct PageSource {
  std::string_view name;  // the file name without ".page"
  std::string_view text;
};

std::span<const PageSource> page_sources();

}  // namespace demo
