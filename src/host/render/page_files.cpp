/*
 * Expands the paths given into a list of page files and reads one page whole. A path that cannot
 * be used stays in the list with its error, so the caller can report it in its place.
 */
#include "host/render/page_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace host {

std::vector<PageFile> page_files(const std::vector<std::string>& paths) {
  std::vector<PageFile> files;
  for (const std::string& path : paths) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      files.push_back({path, "no such file"});
      continue;
    }
    if (!std::filesystem::is_directory(path, error)) {
      files.push_back({path, {}});
      continue;
    }
    std::vector<std::string> inside;
    using Walk = std::filesystem::recursive_directory_iterator;
    for (Walk entry(path, error); !error && entry != Walk(); entry.increment(error)) {
      const bool hidden = entry->path().filename().string().starts_with(".");
      // Keeps the walk out of a hidden folder; skipping its name alone would still list its
      // contents.
      if (hidden && entry->is_directory()) entry.disable_recursion_pending();
      if (!hidden && entry->is_regular_file()) inside.push_back(entry->path().string());
    }
    // A walk that fails partway drops the files it had found and leaves one entry with the reason.
    if (error) {
      files.push_back({path, error.message()});
      continue;
    }
    // Directory order is unspecified; sorting makes the list repeatable.
    std::sort(inside.begin(), inside.end());
    if (inside.empty()) files.push_back({path, "the folder has no pages"});
    for (std::string& file : inside) files.push_back({std::move(file), {}});
  }
  return files;
}

bool read_page(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ignored;
  // Opening a folder as a stream can succeed, so errno is set by hand to give strerror() the right
  // reason.
  if (in && std::filesystem::is_directory(path, ignored)) errno = EISDIR;
  if (!in || std::filesystem::is_directory(path, ignored)) {
    error = std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = std::strerror(errno);
    return false;
  }
  bytes = std::move(text).str();
  return true;
}

}  // namespace host
