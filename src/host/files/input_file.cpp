#include "host/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

// What a path that is no regular file is, for the message.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

std::string size_text(size_t bytes) {
  constexpr size_t kKiB = 1024;
  constexpr size_t kMiB = kKiB * kKiB;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

int open_regular_file(const std::string& path, std::string& error) {
  struct stat before {};
  if (stat(path.c_str(), &before) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(before.st_mode)) {
    error = std::string("is ") + kind_of(before.st_mode) + ", not a file";
    return -1;
  }
  // Without waiting, should something else have taken the file's place since.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat opened {};
  if (fd < 0 || fstat(fd, &opened) != 0) {
    error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  if (!S_ISREG(opened.st_mode)) {
    error = std::string("is ") + kind_of(opened.st_mode) + ", not a file";
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool read_regular_file(const std::string& path, size_t max_bytes, std::string& bytes,
                       std::string& error) {
  const int fd = open_regular_file(path, error);
  if (fd < 0) return false;
  struct stat status {};
  fstat(fd, &status);
  // One byte more than allowed tells a file that is too large; the size
  // the file claims is only a hint (it may grow while it is read).
  std::string text;
  text.reserve(std::min(static_cast<size_t>(std::max<off_t>(status.st_size, 0)), max_bytes) + 1);
  char block[65536];
  while (text.size() <= max_bytes) {
    const ssize_t got = read(fd, block, std::min(sizeof block, max_bytes + 1 - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  close(fd);
  if (text.size() > max_bytes) {
    error = "is larger than " + size_text(max_bytes);
    return false;
  }
  bytes = std::move(text);
  return true;
}

}  // namespace host
