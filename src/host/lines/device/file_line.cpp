#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include "host/files/input_file.h"
#include "host/lines/device/device_lines.h"
#include "host/lines/record/recorder.h"
#include "host/lines/record/timing.h"
#include "host/loop/clock.h"
#include "host/terminal/notice.h"

namespace host {
namespace {

// When each byte of a timed recording may go: the bytes of a chunk are
// released together at the chunk's time, and the UART then takes them at the
// line's rate, so a replay is never faster than the line.
class Pace {
 public:
  explicit Pace(TimingReader timing) : timing_(std::move(timing)), upcoming_(timing_.next()) {}

  // Whether byte number `offset` may go at `now`.
  bool allows(uint64_t offset, uint64_t now) {
    if (!started_) {
      started_ = true;
      start_us_ = now;
    }
    while (offset >= released_ && upcoming_ && due_us() <= now) {
      elapsed_us_ += upcoming_->delay_us;
      // Counts beyond any file's size must not wrap round to a few bytes.
      released_ =
          released_ + upcoming_->bytes < released_ ? UINT64_MAX : released_ + upcoming_->bytes;
      upcoming_ = timing_.next();
    }
    // Bytes beyond the timing (a recording cut short) go at the line rate.
    return offset < released_ || !upcoming_;
  }

  // When the next chunk is released, once the UART has taken `offset` bytes;
  // UINT64_MAX while it still has released bytes to take, or none will come.
  uint64_t next_us(uint64_t offset) const {
    if (!started_ || offset < released_ || !upcoming_) return UINT64_MAX;
    return due_us();
  }

 private:
  uint64_t due_us() const { return start_us_ + elapsed_us_ + upcoming_->delay_us; }

  TimingReader timing_;
  std::optional<TimingChunk> upcoming_;
  bool started_ = false;
  uint64_t start_us_ = 0;
  uint64_t elapsed_us_ = 0;
  uint64_t released_ = 0;
};

// Read as the UART takes it, so a file of any size costs one buffer. A FIFO
// (or socket) is read until its writer has come and gone: one with no writer
// yet reads as empty, and is waited for with poll().
class FileLine : public HostLine {
 public:
  FileLine(int fd, bool stream, std::optional<Pace> pace, std::string path)
      : fd_(fd), stream_(stream), pace_(std::move(pace)), path_(std::move(path)) {}
  ~FileLine() override { close(fd_); }

  // false when reading failed for good (not for "nothing yet").
  bool refill() {
    const ssize_t got = read(fd_, buffer_, sizeof buffer_);
    if (got < 0 && errno == EINTR) return true;
    if (got < 0 && errno == EAGAIN) {
      writer_seen_ = true;  // a FIFO with a writer that has not written yet
      waiting_ = true;
      return true;
    }
    if (got < 0) return false;
    if (got == 0 && stream_ && !writer_seen_) {
      waiting_ = true;
      return true;
    }
    if (got == 0) at_end_ = true;
    length_ = static_cast<size_t>(got);
    next_ = 0;
    return true;
  }

  void transmit(uint8_t) override {}
  std::optional<uint8_t> receive() override {
    if (pace_ && !pace_->allows(offset_, now_us())) return std::nullopt;
    if (next_ == length_ && !at_end_ && !waiting_ && !refill()) at_end_ = true;
    if (next_ == length_) {
      if (at_end_ && !end_said_) {
        end_said_ = true;
        post_notice("end of " + path_);
      }
      return std::nullopt;
    }
    ++offset_;
    return buffer_[next_++];
  }
  void set_control_lines(bool, bool) override {}
  void set_format(const pc::LineFormat&) override {}
  pc::ModemLines modem_lines() override { return {.cts = true, .dsr = true, .dcd = true}; }
  void watch(PollLoop& loop) override {
    if (!waiting_) return;
    // Readable or hung up: only a writer that came makes a FIFO either.
    loop.watch(fd_, POLLIN, [this](short) {
      writer_seen_ = true;
      waiting_ = false;
    });
  }
  uint64_t next_timer_us() const override { return pace_ ? pace_->next_us(offset_) : UINT64_MAX; }

 private:
  int fd_;
  bool stream_;
  std::optional<Pace> pace_;
  uint8_t buffer_[4096];
  size_t length_ = 0;
  size_t next_ = 0;
  uint64_t offset_ = 0;  // bytes delivered so far
  bool at_end_ = false;
  bool end_said_ = false;
  std::string path_;          // as the user named it
  bool waiting_ = false;      // a stream with nothing to read until poll() says so
  bool writer_seen_ = false;  // a stream's writer has come (it may have gone again)
};

// The timing file, read as the replay goes.
class TimingFile {
 public:
  explicit TimingFile(int fd) : fd_(fd) {}
  ~TimingFile() { close(fd_); }
  TimingFile(const TimingFile&) = delete;
  TimingFile& operator=(const TimingFile&) = delete;
  // A read that fails ends the timing: the rest plays at the line rate.
  size_t read_into(std::span<char> into) const {
    for (;;) {
      const ssize_t got = read(fd_, into.data(), into.size());
      if (got >= 0 || errno != EINTR) return got > 0 ? static_cast<size_t>(got) : 0;
    }
  }

 private:
  int fd_;
};

std::string recorded_over(const std::string& path) {
  return path + " is what --record writes: record to another file";
}

// The recording's timing when PATH.timing is there; nullopt when it is not.
bool open_pace(const std::string& path, const Recorder* recorder, std::optional<Pace>& pace,
               std::string& error) {
  const std::string timing_path = path + ".timing";
  struct stat status {};
  if (stat(timing_path.c_str(), &status) != 0 && errno == ENOENT) return true;
  std::string why;
  const int fd = open_regular_file(timing_path, why);
  if (fd < 0) {
    error = "cannot read " + timing_path + ": " + why;
    return false;
  }
  auto file = std::make_shared<TimingFile>(fd);
  if (recorder != nullptr && recorder->writes_to(fd)) {
    error = recorded_over(timing_path);
    return false;
  }
  pace.emplace(TimingReader([file](std::span<char> into) { return file->read_into(into); }));
  return true;
}

}  // namespace

std::unique_ptr<HostLine> make_file_line(const std::string& path, std::string& error,
                                         const Recorder* recorder) {
  // Opening a FIFO would otherwise wait for a writer before the terminal starts.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (recorder != nullptr && recorder->writes_to(fd)) {
    close(fd);
    error = recorded_over(path);
    return nullptr;
  }
  struct stat status {};
  const bool stream =
      fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
  if (!stream) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::optional<Pace> pace;
  if (!stream && !open_pace(path, recorder, pace, error)) {
    close(fd);
    return nullptr;
  }
  auto line = std::make_unique<FileLine>(fd, stream, std::move(pace), path);
  if (!line->refill()) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return line;
}

}  // namespace host
