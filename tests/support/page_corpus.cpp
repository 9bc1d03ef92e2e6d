/*
 * Loads page files from a folder or a tar archive into memory, and plays bytes straight into the
 * decoder. The loaders share one base directory and return pages ordered by name, since directory
 * iteration promises no order. Playing bytes works on the program's globals: the decoder's state,
 * LineSettings and the receive ring of the port in use.
 */
#include "support/page_corpus.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "program/core/settings.h"
#include "program/serial/serial.h"
#include "program/videotex/videotex.h"

namespace page_corpus {
namespace {

// The project's page archive (tests/pages), or another one the environment names.
std::filesystem::path pages_dir() {
  const char* pages = std::getenv("KAP_PAGES_DIR");
  return std::filesystem::path(pages != nullptr ? pages : KAP_PAGES_DIR);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void sort_by_name(std::vector<Page>& pages) {
  std::sort(pages.begin(), pages.end(),
            [](const Page& a, const Page& b) { return a.name < b.name; });
}

void feed_one(uint8_t byte) {
  if (byte >= 0x05 && byte <= 0x7F) vd_feed(byte);
}

std::vector<Page> pages_in(const char* folder) {
  std::vector<Page> pages;
  // With this error_code a folder that cannot be opened yields the end iterator at once, so the
  // list stays empty and nothing is thrown.
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(pages_dir() / folder, missing)) {
    if (entry.path().extension() != ".vdt") continue;
    pages.push_back({entry.path().filename().string(), read_file(entry.path())});
  }
  sort_by_name(pages);
  return pages;
}

}  // namespace

std::vector<Page> selected_pages() { return pages_in("selected"); }

std::vector<Page> composed_pages() { return pages_in("composed"); }

std::vector<Page> archive_pages() {
  std::string dir_template = (std::filesystem::temp_directory_path() / "kap-pages-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so the final path can be read from
  // dir_template only after this call.
  if (mkdtemp(dir_template.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir = dir_template;
  std::string command =
      "tar -xzf '" + (pages_dir() / "corpus.tar.gz").string() + "' -C '" + dir.string() + "'";
  int status = std::system(command.c_str());
  std::vector<Page> pages;
  if (status == 0) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      // The name is relative to the temporary directory, whose random part would otherwise differ
      // in each run.
      pages.push_back(
          {std::filesystem::relative(entry.path(), dir).string(), read_file(entry.path())});
    }
  }
  // Removal comes before the status test, so a failed tar leaves no directory behind either.
  std::filesystem::remove_all(dir);
  if (status != 0) throw std::runtime_error("cannot unpack the page archive");
  sort_by_name(pages);
  return pages;
}

void feed_decoder(std::string_view bytes) {
  for (char c : bytes) {
    feed_one(static_cast<uint8_t>(c));
    // The ring's count is read directly: asking the driver after every byte
    // would weigh on the benchmark more than the decoder does.
    while (port_table[LineSettings.port - 1].rx.count != 0) feed_one(com_get(LineSettings.port));
  }
}

}  // namespace page_corpus
