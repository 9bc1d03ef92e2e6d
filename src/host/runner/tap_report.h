// A script's results as TAP version 14: a line for each step, and for the
// first that fails a YAML block that says where it stands, what was wanted
// and what the screen showed.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/script/script.h"

namespace host {

// What a failed step wanted and what it got, in order: ("wanted", "CONNECT").
using FailureDetails = std::vector<std::pair<std::string, std::string>>;

class TapReport {
 public:
  // Writes the version and the plan for `script`.
  TapReport(std::FILE* out, const Script& script);

  void passed(size_t index);
  void failed(size_t index, const std::string& message, const FailureDetails& details,
              const std::string& screen);
  void skipped(size_t index, const std::string& why);

 private:
  void result(const char* verdict, size_t index, const std::string& directive);

  std::FILE* out_;
  const Script& script_;
};

// A double-quoted YAML scalar.
std::string yaml_string(const std::string& text);

}  // namespace host
