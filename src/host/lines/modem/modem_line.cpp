#include "host/lines/modem/modem_line.h"

#include <algorithm>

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

  // The link watches its own descriptors. The modem drops a link only from
  // the UART's side or from on_wake(), never while the loop waits, so no
  // handler outlives the link it was watched for.
  void watch(PollLoop& loop) override {
    if (Link* link = modem_.link()) link->watch(loop);
  }

  void on_wake() override {
    if (Link* link = modem_.link()) link->on_wake();
    modem_.poll(clock_());
  }

  uint64_t next_timer_us() const override {
    uint64_t link_timer = modem_.link() ? modem_.link()->next_timer_us() : UINT64_MAX;
    return std::min(modem_.next_timer_us(), link_timer);
  }

 private:
  Modem modem_;
  Clock clock_;
};

}  // namespace

std::unique_ptr<HostLine> make_modem_line(Modem::Dialer dialer, ServiceLookup find_service,
                                          Clock clock) {
  return std::make_unique<ModemLine>(std::move(dialer), std::move(find_service), std::move(clock));
}

}  // namespace host
