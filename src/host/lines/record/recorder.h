// A recording of what the line delivered: the bytes in FILE, and when they
// came in FILE.timing (see timing.h). Bytes are gathered into chunks and each
// chunk is written with one call, data first, so the timing never counts
// bytes the data file does not hold. The first write that fails ends the
// recording (the call goes on): the user is told once, and what was written
// before stays whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

class Recorder {
 public:
  // A chunk holds the bytes that came within this time of its first one.
  static constexpr uint64_t kChunkUs = 100'000;
  static constexpr size_t kMaxChunkBytes = 4096;

  // Opens `path` and, beside a regular file, its timing file, leaving what
  // they hold until begin(). nullptr with `error` set when either cannot be
  // written.
  static std::unique_ptr<Recorder> open(const std::string& path, std::string& error);
  // The call starts (the program has set its port up, or the modem dials):
  // empties both files the first time, `now_us` the recording's time zero.
  // add() begins by itself if nothing did before.
  void begin(uint64_t now_us);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void add(uint8_t byte, uint64_t now_us);
  // Writes the chunk being gathered once its time is up.
  void tick(uint64_t now_us);
  // When tick() has a chunk to write, or UINT64_MAX.
  uint64_t next_tick_us() const;
  // Writes the chunk being gathered now.
  void flush();
  // Empty while every write succeeded; else a message for the user.
  const std::string& failure() const { return failure_; }
  // Whether the file open on `fd` is one this recording writes (the same
  // device and inode, whatever its name).
  bool writes_to(int fd) const;

 private:
  Recorder(std::string path, int data_fd, int timing_fd);
  bool write_all(int fd, const char* data, size_t size);
  void fail(int error);

  std::string path_;
  int data_fd_;
  int timing_fd_;  // -1: the target is no regular file (a FIFO, a device)
  std::vector<uint8_t> chunk_;
  uint64_t chunk_start_us_ = 0;
  uint64_t last_chunk_start_us_ = 0;
  bool begun_ = false;
  std::string failure_;
};

}  // namespace host
