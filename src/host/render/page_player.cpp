#include "host/render/page_player.h"

#include <algorithm>
#include <stdexcept>

#include "host/render/status_mark.h"
#include "program/core/kap.h"
#include "program/core/main_loop.h"
#include "program/minitel.h"
#include "program/program_globals.h"
#include "program/serial/serial.h"

namespace host {
namespace {

constexpr uint32_t kLargestSecondSpeed = 32767;
constexpr uint32_t kLargestThirdSpeed = 65535;
// Passes in a row that took no byte and moved no time before the program is
// taken to have stopped reading.
constexpr int kPassesWithoutProgress = 10000;
// How late a host looks when nothing but the page's bytes matters: later
// than the UART lets a host catch up for.
constexpr uint64_t kLateLookUs = 1'000'000;

struct ProgramEnded {
  uint8_t status;
};

// The service's end of the cable: bytes given to the UART when it asks, the
// carrier always up.
class ServiceLine : public pc::Line {
 public:
  void transmit(uint8_t byte) override {
    greeted_ = greeted_ || (last_sent_ == minitel::kSep && byte == minitel::kConnectionReport);
    last_sent_ = byte;
  }
  std::optional<uint8_t> receive() override {
    if (next_ == bytes_.size()) return std::nullopt;
    return static_cast<uint8_t>(bytes_[next_++]);
  }
  void set_control_lines(bool, bool) override {}
  void set_format(const pc::LineFormat&) override {}
  pc::ModemLines modem_lines() override { return {.cts = true, .dsr = true, .dcd = true}; }

  void send(std::string_view bytes) { bytes_.append(bytes); }
  bool pending() const { return next_ < bytes_.size(); }
  size_t taken() const { return next_; }
  bool greeted() const { return greeted_; }

 private:
  std::string bytes_;
  size_t next_ = 0;
  uint8_t last_sent_ = 0;
  bool greeted_ = false;
};

}  // namespace

struct PagePlayer::Pc : pc::HostServices {
  explicit Pc(pc::Adapter adapter) : machine(*this, adapter) { machine.attach_line(1, &line); }

  uint64_t now_us() override { return clock_us; }
  // Time jumps to whatever comes next: a device's deadline, the UART's
  // readiness for a waiting byte, at most `deadline_us`, and no further than
  // the limit of run(). A wait that reaches the limit inside a pass (the
  // bell's) runs on to its end all the same: the player sees the program
  // only between passes, and the decoder draws nothing while it waits.
  // Without a limit to stop at (a still screen, not an animation's frame)
  // it jumps further, as a host that looks late would: the UART then brings
  // in at once the bytes it lets such a host catch up on, and the program
  // takes them one a pass without a wait between; the screen the page ends
  // on is the same.
  void wait_for_events(pc::Machine& m, uint64_t deadline_us) override {
    uint64_t next = std::min(deadline_us, m.next_event_us());
    if (clock_us < limit_us) next = std::min(next, limit_us);
    if (line.pending()) {
      const uint64_t ready = std::max(clock_us, m.receive_ready_us(1));
      next = std::min(next, limit_us == UINT64_MAX ? ready + kLateLookUs : ready);
    }
    if (next != UINT64_MAX && next > clock_us) clock_us = next;
  }
  void present(pc::Machine&) override {}
  void print_line(std::string_view) override {}
  [[noreturn]] void exit_program(uint8_t status) override { throw ProgramEnded{status}; }
  void speaker(uint16_t) override {}

  bool drawn() const {
    return !line.pending() && port_table[0].rx.count == 0 &&
           machine.receive_ready_us(1) != UINT64_MAX;
  }

  // One pass of the program's loop at a time, until `done` holds.
  template <typename Done>
  void pass_until(Done done) {
    int idle_passes = 0;
    while (!done()) {
      const size_t taken = line.taken();
      const uint16_t buffered = port_table[0].rx.count;
      const uint64_t before = clock_us;
      main_poll();
      const bool moved =
          line.taken() != taken || port_table[0].rx.count != buffered || clock_us != before;
      idle_passes = moved ? 0 : idle_passes + 1;
      if (idle_passes > kPassesWithoutProgress)
        throw std::runtime_error("the program stopped reading the page");
    }
  }

  uint64_t clock_us = 0;
  uint64_t limit_us = UINT64_MAX;
  uint64_t greeted_at_us = 0;
  ServiceLine line;
  pc::Machine machine;
  StatusMark mark{machine};
  std::vector<std::string> args;
  bool running = false;
};

std::vector<std::string> speed_arguments(uint32_t bps) {
  if (bps <= kLargestSecondSpeed) return {"1", std::to_string(bps)};
  return {"1", "7", std::to_string(std::min(bps, kLargestThirdSpeed))};
}

PagePlayer::PagePlayer(pc::Adapter adapter, uint32_t bps) : pc_(std::make_unique<Pc>(adapter)) {
  pc_->args = {"KAP"};
  for (std::string& arg : speed_arguments(bps)) pc_->args.push_back(std::move(arg));
  std::vector<const char*> argv;
  for (const std::string& arg : pc_->args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  try {
    start_up(static_cast<int16_t>(pc_->args.size()), argv.data());
    pc_->running = true;
    pc_->pass_until([&] { return pc_->line.greeted(); });
  } catch (const ProgramEnded&) {
    reset_program_globals();
    throw std::runtime_error("the program did not start");
  } catch (...) {
    if (pc_->running) shut_down();
    reset_program_globals();
    throw;
  }
  pc_->greeted_at_us = pc_->clock_us;
}

PagePlayer::~PagePlayer() {
  try {
    shut_down();
  } catch (const ProgramEnded&) {
  }
  reset_program_globals();
}

void PagePlayer::send(std::string_view bytes) { pc_->line.send(bytes); }

void PagePlayer::run(uint64_t until_us) {
  pc_->limit_us = until_us == UINT64_MAX ? UINT64_MAX : pc_->greeted_at_us + until_us;
  pc_->pass_until([&] { return pc_->drawn() || pc_->clock_us >= pc_->limit_us; });
  pc_->limit_us = UINT64_MAX;
}

bool PagePlayer::drawn() const { return pc_->drawn(); }

pc::VideoView PagePlayer::video() const { return pc_->machine.video(); }

pc::VideoView PagePlayer::page_video() const { return pc_->mark.page_view(pc_->machine.video()); }

}  // namespace host
