/*
 * Sets up, connects and closes down the script, trace and recorder that may accompany a session.
 * The calls follow the session's life: prepare before anything is built, watch_lines once the
 * lines exist, attach once the machine does, and end when the program is over. The session is
 * handed plain pointers to objects owned here, so this object must outlive the session's use of
 * them.
 */
#include "host/session_extras.h"

#include <cstdio>

#include "host/loop/clock.h"
#include "host/terminal/notice.h"

namespace host {

std::unique_ptr<SessionExtras> SessionExtras::prepare(
    const HostOptions& options, std::vector<const char*>& program_args,
    std::shared_ptr<const ServiceDirectory> directory, std::string& error) {
  std::unique_ptr<ScriptSession> script;
  if (!options.script_path.empty()) {
    if (!options.record_script.empty()) {
      error =
          "--record-script records what is typed, and --script runs without a terminal: "
          "give one of them";
      return nullptr;
    }
    script = ScriptSession::open(options.script_path, program_args,
                                 {options.lines.begin(), options.lines.end()}, std::move(directory),
                                 error);
    if (!script) return nullptr;
  }
  // The constructor is private, which rules out make_unique.
  return std::unique_ptr<SessionExtras>(new SessionExtras(options, std::move(script)));
}

void SessionExtras::watch_lines(std::vector<std::unique_ptr<HostLine>>& lines) {
  if (script_) script_->watch_line(lines);
}

SessionHost::Screen SessionExtras::screen() const {
  return script_ ? SessionHost::Screen::headless : SessionHost::Screen::terminal;
}

bool SessionExtras::attach(SessionHost& session, pc::Machine& machine,
                           SessionHost::HostKeyHandler host_keys, PageScreen screen,
                           std::string& error) {
  if (!trace_path_.empty()) {
    trace_ = CallTrace::open(trace_path_, machine, error);
    if (!trace_) {
      error = "--trace=" + trace_path_ + ": " + error;
      return false;
    }
    session.add_client(trace_.get());
  }
  if (!record_path_.empty()) {
    recorder_ = VisitRecorder::open(record_path_, screen, error);
    if (!recorder_) {
      error = "--record-script=" + record_path_ + ": " + error;
      return false;
    }
    session.add_client(recorder_.get());
    // The handler captures the bare pointer, so no key may reach it once end() has destroyed the
    // recorder.
    VisitRecorder* recorder = recorder_.get();
    host_keys = [recorder, keys = std::move(host_keys)](const pc::PcKey& key, pc::Machine& m) {
      // The host's own keys run first because the recorder is also told whether they took the key.
      // The answer is passed on unchanged, so recording does not alter what a key does.
      const bool taken = keys(key, m);
      recorder->typed(key, taken, m, now_us());
      return taken;
    };
  }
  session.set_host_key_handler(std::move(host_keys));
  if (script_) session.add_client(&script_->start(std::move(screen)));
  return true;
}

int SessionExtras::end(pc::Machine& machine, int status) {
  trace_.reset();
  if (recorder_) {
    std::string error;
    if (!recorder_->finish(error)) {
      // A recording that cannot be finished is reported but leaves the exit status alone; only a
      // script may replace it.
      print_message("--record-script=" + record_path_ + ": " + error);
    }
    recorder_.reset();
  }
  return script_ ? script_->finish(machine, status) : status;
}

}  // namespace host
