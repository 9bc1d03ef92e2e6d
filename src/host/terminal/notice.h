// Short messages of the host itself for the user (why a call failed, where a
// screenshot went, that a recording stopped): shown beside the page, never
// written into it, so the page the service drew stays as it was; or, before
// and after the terminal is taken over, printed on standard error. Both are
// made safe, for they name what came from outside (files, services, peers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// How long a notice stays up.
constexpr uint64_t kNoticeShownUs = 8'000'000;

// Replaces the notice shown, from now on, with `text` made safe by
// sanitize_notice().
void post_notice(std::string_view text);

// Takes the notice down at once if it is still the one `text` posted (a
// notice that something is under way, once it is over).
void withdraw_notice(std::string_view text);

// The notice to show at `now_us`, or empty once it has expired.
std::string_view current_notice(uint64_t now_us);

// When the notice shown at `now_us` expires, or UINT64_MAX when none is shown.
uint64_t notice_ends_us(uint64_t now_us);

// Bumped by every post_notice(), so a display sees a change without comparing texts.
uint32_t notice_generation();

// `text` safe to show or print on a terminal, whatever it holds: well-formed
// UTF-8 with no control character (C0, DEL, C1). Each control character, and
// each piece that is not well-formed UTF-8 (a stray byte, a sequence cut
// short, an overlong form, a surrogate, beyond U+10FFFF), becomes one '?'; the
// result is cut to `max_bytes` on a character boundary, and is never longer
// than `text`.
std::string sanitize_notice(std::string_view text, size_t max_bytes = 200);

// "kap: MESSAGE" and a newline on standard error, MESSAGE made safe by
// sanitize_notice() but not shortened.
void print_message(std::string_view message);

}  // namespace host
