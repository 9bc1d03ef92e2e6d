// The pages named on the command line: files as they are, a folder as the
// files in it and in its folders (sorted by path, hidden ones left out), and
// each page read whole, within a bound, without waiting on a pipe nobody
// writes to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct PageFile {
  std::string path;
  std::string error;  // why the path cannot be used; empty when it can
  // Something in a folder that the walk could not go into or follow (a
  // folder it may not read, a link that leads nowhere or round in a circle):
  // not a page, only a reason to say so.
  bool walked_past = false;
};

// What a folder walk leaves out besides hidden names: files whose name the
// predicate accepts (the files a render writes, say). Paths named on the
// command line are always taken.
using LeaveOut = std::function<bool(std::string_view name)>;

// Every folder is walked to the end: what cannot be walked is one entry with
// its reason, and the rest is still listed.
std::vector<PageFile> page_files(const std::vector<std::string>& paths,
                                 const LeaveOut& leave_out = {});

// More than this is not a page, nor a day of a recorded call at 1200 bit/s.
inline constexpr size_t kLargestPage = size_t{16} << 20;

// The whole file; false with the reason in `error`. A FIFO or a device is
// read as a file is, up to kLargestPage; opening one never waits for a writer.
bool read_page(const std::string& path, std::string& bytes, std::string& error);

}  // namespace host
