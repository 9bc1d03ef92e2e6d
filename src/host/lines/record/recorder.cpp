/*
 * Writes received bytes to a file and, when that is a regular file, their timing to a second one
 * beside it. add() gathers bytes in chunk_, and flush() writes the chunk and then its timing line
 * once it is old or full, or at destruction. After the first failure nothing more is recorded.
 */
#include "host/lines/record/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/lines/record/timing.h"
#include "host/terminal/notice.h"

namespace host {

std::unique_ptr<Recorder> Recorder::open(const std::string& path, std::string& error) {
  // A FIFO without a reader is refused rather than waited for. Nothing is
  // truncated yet: a command line that fails later must not cost the file.
  const int data_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (data_fd < 0) {
    error = "cannot record to " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Non-blocking mode was wanted for the open alone; left on, a slow reader of a FIFO would make
  // write() fail with EAGAIN.
  fcntl(data_fd, F_SETFL, fcntl(data_fd, F_GETFL) & ~O_NONBLOCK);
  struct stat status {};
  int timing_fd = -1;
  if (fstat(data_fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const std::string timing_path = path + ".timing";
    timing_fd = ::open(timing_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (timing_fd < 0) {
      error = "cannot record to " + timing_path + ": " + std::strerror(errno);
      close(data_fd);
      return nullptr;
    }
  }
  return std::unique_ptr<Recorder>(new Recorder(path, data_fd, timing_fd));
}

Recorder::Recorder(std::string path, int data_fd, int timing_fd)
    : path_(std::move(path)), data_fd_(data_fd), timing_fd_(timing_fd) {
  chunk_.reserve(kMaxChunkBytes);
}

void Recorder::begin(uint64_t now_us) {
  if (begun_) return;
  begun_ = true;
  // The first chunk's delay counts from here, so a begin() ahead of the first byte keeps the
  // silence before it.
  last_chunk_start_us_ = now_us;
  // Only a regular file has a timing file, and only a regular file can be emptied.
  if (timing_fd_ >= 0 && (ftruncate(data_fd_, 0) != 0 || ftruncate(timing_fd_, 0) != 0)) {
    fail(errno);
  }
}

Recorder::~Recorder() {
  flush();
  close(data_fd_);
  if (timing_fd_ >= 0) close(timing_fd_);
}

void Recorder::add(uint8_t byte, uint64_t now_us) {
  begin(now_us);
  if (!failure_.empty()) return;
  // Tested before the byte is stored, so a chunk never outgrows the reserved size and a late byte
  // starts a new one.
  if (!chunk_.empty() &&
      (now_us - chunk_start_us_ >= kChunkUs || chunk_.size() >= kMaxChunkBytes)) {
    flush();
  }
  if (chunk_.empty()) chunk_start_us_ = now_us;
  chunk_.push_back(byte);
}

void Recorder::tick(uint64_t now_us) {
  if (!chunk_.empty() && now_us - chunk_start_us_ >= kChunkUs) flush();
}

uint64_t Recorder::next_tick_us() const {
  return chunk_.empty() ? UINT64_MAX : chunk_start_us_ + kChunkUs;
}

void Recorder::flush() {
  if (chunk_.empty() || !failure_.empty()) return;
  // Delays run from start to start: after a begin at 1,000,000, chunks started at 1,250,000 and
  // 1,400,000 get 250,000 and 150,000.
  const TimingChunk timing{chunk_start_us_ - last_chunk_start_us_, chunk_.size()};
  last_chunk_start_us_ = chunk_start_us_;
  const bool written =
      write_all(data_fd_, reinterpret_cast<const char*>(chunk_.data()), chunk_.size());
  chunk_.clear();
  // The timing line follows only data written in full, so it never describes bytes that are not in
  // the file.
  if (!written || timing_fd_ < 0) return;
  const std::string line = format_timing_line(timing);
  write_all(timing_fd_, line.data(), line.size());
}

bool Recorder::writes_to(int fd) const {
  struct stat file {};
  if (fstat(fd, &file) != 0) return false;
  for (const int written : {data_fd_, timing_fd_}) {
    struct stat status {};
    // Device and inode together identify a file, so it is recognised under another name too.
    if (written >= 0 && fstat(written, &status) == 0 && status.st_dev == file.st_dev &&
        status.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

bool Recorder::write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write() that returns 0 sets no errno, so ENOSPC stands in for the reason.
      fail(written < 0 ? errno : ENOSPC);
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void Recorder::fail(int error) {
  failure_ = "recording incomplete: " + path_ + ": " + std::strerror(error);
  // write_all() may still point into this chunk, so it must return after fail() without using its
  // data again.
  chunk_.clear();
  post_notice(failure_);
}

}  // namespace host
