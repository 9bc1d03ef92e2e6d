/*
 * Plays a file to the UART as a line that can only be received from; transmitted bytes are
 * dropped. make_file_line() opens it and fills the first buffer, then receive() hands out bytes
 * and refills when the buffer runs dry.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/lines/line_kinds.h"

namespace host {
namespace {

// Read as the UART takes it, so a file of any size costs one buffer.
class FileLine : public HostLine {
 public:
  explicit FileLine(int fd) : fd_(fd) {}
  ~FileLine() override { close(fd_); }

  // A failed read leaves the buffer and its indexes as they were; a read of 0 bytes succeeds with
  // length_ at 0.
  bool refill() {
    const ssize_t got = read(fd_, buffer_, sizeof buffer_);
    if (got < 0) return false;
    length_ = static_cast<size_t>(got);
    next_ = 0;
    return true;
  }

  void transmit(uint8_t) override {}
  std::optional<uint8_t> receive() override {
    // End of file and a read error both end the stream for good: at_end_ stops further reads.
    if (next_ == length_ && (at_end_ || !refill() || length_ == 0)) {
      at_end_ = true;
      return std::nullopt;
    }
    return buffer_[next_++];
  }
  void set_control_lines(bool, bool) override {}
  void set_format(const pc::LineFormat&) override {}
  pc::ModemLines modem_lines() override { return {.cts = true, .dsr = true, .dcd = true}; }
  void collect_fds(std::vector<pollfd>&) override {}
  void service(std::span<const pollfd>) override {}

 private:
  int fd_;
  uint8_t buffer_[4096];
  size_t length_ = 0;
  size_t next_ = 0;
  bool at_end_ = false;
};

}  // namespace

std::unique_ptr<HostLine> make_file_line(const std::string& path, std::string& error) {
  // Opening a FIFO would otherwise wait for a writer before the terminal starts.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Later reads must block: an EAGAIN would look like the end of the stream to receive().
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto line = std::make_unique<FileLine>(fd);
  // Reading now reports errors that open() lets through, such as a directory as the path.
  if (!line->refill()) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return line;
}

}  // namespace host
