// The parts of the rig that run the program itself; a test that only uses
// the machine links without them.
#include "program/core/kap.h"
#include "program/core/main_loop.h"
#include "program/serial/serial.h"
#include "support/rig.h"

namespace rig {

namespace {

constexpr int receive_max_passes = 200000;

}  // namespace

// Builds an argv that lasts beyond this call: args_ owns the strings and argv_ points into them.
// The pointers are taken only once args_ is complete, because growing it could move the strings.
// The closing null is not in the count.
void Rig::start(std::initializer_list<const char*> args) {
  args_.assign(1, "KAP");
  args_.insert(args_.end(), args.begin(), args.end());
  argv_.clear();
  for (const std::string& arg : args_) argv_.push_back(arg.c_str());
  argv_.push_back(nullptr);
  waits_without_progress_ = 0;
  start_up(static_cast<int16_t>(args_.size()), argv_.data());
}

void Rig::pass(int count) {
  for (int i = 0; i < count; ++i) {
    // Cleared for each pass, so the limit on fruitless waits applies within one pass and does not
    // add up over a long test.
    waits_without_progress_ = 0;
    machine_.lines_may_have_changed();
    main_poll();
  }
}

void Rig::stop() { shut_down(); }

int Rig::run(std::initializer_list<const char*> args) {
  args_.assign(1, "KAP");
  args_.insert(args_.end(), args.begin(), args.end());
  argv_.clear();
  for (const std::string& arg : args_) argv_.push_back(arg.c_str());
  argv_.push_back(nullptr);
  waits_without_progress_ = 0;
  // Only ProgramExit becomes a return value; a Stuck goes on to the test.
  try {
    kap_main(static_cast<int16_t>(args_.size()), argv_.data());
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}

void Rig::receive(std::string_view bytes, uint8_t com) {
  ScriptedLine& scripted = line(com);
  scripted.deliver(bytes);
  const RingBuffer& rx = port_table[com - 1].rx;
  const bool drained = pass_until(
      [&] {
        // An empty queue and ring do not suffice: the port must also report a ready time other
        // than UINT64_MAX.
        return scripted.pending.empty() && rx.count == 0 &&
               machine_.receive_ready_us(com) != UINT64_MAX;
      },
      receive_max_passes);
  if (!drained) throw Stuck("the received bytes never reached the program");
}

}  // namespace rig
