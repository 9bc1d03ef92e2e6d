// The pages named on the command line: files as they are, a folder as the
// files in it and in its folders (sorted by path, hidden ones left out).
#pragma once

#include <string>
#include <vector>

namespace host {

struct PageFile {
  std::string path;
  std::string error;  // why the path cannot be used; empty when it can
};

std::vector<PageFile> page_files(const std::vector<std::string>& paths);

// The whole file; false with the reason in `error`.
bool read_page(const std::string& path, std::string& bytes, std::string& error);

}  // namespace host
