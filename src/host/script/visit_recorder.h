// --record-script=FILE: a visit written as a script that passes when run
// again against the same service: the dial that connected, a wait for the
// text on the cursor's row before each burst of typing, the keys typed as
// `type` and `key` (the terminal's own commands left out), a shot for each
// F12, a hangup for Alt-H during a call. The file is written whole when the
// session ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/render/status_mark.h"
#include "host/session_client.h"

namespace host {

class VisitRecorder : public SessionClient {
 public:
  // Nothing, with the reason in `error`, when FILE's folder cannot be
  // written. The waits are for text of `screen`.
  static std::unique_ptr<VisitRecorder> open(const std::string& path, PageScreen screen,
                                             std::string& error);

  // A key the user typed, before the program has it; `host_took` when the
  // host kept it for itself (F12).
  void typed(const pc::PcKey& key, bool host_took, pc::Machine& machine, uint64_t now_us);

  void after_wait(pc::Machine& machine, uint64_t now_us) override;
  void present(pc::Machine& machine, uint64_t now_us) override;

  // Writes the script; false with the reason in `error`.
  bool finish(std::string& error);

 private:
  VisitRecorder(std::string path, PageScreen screen);
  std::string screen_text_of(const pc::Machine& machine) const;

  void modem_key(const pc::PcKey& key, pc::Machine& machine);
  void online_key(const pc::PcKey& key, pc::Machine& machine, uint64_t now_us);
  void begin_burst(pc::Machine& machine);
  void wait_for_cursor_row(pc::Machine& machine);
  void end_typing();
  void add(std::string line);

  std::string path_;
  PageScreen screen_;
  std::vector<std::string> lines_;
  std::string command_;       // a modem command line being typed
  std::string pending_dial_;  // dialled: written once the call connects
  bool carrier_ = false;
  std::string text_;               // characters typed, for one `type`
  std::vector<std::string> keys_;  // named keys in a row, for one `key`
  // What the screen showed when the last function key was typed: the
  // service's answer is waited for by text that was not there.
  std::string screen_at_send_;
  std::string last_wait_;  // the wait written since the last key, if any
  bool in_burst_ = false;
  bool help_shown_ = false;  // Alt-Z: the next key only closes the help
  uint64_t last_key_us_ = 0;
  unsigned shots_ = 0;
};

}  // namespace host
