// The modem's result codes, as words (ATV1) or numbers (ATV0).
#pragma once

#include <cstdint>
#include <string>

namespace host {

enum class Result : uint8_t { ok, connect, no_carrier, error, busy, no_answer };

// The result as the DTE receives it: CR LF word CR LF, or the number and CR.
// CONNECT carries the DTE speed when it is known (0: unknown).
std::string format_result(Result result, bool verbose, uint32_t speed);

}  // namespace host
