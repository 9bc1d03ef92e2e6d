// The built-in Hayes modem as a state machine: bytes in from the DTE (the
// UART), bytes out to it, DTR, the carrier it reports, and the link it dialled.
// It reads no clock of its own (every entry takes the time), so tests drive it
// with a fake clock and a fake link; modem_line.cpp puts it behind a UART.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/lines/line.h"
#include "host/lines/modem/modem_results.h"

namespace host {

class Modem {
 public:
  // Starts a connection to a resolved target (see host::dial).
  using Dialer =
      std::function<std::unique_ptr<Link>(const LineSpec& line_spec, std::string& error)>;

  // Silence needed before and after "+++" (S12 at its usual 50 fiftieths).
  static constexpr uint64_t kEscapeGuardUs = 1'000'000;
  // The wait for a dial tone (S6) before a call the modem makes on its own.
  static constexpr uint64_t kDialToneWaitUs = 2'000'000;
  // How long a dialled call may take to answer (S7), as long as the network
  // lines wait for a connection.
  static constexpr uint64_t kAnswerWaitUs = host::kAnswerWaitUs;
  // Long enough for a wss:// address with its path and query.
  static constexpr size_t kMaxCommandLine = 255;
  // Carrier changes and bytes to the DTE are kept this far apart, so that a
  // UART never has a carrier change and a received byte to report at once:
  // an interrupt routine that reads IIR once would then leave the other one
  // pending, and an edge-triggered interrupt controller would see no more
  // interrupts from that port.
  static constexpr uint64_t kCarrierSettleUs = 50'000;

  Modem(ServiceLookup find_service, Dialer dialer);

  // A byte from the DTE.
  void from_dte(uint8_t byte, uint64_t now_us);
  // The next byte for the DTE: a pending echo or result, or in data mode what
  // the link has received.
  std::optional<uint8_t> to_dte(uint64_t now_us);
  void set_dtr(bool on, uint64_t now_us);
  // The DTE's speed, reported in CONNECT; a link dialled is told it, as the
  // pace of the DTE's bytes.
  void set_speed(uint32_t baud) { speed_ = baud; }

  // Watches the link and the timers.
  void poll(uint64_t now_us);
  // Earliest time poll() has something to do without any input, or UINT64_MAX.
  uint64_t next_timer_us() const;

  bool carrier() const { return carrier_; }
  // The link being dialled or connected, if any.
  Link* link() const { return link_.get(); }
  // The links dropped that still say goodbye to their far ends: they want
  // serving until they have settled.
  const std::vector<std::unique_ptr<Link>>& closing_links() const { return closing_links_; }

  // The program ends: the call, if any, is dropped without a word to the DTE.
  void hang_up(uint64_t now_us);
  // Whether no link is left, nor one that says goodbye.
  bool settled() const { return !link_ && closing_links_.empty(); }

 private:
  enum class State { command, dialling, online, online_command };

  bool carrier_wanted() const { return state_ == State::online || state_ == State::online_command; }
  void update_carrier();
  bool output_held() const;
  std::optional<uint8_t> next_output();

  void command_byte(uint8_t byte);
  void data_byte(uint8_t byte);
  void execute(std::string_view line);
  // Runs the commands after "AT"; returns the final result, or nothing when
  // a dial or ATO has taken the result over.
  std::optional<Result> run_commands(std::string_view commands);
  bool set_register(std::string_view commands, size_t& i);
  std::optional<Result> dial(std::string_view dial_string);
  std::optional<Result> go_online();
  void watch_state();
  void watch_dial();
  void watch_escape();
  void watch_passed_on();
  void enter_data_mode();
  void drop_link();
  void reset_settings();

  void send(std::string_view text);
  void send_result(Result result);
  void send_info(std::string_view text);
  // Drops the link and says why it failed (what the link says, or else
  // `otherwise`), as a line of its own before the result (ATV1 only).
  void end_call(Result result, std::string_view otherwise = {});
  // Why a call failed or could not be made, as a line of its own before the
  // result (ATV1 only).
  void send_reason(std::string_view reason);

  ServiceLookup find_service_;
  Dialer dialer_;

  State state_ = State::command;
  std::unique_ptr<Link> link_;
  std::vector<std::unique_ptr<Link>> closing_links_;
  std::deque<uint8_t> to_dte_;
  uint64_t now_us_ = 0;
  bool carrier_ = false;
  // Bytes queued before the state change that the carrier is to follow.
  size_t bytes_before_carrier_change_ = 0;
  uint64_t last_output_us_ = 0;
  uint64_t output_held_until_us_ = 0;

  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;  // ATQ1: no result codes
  bool dtr_ = false;
  uint32_t speed_ = 0;

  std::string line_;
  bool line_overflow_ = false;
  std::string last_command_;  // from "AT" on, for A/
  std::string last_dial_;     // what followed ATD, for ATDL
  std::string passed_on_to_;  // dialled once the call that passed the user on is down
  std::optional<uint64_t> pass_on_at_us_;

  uint64_t answer_deadline_us_ = 0;
  uint64_t last_dte_byte_us_ = 0;
  int escape_plus_count_ = 0;
  uint64_t escape_deadline_us_ = 0;
};

}  // namespace host
