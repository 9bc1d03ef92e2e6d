// The built-in modem driven by a hostile or confused DTE and far end: AT
// command lines of any bytes, DTR changes, "+++" at any pace, a link that
// answers, refuses or drops. The modem never says more than a bounded answer
// to what it was given, and never dials anything but what a dial string gave.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "host/directory/service_directory.h"
#include "host/lines/modem/modem.h"
#include "require.h"

namespace {

struct FarEnd {
  host::LinkState state = host::LinkState::connecting;
  std::deque<uint8_t> to_send;
};

class FakeLink : public host::Link {
 public:
  explicit FakeLink(std::shared_ptr<FarEnd> far_end) : far_end_(std::move(far_end)) {}
  host::LinkState link_state() const override { return far_end_->state; }
  void transmit(uint8_t) override {}
  std::optional<uint8_t> receive() override {
    if (far_end_->to_send.empty()) return std::nullopt;
    const uint8_t byte = far_end_->to_send.front();
    far_end_->to_send.pop_front();
    return byte;
  }
  void set_control_lines(bool, bool) override {}
  void set_format(const pc::LineFormat&) override {}
  pc::ModemLines modem_lines() override { return {.dcd = far_end_->state == host::LinkState::up}; }

 private:
  std::shared_ptr<FarEnd> far_end_;
};

constexpr host::LinkState kStates[] = {host::LinkState::connecting,  host::LinkState::up,
                                       host::LinkState::refused,     host::LinkState::timed_out,
                                       host::LinkState::unreachable, host::LinkState::closed};
// What the modem may say for each byte typed: "A/" repeats a whole command
// line, whose every I answers a line of its own. And for each other event: a
// result code on a state change.
constexpr size_t kMostOutputPerByteTyped = host::Modem::kMaxCommandLine * 32;
constexpr size_t kMostOutputPerEvent = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  auto far_end = std::make_shared<FarEnd>();
  host::ServiceDirectory services;
  for (const auto& [name, target] :
       {std::pair{"3614", "tcp://127.0.0.1:9"}, std::pair{"01 23", "ws://example.org/"}}) {
    host::LineSpec line_spec;
    line_spec.target = target;
    services.add({name, line_spec, target, "", ""});
  }
  host::Modem modem(
      host::service_lookup(std::make_shared<const host::ServiceDirectory>(std::move(services))),
      [&](const host::LineSpec& line_spec, std::string&) -> std::unique_ptr<host::Link> {
        fuzz::require(!line_spec.target.empty(), "the modem dials an address");
        if (line_spec.target == "refuse") return nullptr;
        far_end = std::make_shared<FarEnd>();
        return std::make_unique<FakeLink>(far_end);
      });
  uint64_t now = 5'000'000;
  modem.set_dtr(true, now);
  modem.set_speed(1200);
  // Bytes the modem may still send to the DTE for what happened so far.
  size_t allowance = 0;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 6)) {
      case 0:
      case 1:
        for (char c : input.ConsumeRandomLengthString(100)) {
          modem.from_dte(static_cast<uint8_t>(c), now);
          allowance += kMostOutputPerByteTyped;
        }
        break;
      case 2:
        now += input.ConsumeIntegralInRange<uint64_t>(0, 2 * host::Modem::kEscapeGuardUs);
        modem.poll(now);
        allowance += kMostOutputPerEvent;
        break;
      case 3:
        modem.set_dtr(input.ConsumeBool(), now);
        allowance += kMostOutputPerEvent;
        break;
      case 4:
        far_end->state = input.PickValueInArray(kStates);
        modem.poll(now);
        allowance += kMostOutputPerEvent;
        break;
      case 5:
        for (char c : input.ConsumeRandomLengthString(100)) {
          far_end->to_send.push_back(static_cast<uint8_t>(c));
          ++allowance;
        }
        break;
      case 6:
        while (modem.to_dte(now)) {
          fuzz::require(allowance-- > 0, "the modem says no more than it was asked for");
        }
        break;
    }
  }
  return 0;
}
