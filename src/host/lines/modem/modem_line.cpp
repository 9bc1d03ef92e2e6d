#include "host/lines/modem/modem_line.h"

#include <algorithm>
#include <vector>

namespace host {
namespace {

class ModemLine final : public HostLine {
 public:
  ModemLine(Modem::Dialer dialer, ServiceLookup find_service, Clock clock)
      : modem_(std::move(find_service), std::move(dialer)), clock_(std::move(clock)) {}

  void transmit(uint8_t byte) override { modem_.from_dte(byte, clock_()); }
  std::optional<uint8_t> receive() override { return modem_.to_dte(clock_()); }
  void set_control_lines(bool dtr, bool /*rts: the modem has no flow control*/) override {
    modem_.set_dtr(dtr, clock_());
  }
  void set_format(const pc::LineFormat& format) override { modem_.set_speed(format.baud); }

  pc::ModemLines modem_lines() override {
    modem_.poll(clock_());
    return {.cts = true, .dsr = true, .ri = false, .dcd = modem_.carrier()};
  }

  // The links watch their own descriptors. The modem drops a link only from
  // the UART's side or from on_wake(), never while the loop waits, so no
  // handler outlives the link it was watched for.
  void watch(PollLoop& loop) override {
    for (Link* link : links()) link->watch(loop);
  }

  void on_wake() override {
    for (Link* link : links()) link->on_wake();
    modem_.poll(clock_());
  }

  uint64_t next_timer_us() const override {
    uint64_t next = modem_.next_timer_us();
    for (const Link* link : links()) next = std::min(next, link->next_timer_us());
    return next;
  }

  void hang_up() override { modem_.hang_up(clock_()); }
  bool settled() const override { return modem_.settled(); }

 private:
  // The call under way, and those before while they say goodbye.
  std::vector<Link*> links() const {
    std::vector<Link*> links;
    if (modem_.link() != nullptr) links.push_back(modem_.link());
    for (const std::unique_ptr<Link>& link : modem_.closing_links()) links.push_back(link.get());
    return links;
  }

  Modem modem_;
  Clock clock_;
};

}  // namespace

std::unique_ptr<HostLine> make_modem_line(Modem::Dialer dialer, ServiceLookup find_service,
                                          Clock clock) {
  return std::make_unique<ModemLine>(std::move(dialer), std::move(find_service), std::move(clock));
}

}  // namespace host
