// What a live session may carry besides the user's terminal: a script run
// in the terminal's place (--script), a trace of the call (--trace) and the
// visit written as a script (--record-script).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/directory/service_directory.h"
#include "host/explain/call_trace.h"
#include "host/host_options.h"
#include "host/render/status_mark.h"
#include "host/runner/script_session.h"
#include "host/script/visit_recorder.h"
#include "host/session_host.h"

namespace host {

class SessionExtras {
 public:
  // Reads and checks what the options ask for before anything is opened;
  // nothing, with the message for standard error, when it cannot be had.
  static std::unique_ptr<SessionExtras> prepare(const HostOptions& options,
                                                std::vector<const char*>& program_args,
                                                std::shared_ptr<const ServiceDirectory> directory,
                                                std::string& error);

  // Once the lines are built (COM1 first).
  void watch_lines(std::vector<std::unique_ptr<HostLine>>& lines);
  // A script runs with no terminal at all.
  SessionHost::Screen screen() const;
  // Once the machine is built: the files opened, the clients added to the
  // session, the host's own keys (`host_keys`) seen by the recorder; the
  // script and the recorder read `screen`.
  bool attach(SessionHost& session, pc::Machine& machine, SessionHost::HostKeyHandler host_keys,
              PageScreen screen, std::string& error);
  // The program has ended with `status`: the files are written; returns the
  // exit status.
  int end(pc::Machine& machine, int status);

 private:
  SessionExtras(const HostOptions& options, std::unique_ptr<ScriptSession> script)
      : trace_path_(options.trace_path),
        record_path_(options.record_script),
        script_(std::move(script)) {}

  std::string trace_path_;
  std::string record_path_;
  std::unique_ptr<ScriptSession> script_;
  std::unique_ptr<CallTrace> trace_;
  std::unique_ptr<VisitRecorder> recorder_;
};

}  // namespace host
