// The files a user writes or a recording leaves: a services file and a
// timing file of any bytes. The services file gives lines that each have a
// name (one of its kind in the file), a line form and where they came from,
// or says where it is wrong; the timing file gives every well-formed chunk
// up to the first bad line, the same however the file is read, and each
// chunk written back reads the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/directory/services_file.h"
#include "host/lines/record/timing.h"
#include "require.h"
#include "support/timing_text.h"

namespace {

void check_services(std::string_view text) {
  std::vector<host::ServiceLine> lines;
  std::string error;
  if (!host::parse_services_text(text, "services", lines, error)) {
    fuzz::require(error.starts_with("services:"), "a refused file says where");
    return;
  }
  std::set<std::string> keys;
  for (const host::ServiceLine& line : lines) {
    fuzz::require(!line.name.empty() && !line.form.empty(), "a service has a name and a target");
    fuzz::require(keys.insert(host::service_key(line.name)).second, "a name is given once");
    fuzz::require(line.origin.starts_with("services:"), "a service says where it came from");
    for (const std::string* part : {&line.name, &line.form, &line.description}) {
      fuzz::require(part->find('\n') == std::string::npos, "a service stays on its line");
    }
  }
}

bool same(const std::vector<host::TimingChunk>& a, const std::vector<host::TimingChunk>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.delay_us == y.delay_us && x.bytes == y.bytes;
  });
}

void check_timing(std::string_view text, size_t piece) {
  const std::vector<host::TimingChunk> chunks = timing_text::chunks_of(text);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  fuzz::require(chunks.size() <= lines, "no more chunks than lines");
  fuzz::require(same(chunks, timing_text::chunks_of(text, piece)),
                "the same chunks however the file is read");
  for (const host::TimingChunk& chunk : chunks) {
    const std::vector<host::TimingChunk> again =
        timing_text::chunks_of(host::format_timing_line(chunk));
    fuzz::require(
        again.size() == 1 && again[0].delay_us == chunk.delay_us && again[0].bytes == chunk.bytes,
        "a chunk written back reads the same");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_services(text);
  // The size of the pieces the timing file comes in, from the text itself.
  check_timing(text, size == 0 ? 1 : 1 + data[0] % 16);
  return 0;
}
