// The demo's directory: the services KAP knows by name, listed on pages the
// user turns with SUITE and RETOUR, as the Minitel's own directory did.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace demo {

struct DirectoryEntry {
  std::string name;
  std::string description;
};

struct Directory {
  std::vector<DirectoryEntry> entries;
  // Choosing a service ends the demo call and the modem dials it; without a
  // modem behind the demo (a direct line) the user is told how to dial it.
  bool can_dial = false;
};

// Services on one page of the directory.
constexpr size_t kDirectoryRows = 14;

// Pages the directory takes: at least one, which says when it is empty.
size_t directory_page_count(const Directory& directory);

// The page source (see page_compiler.h) of page `page` (from 0). Names and
// descriptions are cut to the row; characters the terminal cannot draw are
// left out.
std::string directory_page_source(const Directory& directory, size_t page);

// The entry the user means by `choice`: its number in the directory (from 1)
// or its name in any case (a name first); nullptr when there is none.
const DirectoryEntry* find_directory_entry(const Directory& directory, const std::string& choice);

}  // namespace demo
