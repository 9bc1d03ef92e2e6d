// A timing file's text read as KAP reads the file, a few bytes at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/lines/record/timing.h"

namespace timing_text {

// Every chunk of `text`, handed to the reader `piece` bytes at a time at most.
inline std::vector<host::TimingChunk> chunks_of(std::string_view text, size_t piece = SIZE_MAX) {
  host::TimingReader reader([&text, piece](std::span<char> into) {
    const size_t size = std::min({text.size(), into.size(), piece});
    std::copy_n(text.data(), size, into.data());
    text.remove_prefix(size);
    return size;
  });
  std::vector<host::TimingChunk> chunks;
  while (const std::optional<host::TimingChunk> chunk = reader.next()) chunks.push_back(*chunk);
  return chunks;
}

}  // namespace timing_text
