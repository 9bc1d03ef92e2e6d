// Short messages of the host itself for the user (why a call failed, where a
// screenshot went, that a recording stopped): shown beside the page, never
// written into it, so the page the service drew stays as it was; or, before
// and after the terminal is taken over, printed on standard error. Both are
// made safe, for they name what came from outside (files, services, peers).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// How long a notice stays up.
constexpr uint64_t kNoticeShownUs = 8'000'000;

// Replaces the notice shown, from now on, with `text`: one line or several
// separated by '\n', each made safe by sanitize_notice() and cut, with an
// ellipsis, where it is too long.
void post_notice(std::string_view text);

// Adds `text` to the notice shown as a line of its own (or shows it alone),
// from now on: news that something is under way, beside what is shown.
void add_notice_line(std::string_view text);

// Takes the line `text` out of the notice shown, if it is still there, and
// leaves the rest: what was under way is over.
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

// The rows of at most `columns` characters that show the lines of `text`
// (valid UTF-8), each line wrapped at its spaces (a word longer than a row
// is cut), at most `max_rows` of them; the last row ends in an ellipsis when
// the text goes on. Every character comes out one column wide on the
// terminal, in the current locale: one that would not becomes '?'.
std::vector<std::u32string> notice_rows(std::string_view text, size_t columns, size_t max_rows);

// Lines the host adds to the program's help screen while it is up: keys and
// places of its own, which the program's fixed French screen cannot name.
// A line already there is not added again.
void add_help_line(std::string_view text);
std::span<const std::string> help_lines();

// "kap: MESSAGE" and a newline on standard error, MESSAGE made safe by
// sanitize_notice() but not shortened.
void print_message(std::string_view message);

}  // namespace host
