// Files written whole or not at all, and never over someone else's: the
// bytes go to a file of their own in the same folder (without a name where
// the file system can make one, else under a hidden one), which takes the
// file's name only once every byte is in; a file already there is left alone
// unless replacing it was asked for.
#pragma once

#include <string>
#include <string_view>

namespace host {

enum class WriteOutcome { written, kept, failed };

// `kept` when a file (of any kind) is at `path` and `replace` is false:
// nothing is written then. `failed` with the reason in `error`; nothing is
// left behind, neither at `path` nor beside it.
WriteOutcome write_whole_file(const std::string& path, std::string_view bytes, bool replace,
                              std::string& error);

// Whether anything is at `path`, a link that leads nowhere included.
bool something_at(const std::string& path);

// While it lives: a signal that ends the process first removes the hidden
// file being written (in this process), then ends it as it would have; and
// a file size limit (ulimit -f) fails the write instead of ending the process.
class OutputSignalGuard {
 public:
  OutputSignalGuard();
  ~OutputSignalGuard();
  OutputSignalGuard(const OutputSignalGuard&) = delete;
  OutputSignalGuard& operator=(const OutputSignalGuard&) = delete;
};

}  // namespace host
