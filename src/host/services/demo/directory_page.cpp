/*
 * Builds the directory's page as source text for the page compiler and turns what the user typed
 * back into an entry. Both sides number entries from 1 across the whole list, not per page, so the
 * number printed on a row is the one the lookup accepts. The entry count fixes the page count, and
 * the page index selects a slice of up to kDirectoryRows entries, printed between a title and a
 * footer with the input field.
 */
#include "host/services/demo/directory_page.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "host/services/demo/videotex_codes.h"

namespace demo {
namespace {

// Fourteen entries from row 4 end on row 17, clear of the help text on row 19; raising
// kDirectoryRows or this row eats into that gap.
constexpr size_t kFirstRow = 4;
// Rows end before column 40, so that no row wraps onto the next.
constexpr size_t kRowWidth = 39;
constexpr size_t kNumberWidth = 3;  // " 9 " or "12 "

// `text` without what the terminal cannot draw, at most `width` characters.
std::string drawable(std::string_view text, size_t width) {
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < text.size() && count < width;) {
    const size_t start = i;
    // This drops braces and control characters too, so a name cannot open an inline tag or end its
    // source line early.
    if (encode_char(next_utf8(text, i))) {
      out += text.substr(start, i - start);
      ++count;
    }
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out;
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // may hold in UTF-8 text.
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

size_t directory_page_count(const Directory& directory) {
  // Rounds up: 14 entries give 27 / 14 = 1 page, 15 give 28 / 14 = 2, and none give 0, raised to
  // 1.
  return std::max<size_t>(1, (directory.entries.size() + kDirectoryRows - 1) / kDirectoryRows);
}

std::string directory_page_source(const Directory& directory, size_t page) {
  const size_t pages = directory_page_count(directory);
  std::string source = "@pos 2 1\n{fg cyan}{size double}Annuaire\n";
  if (pages > 1) {
    source += "@pos 2 37\n" + std::to_string(page + 1) + "/" + std::to_string(pages) + "\n";
  }
  const std::vector<DirectoryEntry>& entries = directory.entries;
  if (entries.empty()) source += "@pos 6 1\nAucun service n'est connu.\n";
  size_t name_width = 0;
  for (const DirectoryEntry& entry : entries) {
    name_width = std::max(name_width, drawable(entry.name, kRowWidth).size());
  }
  name_width = std::min(name_width, kRowWidth - kNumberWidth);
  const size_t first = page * kDirectoryRows;
  for (size_t i = first; i < std::min(first + kDirectoryRows, entries.size()); ++i) {
    std::string number = std::to_string(i + 1);
    if (number.size() < 2) number = " " + number;
    std::string name = drawable(entries[i].name, name_width);
    name += std::string(name_width - name.size(), ' ');
    const size_t rest = kRowWidth - kNumberWidth - name_width;
    // One column goes to the space before the description: a name width of 10 leaves 26, so 25
    // characters. The test keeps rest - 1 from wrapping round when the name takes the whole row.
    std::string description = rest > 1 ? drawable(entries[i].description, rest - 1) : "";
    source += "@pos " + std::to_string(kFirstRow + i - first) + " 1\n{fg cyan}" + number +
              " {fg white}" + name + " {fg green}" + description + "\n";
  }
  source += directory.can_dial ? "@pos 19 1\nTapez le nom ou le numéro d'un service\n"
                                 "puis ENVOI : le modem l'appelle.\n"
                               : "@pos 19 1\nDepuis le modem, ATDT et le nom d'un\n"
                                 "service l'appellent.\n";
  source += "@pos 22 1\nNom ou numéro :\n@field 22 17 16\n";
  source +=
      "@pos 24 1\n{inverse on} SUITE {inverse off} {inverse on} RETOUR {inverse off} "
      "{inverse on} SOMMAIRE {inverse off}\n";
  return source;
}

const DirectoryEntry* find_directory_entry(const Directory& directory, const std::string& choice) {
  // A name first: "3611" is a service before it is a number in the list.
  for (const DirectoryEntry& entry : directory.entries) {
    if (lower(entry.name) == lower(choice)) return &entry;
  }
  size_t number = 0;
  // The whole of `choice` must be digits: "3x", " 3" and an empty string find nothing, while "03"
  // is entry 3.
  const auto [end, error] = std::from_chars(choice.data(), choice.data() + choice.size(), number);
  if (error != std::errc() || end != choice.data() + choice.size() || number < 1 ||
      number > directory.entries.size()) {
    return nullptr;
  }
  return &directory.entries[number - 1];
}

}  // namespace demo
