// --trace=FILE: what a call carries, both ways, said as --explain says it,
// each item with the time it came: a client of the live session that looks
// at the program between the passes of its main loop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "host/explain/program_tap.h"
#include "host/explain/stream_explainer.h"
#include "host/session_client.h"

namespace host {

class CallTrace : public SessionClient {
 public:
  // Replaces FILE and watches the program on `machine`; nothing, with the
  // reason in `error`, when FILE cannot be written.
  static std::unique_ptr<CallTrace> open(const std::string& path, pc::Machine& machine,
                                         std::string& error);
  ~CallTrace() override;

  uint64_t next_wake_us(uint64_t now_us) const override;
  void after_wait(pc::Machine& machine, uint64_t now_us) override;
  void present(pc::Machine& machine, uint64_t now_us) override;

 private:
  CallTrace(std::FILE* file, pc::Machine& machine);
  void write(char direction, const ExplainedItem& item);
  void flush_file();

  std::FILE* file_;
  uint64_t start_us_;
  uint64_t last_received_us_ = 0;
  bool failed_ = false;
  bool unflushed_ = false;
  ReceivedExplainer received_;
  SentExplainer sent_;
  ProgramTap tap_;
};

}  // namespace host
