// The modem's result codes, as words (ATV1) or numbers (ATV0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

enum class Result : uint8_t { ok, connect, no_carrier, error, busy, no_answer };

// The result as the DTE receives it: CR LF word CR LF, or the number and CR.
// CONNECT carries the DTE speed when it is known (0: unknown).
std::string format_result(Result result, bool verbose, uint32_t speed);

// Why a call failed or ended, as the modem says it before the result (ATV1):
// CR LF before each line; nothing but printable ASCII, since text from the
// far end may be in it (see to_printable_ascii); in lines that fit a page's 40 columns with the
// cursor still on the line, broken at spaces; at most three, the last cut with "...".
std::string format_reason(std::string_view reason);

}  // namespace host
