#include "host/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

namespace host {
namespace {

// The hidden file being written, for a signal handler to remove.
char unfinished_path[PATH_MAX];
volatile sig_atomic_t unfinished = 0;

// The signals that end a process and that a user sends to stop a run.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[std::size(kEndingSignals)];
struct sigaction saved_file_size_action;

void remove_unfinished_and_end(int signal) {
  if (unfinished != 0) ::unlink(unfinished_path);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

class Unfinished {
 public:
  explicit Unfinished(const std::string& path) {
    if (path.size() >= sizeof unfinished_path) return;
    std::memcpy(unfinished_path, path.c_str(), path.size() + 1);
    unfinished = 1;
  }
  ~Unfinished() { unfinished = 0; }
  Unfinished(const Unfinished&) = delete;
  Unfinished& operator=(const Unfinished&) = delete;
};

// A name of its own in the folder of `path`, hidden so that a folder walk
// leaves it out, and short whatever the file's name.
std::string hidden_name(const std::string& path, unsigned attempt) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string name =
      ".kap-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part";
  return (folder / name).string();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

// Gives the hidden file its name; false with errno set. EEXIST: a file is
// already there (then nothing changed).
bool place(const std::string& hidden, const std::string& path, bool replace) {
  if (replace) return ::rename(hidden.c_str(), path.c_str()) == 0;
  if (::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename without replacing: a second link is
  // made only where nothing is.
  if (::link(hidden.c_str(), path.c_str()) == 0) {
    ::unlink(hidden.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  // Nor links: the last resort looks first.
  if (something_at(path)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(hidden.c_str(), path.c_str()) == 0;
}

// A file without a name in the folder, written, then given its name: it is
// never seen half written, nor under another name, and nothing is left of it
// if the process ends first. Nothing when the file system cannot make one.
std::optional<WriteOutcome> write_unnamed(const std::string& path, std::string_view bytes,
                                          std::string& error) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const int fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) return std::nullopt;
  if (fd < 0) {
    error = std::strerror(errno);
    return WriteOutcome::failed;
  }
  std::optional<WriteOutcome> outcome = WriteOutcome::written;
  if (!write_all(fd, bytes)) {
    error = std::strerror(errno);
    outcome = WriteOutcome::failed;
  } else {
    // Linked by its name in /proc, as AT_EMPTY_PATH is for the privileged.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) {
        outcome = WriteOutcome::kept;
      } else if (errno == ENOENT && !something_at(self)) {
        outcome = std::nullopt;  // no /proc
      } else {
        error = std::strerror(errno);
        outcome = WriteOutcome::failed;
      }
    }
  }
  ::close(fd);
  return outcome;
}

// A hidden file of its own in the folder, renamed once whole.
WriteOutcome write_hidden(const std::string& path, std::string_view bytes, bool replace,
                          std::string& error) {
  std::string hidden;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    hidden = hidden_name(path, attempt);
    fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      error = std::strerror(errno);
      return WriteOutcome::failed;
    }
  }
  const Unfinished being_written(hidden);
  const bool written = write_all(fd, bytes);
  const int write_errno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    error = std::strerror(written ? errno : write_errno);
    ::unlink(hidden.c_str());
    return WriteOutcome::failed;
  }
  if (!place(hidden, path, replace)) {
    const int place_errno = errno;
    ::unlink(hidden.c_str());
    if (place_errno == EEXIST) return WriteOutcome::kept;
    error = std::strerror(place_errno);
    return WriteOutcome::failed;
  }
  return WriteOutcome::written;
}

}  // namespace

bool something_at(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

WriteOutcome write_whole_file(const std::string& path, std::string_view bytes, bool replace,
                              std::string& error) {
  if (!replace) {
    if (const std::optional<WriteOutcome> outcome = write_unnamed(path, bytes, error))
      return *outcome;
  }
  return write_hidden(path, bytes, replace, error);
}

OutputSignalGuard::OutputSignalGuard() {
  struct sigaction action {};
  action.sa_handler = remove_unfinished_and_end;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &saved_actions[i]);
    // A signal the user's shell made us ignore (nohup) stays ignored.
    if (saved_actions[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &saved_file_size_action);
}

OutputSignalGuard::~OutputSignalGuard() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
  sigaction(SIGXFSZ, &saved_file_size_action, nullptr);
}

}  // namespace host
