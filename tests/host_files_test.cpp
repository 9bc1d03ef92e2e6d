// The files KAP takes in and gives out whole: folder walks that go on past
// what they cannot walk, page reads that are bounded and never wait for a
// writer that is not there, and outputs that are whole or absent and never
// take the place of a file that is there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/page_files.h"

namespace {

namespace fs = std::filesystem;
using host::PageFile;

class TempDir {
 public:
  TempDir() {
    std::string name = (fs::temp_directory_path() / "kap-files-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

// Permission bits bind root too once it acts as another user: as root the
// test reads the folders as nobody would.
class ActingAsNobody {
 public:
  ActingAsNobody() {
    if (geteuid() == 0) acting_ = setegid(kNobody) == 0 && seteuid(kNobody) == 0;
  }
  ~ActingAsNobody() {
    if (acting_) {
      EXPECT_EQ(seteuid(0), 0);
      EXPECT_EQ(setegid(0), 0);
    }
  }

 private:
  static constexpr uid_t kNobody = 65534;
  bool acting_ = false;
};

std::string describe(const std::vector<PageFile>& files) {
  std::string text;
  for (const PageFile& file : files)
    text += file.path + (file.walked_past ? " [walked past] " : " ") + file.error + "\n";
  return text;
}

// A folder with a link that leads round in a circle, one that leads
// nowhere, a folder nobody may read and a page in each of the others: one
// entry for each thing that cannot be walked, and every page listed.
TEST(PageFiles, AWalkGoesOnPastWhatItCannotWalk) {
  TempDir dir;
  const fs::path pages = dir.path() / "pages";
  write(pages / "a.vdt", "A");
  write(pages / "sub" / "b.vdt", "B");
  write(pages / "shut" / "c.vdt", "C");
  write(pages / "z.vdt", "Z");
  fs::create_symlink("loop", pages / "loop");
  fs::create_symlink("nowhere", pages / "lost");
  fs::create_directory_symlink("sub", pages / "sub-link");  // not followed: b.vdt once
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(pages, fs::perms::all);
  fs::permissions(pages / "sub", fs::perms::all);
  fs::permissions(pages / "shut", fs::perms::none);

  std::vector<PageFile> files;
  {
    ActingAsNobody nobody;
    files = host::page_files({pages.string()});
  }
  const std::string shown = describe(files);
  ASSERT_EQ(files.size(), 6u) << shown;
  const auto entry = [&](const fs::path& path) {
    for (const PageFile& file : files) {
      if (file.path == path.string()) return file;
    }
    ADD_FAILURE() << path << " is not listed\n" << shown;
    return PageFile{};
  };
  for (const char* page : {"a.vdt", "sub/b.vdt", "z.vdt"}) {
    EXPECT_EQ(entry(pages / page).error, "") << page;
    EXPECT_FALSE(entry(pages / page).walked_past) << page;
  }
  EXPECT_TRUE(entry(pages / "loop").walked_past);
  EXPECT_EQ(entry(pages / "loop").error,
            "cannot follow the link: Too many levels of symbolic links");
  EXPECT_EQ(entry(pages / "lost").error, "cannot follow the link: No such file or directory");
  EXPECT_TRUE(entry(pages / "shut").walked_past);
  EXPECT_EQ(entry(pages / "shut").error, "cannot read the folder: Permission denied");
  // In path order, the problems among the pages.
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.path < b.path;
  })) << shown;
}

// A folder rendered into itself holds the renders beside the pages: a walk
// leaves out what the predicate says, but a file named on the command line
// is taken whatever its name.
TEST(PageFiles, AWalkLeavesOutWhatItIsToldTo) {
  TempDir dir;
  write(dir.path() / "a.vdt", "A");
  write(dir.path() / "a.txt", "my notes");
  write(dir.path() / ".hidden", "H");
  const auto text_files = [](std::string_view name) { return name.ends_with(".txt"); };
  const std::vector<PageFile> walked = host::page_files({dir.path().string()}, text_files);
  ASSERT_EQ(walked.size(), 1u) << describe(walked);
  EXPECT_EQ(walked[0].path, (dir.path() / "a.vdt").string());
  const std::vector<PageFile> named =
      host::page_files({(dir.path() / "a.txt").string()}, text_files);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].error, "");
}

TEST(PageFiles, NamedPathsThatCannotBeUsedSayWhy) {
  TempDir dir;
  fs::create_directory(dir.path() / "empty");
  fs::create_symlink("loop", dir.path() / "loop");
  const std::vector<PageFile> files =
      host::page_files({(dir.path() / "missing").string(), (dir.path() / "empty").string(),
                        (dir.path() / "loop").string()});
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].error, "no such file");
  EXPECT_EQ(files[1].error, "the folder has no pages");
  EXPECT_EQ(files[2].error, "cannot follow the link: Too many levels of symbolic links");
}

// Endless or huge inputs stop at the bound with a message; a FIFO nobody
// writes to is an empty page at once, not a wait for ever.
TEST(PageFiles, ReadsAreBoundedAndNeverWaitForAWriter) {
  TempDir dir;
  const fs::path huge = dir.path() / "huge.vdt";
  { std::ofstream(huge, std::ios::binary).put('x'); }
  fs::resize_file(huge, host::kLargestPage + 1);
  const fs::path largest = dir.path() / "largest.vdt";
  { std::ofstream(largest, std::ios::binary).put('x'); }
  fs::resize_file(largest, host::kLargestPage);
  const fs::path fifo = dir.path() / "fifo.vdt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  const std::string too_large = "more than 16 MiB: too large for a page";
  struct Case {
    std::string path;
    bool read;
    std::string error;
    size_t size;
  };
  const Case cases[] = {
      {"/dev/zero", false, too_large, 0},
      {huge.string(), false, too_large, 0},
      {largest.string(), true, "", host::kLargestPage},
      {fifo.string(), true, "", 0},
      {"/dev/null", true, "", 0},
      {dir.path().string(), false, "Is a directory", 0},
      {(dir.path() / "missing").string(), false, "No such file or directory", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string bytes;
    std::string error;
    EXPECT_EQ(host::read_page(c.path, bytes, error), c.read);
    EXPECT_EQ(error, c.error);
    if (c.read) {
      EXPECT_EQ(bytes.size(), c.size);
    }
  }
}

TEST(OutputFile, AFileThereIsKeptUnlessReplacingIsAsked) {
  TempDir dir;
  const fs::path notes = dir.path() / "a.txt";
  write(notes, "my notes");
  // A link is what is there: neither it nor what it points to is touched.
  const fs::path link = dir.path() / "link.txt";
  fs::create_symlink(dir.path() / "elsewhere.txt", link);
  std::string error;
  EXPECT_EQ(host::write_whole_file(notes.string(), "render", false, error),
            host::WriteOutcome::kept);
  EXPECT_EQ(host::write_whole_file(link.string(), "render", false, error),
            host::WriteOutcome::kept);
  EXPECT_EQ(read(notes), "my notes");
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.txt"));
  EXPECT_EQ(host::write_whole_file(notes.string(), "render", true, error),
            host::WriteOutcome::written)
      << error;
  EXPECT_EQ(read(notes), "render");
  EXPECT_EQ(host::write_whole_file((dir.path() / "new.txt").string(), "new", false, error),
            host::WriteOutcome::written)
      << error;
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"a.txt", "link.txt", "new.txt"}));
  // Written with the permissions a new file gets, not private ones.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir.path() / "new.txt").permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// A file size limit stops the write halfway: nothing is left, neither the
// file nor a part of it beside it, and the reason is the system's.
TEST(OutputFile, AWriteThatFailsLeavesNothing) {
  TempDir dir;
  const host::OutputSignalGuard file_size_limit_fails_writes;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // A new file, and one that replaces another (made another way).
  std::string errors[2];
  host::WriteOutcome outcomes[2];
  for (const bool replace : {false, true}) {
    outcomes[replace] = host::write_whole_file((dir.path() / "big.png").string(),
                                               std::string(10000, 'x'), replace, errors[replace]);
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const bool replace : {false, true}) {
    EXPECT_EQ(outcomes[replace], host::WriteOutcome::failed) << replace;
    EXPECT_EQ(errors[replace], "File too large") << replace;
  }
  EXPECT_TRUE(fs::is_empty(dir.path())) << names(dir.path()).front();
  std::string error;

  const host::WriteOutcome unwritable =
      host::write_whole_file((dir.path() / "no" / "such" / "a.txt").string(), "x", false, error);
  EXPECT_EQ(unwritable, host::WriteOutcome::failed);
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
