// Timing files as util-linux script(1) writes them and scriptreplay(1) reads
// them: one line "DELAY COUNT" per chunk of the recording, DELAY the seconds
// (with a fraction) since the chunk before it, COUNT its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace host {

struct TimingChunk {
  uint64_t delay_us = 0;
  uint64_t bytes = 0;
};

// The chunks of a timing file, read a block at a time as they are asked
// for, so that a file of any size costs one small buffer. They come up to
// the first line that is not a whole, well-formed timing line: a file cut
// short mid-line, or followed by rubbish, still gives every chunk before that
// point. Any input is safe.
class TimingReader {
 public:
  // Puts the next bytes of the file into `into` and says how many: 0 at its
  // end, or when it cannot be read any further.
  using Source = std::function<size_t(std::span<char> into)>;
  // A line longer than this is no timing line.
  static constexpr size_t kMaxLineBytes = 4096;

  explicit TimingReader(Source source) : source_(std::move(source)) {}
  // The next chunk; nullopt from the end of the timing on.
  std::optional<TimingChunk> next();

 private:
  Source source_;
  std::array<char, kMaxLineBytes> buffer_;
  size_t start_ = 0;  // what is not read yet: buffer_[start_, end_)
  size_t end_ = 0;
  bool ended_ = false;
};

// The line for one chunk, with a '.' whatever the locale says.
std::string format_timing_line(const TimingChunk& chunk);

}  // namespace host
