// Any bytes, as a name or a text from outside reaches a message: what
// sanitize_notice() gives is well-formed UTF-8 (by the C library's decoder)
// with no C0, DEL or C1 control, no longer than asked, and text that was
// already fine within that length comes back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "host/terminal/notice.h"
#include "require.h"
#include "support/terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t max_bytes = input.ConsumeIntegralInRange<size_t>(0, 300);
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::string safe = host::sanitize_notice(text, max_bytes);
  fuzz::require(terminal_text::shows_as_it_is(safe),
                "the result is well-formed UTF-8 without control characters");
  fuzz::require(safe.size() <= max_bytes && safe.size() <= text.size(), "no longer than asked");
  if (terminal_text::shows_as_it_is(text) && text.size() <= max_bytes) {
    fuzz::require(safe == text, "text that was fine comes back unchanged");
  }
  return 0;
}
