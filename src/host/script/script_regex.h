// A regular expression of a script (PCRE2, UTF-8), matched with bounded
// work, so that no pattern can hang a run however it backtracks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace host {

class ScriptRegex {
 public:
  // The compiled pattern, or nothing with the reason in `error`.
  static std::optional<ScriptRegex> compile(std::string_view pattern, std::string& error);

  // Whether `text` holds a match; a search that would take too long counts
  // as none.
  bool search(std::string_view text) const;

 private:
  struct Code;
  explicit ScriptRegex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace host
