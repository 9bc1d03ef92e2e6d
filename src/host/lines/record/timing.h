// Timing files as util-linux script(1) writes them and scriptreplay(1) reads
// them: one line "DELAY COUNT" per chunk of the recording, DELAY the seconds
// (with a fraction) since the chunk before it, COUNT its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct TimingChunk {
  uint64_t delay_us = 0;
  uint64_t bytes = 0;
};

// The chunks of `text` up to the first line that is not a whole, well-formed
// timing line: a file cut short mid-line, or followed by rubbish, still gives
// every chunk before that point. Pure, for any input.
std::vector<TimingChunk> parse_timing(std::string_view text);

// The line for one chunk, with a '.' whatever the locale says.
std::string format_timing_line(const TimingChunk& chunk);

}  // namespace host
