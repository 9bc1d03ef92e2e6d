/*
 * Compiles a pattern once with PCRE2 and tests texts against it. The compiled code and a match
 * context carrying the limits are kept together, and copies of a ScriptRegex share them through
 * one shared_ptr.
 */
#include "host/script/script_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace host {
namespace {

// Far more than any screen of 25 rows needs, far less than a hang.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 10'000;
constexpr size_t kMessageSize = 256;

}  // namespace

// The destructor also serves a compile that fails halfway: PCRE2's free functions accept null, so
// a member not yet created needs no check.
struct ScriptRegex::Code {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Code() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

std::optional<ScriptRegex> ScriptRegex::compile(std::string_view pattern, std::string& error) {
  auto code = std::make_shared<Code>();
  int failure = 0;
  PCRE2_SIZE at = 0;
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_UTF | PCRE2_MULTILINE, &failure, &at, nullptr);
  if (code->code == nullptr) {
    PCRE2_UCHAR message[kMessageSize];
    pcre2_get_error_message(failure, message, kMessageSize);
    // The offset counts from zero, so an error at offset 3 is reported as character 4.
    error = reinterpret_cast<const char*>(message) + std::string(" at character ") +
            std::to_string(at + 1);
    return std::nullopt;
  }
  code->context = pcre2_match_context_create(nullptr);
  if (code->context == nullptr) {
    error = "out of memory";
    return std::nullopt;
  }
  pcre2_set_match_limit(code->context, kMatchLimit);
  pcre2_set_depth_limit(code->context, kDepthLimit);
  return ScriptRegex(std::move(code));
}

bool ScriptRegex::search(std::string_view text) const {
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (match == nullptr) return false;
  const int result = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                                 text.size(), 0, 0, match, code_->context);
  pcre2_match_data_free(match);
  // No match, a limit reached and invalid UTF-8 all give negative results, so they all read as
  // false.
  return result >= 0;
}

}  // namespace host
