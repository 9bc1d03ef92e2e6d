/*
 * Turns the paths on the command line into a list of page entries and reads one page's bytes into
 * memory. A path that is no folder becomes an entry as it stands, while a folder gets a walk of
 * its own, whose finds are sorted and appended at that path's place in the order. Trouble with one
 * path becomes the reason in its entry, so the others are still listed. Reading is a separate step
 * with its own checks, since listing opens no page.
 */
#include "host/files/page_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

namespace host {
namespace {

namespace fs = std::filesystem;

// Also the starting size for pipes and devices, whose length cannot be known beforehand; the
// buffer doubles from here.
constexpr size_t kFirstRead = 64 << 10;

// Serves one named folder: both references must outlive the walk, and the set of folders met is
// not shared with the next named folder, so naming a folder twice lists its pages twice.
class FolderWalk {
 public:
  FolderWalk(const LeaveOut& leave_out, std::vector<PageFile>& found)
      : leave_out_(leave_out), found_(found) {}

  void walk(const fs::path& folder) {
    // A folder met again (a bind mount inside itself) is not walked twice.
    struct stat id {};
    // Device and inode together identify a folder whatever path led to it. If stat fails the walk
    // goes on, so that opening the folder gives the reason to report.
    if (::stat(folder.c_str(), &id) == 0 && !walked_.insert({id.st_dev, id.st_ino}).second) return;
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    // An error in mid-listing ends the loop but keeps the entries already taken. A subfolder's
    // trouble is noted in its own call and does not stop this one.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) take(*entry);
    if (error) walked_past(folder, "cannot read the folder: " + error.message());
  }

 private:
  void take(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // Tested before the type, so hidden folders are not entered and a hidden broken link is not
    // reported. The named folder itself does not pass through here.
    if (name.starts_with(".")) return;
    // The entry's own type comes with the folder's listing.
    std::error_code error;
    const bool link = entry.is_symlink(error);
    if (error) return walked_past(entry.path(), error.message());
    bool page = false;
    if (link) {
      // A link is followed to a file, not into a folder.
      const fs::file_status target = fs::status(entry.path(), error);
      if (error) return walked_past(entry.path(), "cannot follow the link: " + error.message());
      page = fs::is_regular_file(target);
    } else if (entry.is_directory(error)) {
      return walk(entry.path());
    } else {
      page = entry.is_regular_file(error);
    }
    // An empty predicate must be tested first, as calling one throws. It is asked about page files
    // alone, by bare name; folders are entered whatever they are called.
    if (page && !(leave_out_ && leave_out_(name))) found_.push_back({entry.path().string(), {}});
  }

  void walked_past(const fs::path& path, std::string why) {
    found_.push_back({path.string(), std::move(why), true});
  }

  const LeaveOut& leave_out_;
  std::vector<PageFile>& found_;
  std::set<std::pair<dev_t, ino_t>> walked_;
};

// Closes the descriptor on every way out of its scope; a negative one, from a failed open, is left
// alone.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads to the end, up to kLargestPage bytes; a pipe with a writer that has
// nothing yet is waited for, as any reader of a pipe does. A regular file's
// read comes short only at its end.
bool read_to_end(int fd, bool regular, size_t expected, std::string& bytes, std::string& error) {
  // A regular file in one read of its size and one byte more; anything else
  // a piece at a time.
  bytes.resize(std::min(kLargestPage + 1, regular ? expected + 1 : kFirstRead));
  size_t size = 0;
  for (;;) {
    // A pipe's buffer goes from 64 KiB to 128 KiB and on to 16 MiB, then to one byte more. Only
    // when that extra byte is filled is the page too large, so exactly 16 MiB still passes.
    if (size == bytes.size()) {
      if (size > kLargestPage) {
        error = "more than " + std::to_string(kLargestPage >> 20) + " MiB: too large for a page";
        return false;
      }
      bytes.resize(std::min(kLargestPage + 1, bytes.size() * 2));
    }
    const size_t wanted = bytes.size() - size;
    const ssize_t got = ::read(fd, bytes.data() + size, wanted);
    if (got > 0) {
      size += static_cast<size_t>(got);
      // The spare byte makes this work: a file of 100 bytes is asked for 101, and the 100 that
      // come show its end without a second read.
      if (regular && static_cast<size_t>(got) < wanted) {
        bytes.resize(size);
        return true;
      }
    } else if (got == 0) {
      bytes.resize(size);
      return true;
    } else if (errno == EAGAIN) {
      pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
      ::poll(&wait, 1, -1);
    } else if (errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
  }
}

}  // namespace

std::vector<PageFile> page_files(const std::vector<std::string>& paths, const LeaveOut& leave_out) {
  std::vector<PageFile> files;
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
      std::error_code ignored;
      if (fs::is_symlink(fs::symlink_status(path, ignored))) {
        files.push_back({path, "cannot follow the link: " + error.message()});
      } else {
        files.push_back({path, error == std::errc::no_such_file_or_directory ? "no such file"
                                                                             : error.message()});
      }
      continue;
    }
    if (!fs::is_directory(status)) {
      files.push_back({path, {}});
      continue;
    }
    std::vector<PageFile> inside;
    FolderWalk(leave_out, inside).walk(path);
    // Folder listings come in no set order. Paths compare character by character, so 10.vdt comes
    // before 2.vdt.
    std::sort(inside.begin(), inside.end(),
              [](const PageFile& a, const PageFile& b) { return a.path < b.path; });
    if (inside.empty()) files.push_back({path, "the folder has no pages"});
    for (PageFile& file : inside) files.push_back(std::move(file));
  }
  return files;
}

bool read_page(const std::string& path, std::string& bytes, std::string& error) {
  // With O_NONBLOCK a FIFO opens at once; without a writer its first read gives 0 and the page is
  // empty. O_NOCTTY keeps a terminal device from becoming the controlling one.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = std::strerror(EISDIR);
    return false;
  }
  const bool regular = S_ISREG(info.st_mode);
  const size_t expected = regular ? static_cast<size_t>(info.st_size) : 0;
  return read_to_end(fd.get(), regular, expected, bytes, error);
}

}  // namespace host
