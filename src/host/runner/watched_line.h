// The line a script runs on, passed through as it is, with what the script
// needs to know of it: when a byte last arrived, what the modem has said
// since a dial began, and whether the far end gives carrier.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/lines/host_line.h"

namespace host {

class WatchedLine : public HostLine {
 public:
  explicit WatchedLine(std::unique_ptr<HostLine> inner) : inner_(std::move(inner)) {}

  // When the UART last took a byte from the far end; 0 before the first.
  uint64_t last_received_us() const { return last_received_us_; }
  // What the UART has taken since forget_received(), at most its last 4 KiB.
  const std::string& received() const { return received_; }
  void forget_received() { received_.clear(); }
  bool carrier() { return inner_->modem_lines().dcd; }

  std::optional<uint8_t> receive() override;
  uint8_t last_errors() override { return inner_->last_errors(); }
  void transmit(uint8_t byte) override { inner_->transmit(byte); }
  void set_control_lines(bool dtr, bool rts) override { inner_->set_control_lines(dtr, rts); }
  void set_format(const pc::LineFormat& format) override { inner_->set_format(format); }
  void set_break(bool on) override { inner_->set_break(on); }
  pc::ModemLines modem_lines() override { return inner_->modem_lines(); }
  void watch(PollLoop& loop) override { inner_->watch(loop); }
  void on_wake() override { inner_->on_wake(); }
  uint64_t next_timer_us() const override { return inner_->next_timer_us(); }
  void hang_up() override { inner_->hang_up(); }
  bool settled() const override { return inner_->settled(); }

 private:
  std::unique_ptr<HostLine> inner_;
  uint64_t last_received_us_ = 0;
  std::string received_;
};

}  // namespace host
