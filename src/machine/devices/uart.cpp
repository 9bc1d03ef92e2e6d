#include "machine/devices/uart.h"

#include <algorithm>

namespace pc {

namespace {

// Register offsets from the base address.
enum : uint8_t { data_reg, ier_reg, iir_reg, lcr_reg, mcr_reg, lsr_reg, msr_reg, scratch_reg };

// IIR values, in priority order.
constexpr uint8_t iir_line_status = 0x06;
constexpr uint8_t iir_received_data = 0x04;
constexpr uint8_t iir_transmitter_empty = 0x02;
constexpr uint8_t iir_modem_status = 0x00;
constexpr uint8_t iir_none = 0x01;

constexpr uint8_t ier_received_data = 0x01;
constexpr uint8_t ier_transmitter_empty = 0x02;
constexpr uint8_t ier_line_status = 0x04;
constexpr uint8_t ier_modem_status = 0x08;

constexpr uint8_t lsr_data_ready = 0x01;
constexpr uint8_t lsr_overrun = 0x02;
constexpr uint8_t lsr_errors = 0x1E;
constexpr uint8_t lsr_thr_empty = 0x20;
constexpr uint8_t lsr_transmitter_empty = 0x40;

constexpr uint8_t lcr_break = 0x40;
constexpr uint8_t mcr_dtr = 0x01;
constexpr uint8_t mcr_rts = 0x02;
constexpr uint8_t mcr_out1 = 0x04;
constexpr uint8_t mcr_out2 = 0x08;

constexpr uint8_t msr_cts = 0x10;
constexpr uint8_t msr_dsr = 0x20;
constexpr uint8_t msr_ri = 0x40;
constexpr uint8_t msr_dcd = 0x80;

constexpr uint32_t clock_bps = 115200;
// A host that looks late catches up on the characters of this long (or of
// eight characters, if longer) at once: enough for a host that brings bytes
// in once per frame; a receiver stalled for longer does not bank the time.
constexpr uint64_t catch_up_us = 100'000;
constexpr uint64_t catch_up_characters = 8;

uint8_t status_bits(const ModemLines& lines) {
  return (lines.cts ? msr_cts : 0) | (lines.dsr ? msr_dsr : 0) | (lines.ri ? msr_ri : 0) |
         (lines.dcd ? msr_dcd : 0);
}

}  // namespace

void Uart::attach(Line* line) {
  line_ = line;
  touched_ = true;
  rx_streaming_ = false;
  if (line_) {
    sent_dtr_ = !loopback() && (mcr_ & mcr_dtr);
    sent_rts_ = !loopback() && (mcr_ & mcr_rts);
    line_->set_control_lines(sent_dtr_, sent_rts_);
    // A UART that nobody has programmed yet (divisor 0) tells the line no
    // format, so a network serial port keeps its settings until a driver
    // chooses some.
    if (divisor_ != 0) {
      sent_format_ = format();
      line_->set_format(sent_format_);
    }
    sent_break_ = lcr_ & lcr_break;
    line_->set_break(sent_break_);
  }
  if (!loopback()) set_modem_inputs(line_ ? status_bits(line_->modem_lines()) : 0);
  update();
}

uint64_t Uart::character_us() const {
  const uint64_t divisor = divisor_ ? divisor_ : 0x10000;  // 0 counts as the slowest rate
  const uint64_t parity_bits = (lcr_ & 0x08) ? 1 : 0;
  const uint64_t stop_bits = (lcr_ & 0x04) ? 2 : 1;
  const uint64_t bits = 1 + data_bits() + parity_bits + stop_bits;
  return (bits * divisor * 1000000 + clock_bps - 1) / clock_bps;
}

uint8_t Uart::data_bits() const { return static_cast<uint8_t>((lcr_ & 0x03) + 5); }

LineFormat Uart::format() const {
  LineFormat f;
  f.baud = divisor_ ? clock_bps / divisor_ : 0;
  f.data_bits = data_bits();
  f.stop_bits = (lcr_ & 0x04) ? 2 : 1;
  if (!(lcr_ & 0x08)) {
    f.parity = Parity::none;
  } else if (lcr_ & 0x20) {
    f.parity = (lcr_ & 0x10) ? Parity::space : Parity::mark;
  } else {
    f.parity = (lcr_ & 0x10) ? Parity::even : Parity::odd;
  }
  return f;
}

uint8_t Uart::line_status() const {
  uint8_t lsr = (data_ready_ ? lsr_data_ready : 0) | errors_;
  if (!thr_full_) lsr |= lsr_thr_empty;
  if (!thr_full_ && !tsr_busy_) lsr |= lsr_transmitter_empty;
  return lsr;
}

void Uart::update() {
  if ((ier_ & ier_line_status) && errors_) {
    iir_ = iir_line_status;
  } else if ((ier_ & ier_received_data) && data_ready_) {
    iir_ = iir_received_data;
  } else if ((ier_ & ier_transmitter_empty) && thre_pending_) {
    iir_ = iir_transmitter_empty;
  } else if ((ier_ & ier_modem_status) && modem_deltas_) {
    iir_ = iir_modem_status;
  } else {
    iir_ = iir_none;
  }
  // In loop-back the OUT2 pin is inactive, which cuts the PC's IRQ line.
  const bool gate = (mcr_ & mcr_out2) && !loopback();
  irq_.set(source_, gate && iir_ != iir_none);
}

uint8_t Uart::read(uint8_t offset) {
  touched_ = true;
  uint8_t value = 0xFF;
  // Only a read that clears something moves IIR or the interrupt output (the
  // interrupt routine reads IIR and LSR several times for every byte).
  bool cleared = false;
  switch (offset) {
    case data_reg:
      if (dlab()) return divisor_ & 0xFF;
      value = rbr_;
      cleared = data_ready_;
      data_ready_ = false;
      break;
    case ier_reg:
      return dlab() ? divisor_ >> 8 : ier_;
    case iir_reg:
      value = iir_;
      cleared = value == iir_transmitter_empty;
      if (cleared) thre_pending_ = false;
      break;
    case lcr_reg:
      return lcr_;
    case mcr_reg:
      return mcr_;
    case lsr_reg:
      value = line_status();
      cleared = errors_ != 0;
      errors_ = 0;
      break;
    case msr_reg:
      value = modem_status_ | modem_deltas_;
      cleared = modem_deltas_ != 0;
      modem_deltas_ = 0;
      break;
    case scratch_reg:
      return scratch_;
  }
  if (cleared) update();
  return value;
}

void Uart::write(uint8_t offset, uint8_t value) {
  touched_ = true;
  switch (offset) {
    case data_reg:
      if (dlab()) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        return;
      }
      // Into THR; the transmitter takes it into its shift register at the
      // next advance, as the chip does a moment after the write.
      thr_ = value;
      thr_full_ = true;
      thre_pending_ = false;
      break;
    case ier_reg:
      if (dlab()) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        return;
      }
      if (!(ier_ & ier_transmitter_empty) && (value & ier_transmitter_empty) && !thr_full_) {
        thre_pending_ = true;
      }
      ier_ = value & 0x0F;
      break;
    case lcr_reg:
      lcr_ = value;
      line_outputs_changed();
      break;
    case mcr_reg:
      mcr_ = value & 0x1F;
      if (loopback()) {
        set_modem_inputs(static_cast<uint8_t>(
            ((mcr_ & mcr_rts) ? msr_cts : 0) | ((mcr_ & mcr_dtr) ? msr_dsr : 0) |
            ((mcr_ & mcr_out1) ? msr_ri : 0) | ((mcr_ & mcr_out2) ? msr_dcd : 0)));
      } else {
        set_modem_inputs(line_ ? status_bits(line_->modem_lines()) : 0);
      }
      line_outputs_changed();
      break;
    case scratch_reg:
      scratch_ = value;
      return;
    default:  // IIR (a FIFO control register on later chips), LSR, MSR
      return;
  }
  update();
}

void Uart::line_outputs_changed() {
  if (!line_) return;
  const bool dtr = !loopback() && (mcr_ & mcr_dtr);
  const bool rts = !loopback() && (mcr_ & mcr_rts);
  if (dtr != sent_dtr_ || rts != sent_rts_) {
    sent_dtr_ = dtr;
    sent_rts_ = rts;
    line_->set_control_lines(dtr, rts);
  }
  const bool break_on = lcr_ & lcr_break;
  if (break_on != sent_break_) {
    sent_break_ = break_on;
    line_->set_break(break_on);
  }
  // While DLAB is set the driver is half-way through programming the
  // divisor: the line hears the format once DLAB is cleared.
  if (!dlab() && format() != sent_format_) {
    sent_format_ = format();
    line_->set_format(sent_format_);
  }
}

void Uart::set_modem_inputs(uint8_t status) {
  const uint8_t changed = status ^ modem_status_;
  if (changed & msr_cts) modem_deltas_ |= 0x01;
  if (changed & msr_dsr) modem_deltas_ |= 0x02;
  if ((modem_status_ & msr_ri) && !(status & msr_ri)) modem_deltas_ |= 0x04;
  if (changed & msr_dcd) modem_deltas_ |= 0x08;
  modem_status_ = status;
}

void Uart::start_character(uint8_t byte, uint64_t start_us) {
  tsr_ = byte;
  tsr_busy_ = true;
  tx_done_us_ = start_us + character_us();
  thr_full_ = false;
  thre_pending_ = true;
  if (line_ && !loopback()) line_->transmit(byte);
}

// The receiver assembles only as many data bits as LCR sets: what the line
// carries above them (a parity bit kept in an 8-bit capture) never reaches RBR.
void Uart::receive_character(uint8_t byte, uint8_t errors) {
  if (data_ready_) errors |= lsr_overrun;
  rbr_ = static_cast<uint8_t>(byte & ((1u << data_bits()) - 1));
  data_ready_ = true;
  errors_ |= errors & lsr_errors;
}

bool Uart::catch_up(uint64_t now_us) {
  touched_ = false;
  looked_at_us_ = now_us;
  bool changed = false;
  while (tsr_busy_ && now_us >= tx_done_us_) {
    tsr_busy_ = false;
    if (loopback()) receive_character(tsr_, 0);
    if (thr_full_) start_character(thr_, tx_done_us_);
    changed = true;
  }
  if (!tsr_busy_ && thr_full_) {
    start_character(thr_, now_us);
    changed = true;
  }
  if (line_ && !loopback()) {
    if (!data_ready_ && now_us >= rx_next_us_) {
      if (const std::optional<uint8_t> byte = line_->receive()) {
        // A byte after a quiet line has just come in; one of a stream came
        // one character time after the one before it.
        const uint64_t character = character_us();
        const uint64_t slack = std::max(catch_up_us, catch_up_characters * character);
        const uint64_t completed =
            rx_streaming_ ? std::max(rx_next_us_, now_us > slack ? now_us - slack : 0) : now_us;
        receive_character(*byte, line_->last_errors());
        rx_next_us_ = completed + character;
        rx_streaming_ = true;
        changed = true;
      } else {
        rx_next_us_ = now_us;
        rx_streaming_ = false;
      }
    }
    const uint8_t before = modem_status_ | modem_deltas_;
    set_modem_inputs(status_bits(line_->modem_lines()));
    if ((modem_status_ | modem_deltas_) != before) changed = true;
  }
  if (changed) update();
  return changed;
}

uint64_t Uart::next_event_us() const {
  uint64_t next = UINT64_MAX;
  if (tsr_busy_) next = tx_done_us_;
  if (!tsr_busy_ && thr_full_) next = 0;
  return next;
}

uint64_t Uart::streaming_due_us() const { return rx_streaming_ ? receive_ready_us() : UINT64_MAX; }

uint64_t Uart::receive_ready_us() const {
  return (line_ && !loopback() && !data_ready_) ? rx_next_us_ : UINT64_MAX;
}

}  // namespace pc
