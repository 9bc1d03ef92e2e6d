/*
 * Wraps another line and appends each byte received through it to a file; every other call goes
 * straight to the wrapped line.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/lines/line.h"

namespace host {
namespace {

class RecordingLine : public HostLine {
 public:
  RecordingLine(std::unique_ptr<HostLine> inner, int fd) : inner_(std::move(inner)), fd_(fd) {}
  ~RecordingLine() override { close(fd_); }

  // Bytes sent with transmit() are not recorded. The byte is returned whether or not the write
  // succeeded.
  std::optional<uint8_t> receive() override {
    const std::optional<uint8_t> byte = inner_->receive();
    // Written at once, so the record is whole even if the program is killed.
    if (byte) (void)!write(fd_, &*byte, 1);
    return byte;
  }

  void transmit(uint8_t byte) override { inner_->transmit(byte); }
  void set_control_lines(bool dtr, bool rts) override { inner_->set_control_lines(dtr, rts); }
  void set_format(const pc::LineFormat& format) override { inner_->set_format(format); }
  void set_break(bool on) override { inner_->set_break(on); }
  pc::ModemLines modem_lines() override { return inner_->modem_lines(); }
  void collect_fds(std::vector<pollfd>& fds) override { inner_->collect_fds(fds); }
  void service(std::span<const pollfd> fds) override { inner_->service(fds); }
  uint64_t next_timer_us() const override { return inner_->next_timer_us(); }

 private:
  std::unique_ptr<HostLine> inner_;
  int fd_;
};

}  // namespace

// Takes `inner` over in either case: on failure it is destroyed with the parameter, and the caller
// gets null and a reason in `error`. An existing file is extended, not replaced.
std::unique_ptr<HostLine> make_recording_line(std::unique_ptr<HostLine> inner,
                                              const std::string& path, std::string& error) {
  // A FIFO without a reader is refused rather than waited for.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    error = "cannot record to " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Non-blocking mode was wanted for open() alone. Left on, a full FIFO would refuse bytes with
  // EAGAIN instead of making the write wait.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<RecordingLine>(std::move(inner), fd);
}

}  // namespace host
