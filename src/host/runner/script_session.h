// kap --script=FILE [Port [Speed] [Format]]: the script read and checked
// against the command line before anything runs, then run on the program's
// port in a session without a terminal, its results as TAP on standard output.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/directory/service_directory.h"
#include "host/lines/host_line.h"
#include "host/runner/script_runner.h"
#include "host/runner/watched_line.h"
#include "host/script/script.h"

namespace host {

class ScriptSession {
 public:
  // The script in `path` for the program's arguments (`program_args`, its
  // name first: a port is added when none is given) and the lines
  // `line_texts` (--comN). Nothing, with the message for standard error,
  // when it cannot be run.
  static std::unique_ptr<ScriptSession> open(const std::string& path,
                                             std::vector<const char*>& program_args,
                                             const std::vector<std::string>& line_texts,
                                             std::shared_ptr<const ServiceDirectory> directory,
                                             std::string& error);

  // Puts the watch on the program's port among `lines` (COM1 first).
  void watch_line(std::vector<std::unique_ptr<HostLine>>& lines);
  // The runner, once the line is watched, reading `screen`.
  ScriptRunner& start(PageScreen screen);

  // The exit status once the program has ended with `status`.
  int finish(pc::Machine& machine, int status) { return runner_->finish(machine, status); }

 private:
  ScriptSession(Script script, size_t port, bool direct_line)
      : script_(std::move(script)), port_(port), direct_line_(direct_line) {}

  Script script_;
  size_t port_;  // 1 to 4
  bool direct_line_;
  WatchedLine* line_ = nullptr;
  std::unique_ptr<ScriptRunner> runner_;
};

}  // namespace host
