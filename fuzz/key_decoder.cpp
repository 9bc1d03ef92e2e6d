// Bytes from the user's terminal, cut anywhere and spread over time: the key
// decoder never hangs on to a partial sequence past its deadline, makes no
// more keys than it was given bytes, and decodes the same keys whether the
// bytes come in one read or one at a time.
#include "host/terminal/keys/key_decoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  host::KeyDecoder whole;
  host::KeyDecoder bytewise;
  std::vector<host::Keystroke> whole_keys;
  std::vector<host::Keystroke> bytewise_keys;
  uint64_t now = 1'000'000;
  size_t bytes_fed = 0;
  while (input.remaining_bytes() > 0) {
    now += input.ConsumeIntegralInRange<uint64_t>(0, 2 * host::KeyDecoder::kEscapeDelayUs);
    const std::vector<uint8_t> chunk =
        input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 64));
    bytes_fed += chunk.size();
    whole.feed(chunk, now, whole_keys);
    bytewise.expire(now, bytewise_keys);
    for (uint8_t byte : chunk) bytewise.feed({&byte, 1}, now, bytewise_keys);
    fuzz::require(whole.deadline_us() == UINT64_MAX ||
                      whole.deadline_us() <= now + host::KeyDecoder::kEscapeDelayUs,
                  "a pending sequence is settled within the escape delay");
    fuzz::require(whole.deadline_us() == bytewise.deadline_us(),
                  "the same deadline however the bytes were read");
  }
  const uint64_t deadline = whole.deadline_us();
  if (deadline != UINT64_MAX) {
    whole.expire(deadline, whole_keys);
    bytewise.expire(deadline, bytewise_keys);
    fuzz::require(whole.deadline_us() == UINT64_MAX, "nothing pending after its deadline");
  }
  fuzz::require(whole_keys.size() <= bytes_fed, "no more keys than bytes");
  fuzz::require(whole_keys == bytewise_keys, "the same keys however the bytes were read");
  return 0;
}
