// Real videotex pages for the decoder's tests and benchmark: the selected
// pages with their pictures, and the whole archive of pages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace page_corpus {

struct Page {
  std::string name;   // file name, or path inside the archive
  std::string bytes;  // as the service sent them
};

// The pages come from tests/pages, or from the folder KAP_PAGES_DIR names.
//
// The pages of selected/ (NAME.vdt), sorted by name; none when the folder
// cannot be read (SelectedPages.AreAllThere then fails).
std::vector<Page> selected_pages();

// The pages of composed/ (NAME.vdt), sorted by name: written for the tests,
// each beginning as a sequence of today's gateways does.
std::vector<Page> composed_pages();

// Every page file of corpus.tar.gz, sorted by path. Unpacks the archive
// into a temporary directory that is removed again.
std::vector<Page> archive_pages();

// Hands bytes to vd_feed as the main loop would (bytes 5 to 127 only, and a
// byte the decoder gives back to the receive ring is read again at once),
// without the line, the UART and the passes of the main loop.
void feed_decoder(std::string_view bytes);

}  // namespace page_corpus
