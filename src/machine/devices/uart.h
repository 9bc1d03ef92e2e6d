// An 8250/16450 UART without FIFO, as on the PC's COM ports: registers at
// base .. base + 7, the interrupt output gated by OUT2 onto the IRQ line,
// characters paced at the programmed line rate, and a Line behind it.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/devices/pic.h"
#include "machine/line.h"

namespace pc {

class Uart {
 public:
  // `source` tells this UART apart from the others driving `irq`.
  Uart(IrqLine& irq, uint8_t source) : irq_(irq), source_(source) {}

  void attach(Line* line);

  uint8_t read(uint8_t offset);
  void write(uint8_t offset, uint8_t value);

  // Moves the transmitter and the receiver on to `now_us` and samples the
  // modem lines; true when any register changed. Does nothing when neither
  // time, the driver nor the line has moved since the last call (inline: the
  // machine asks every UART at every service point, most have nothing to do).
  bool advance(uint64_t now_us) {
    if (!touched_ && (now_us == looked_at_us_ || idle_without_line())) return false;
    return catch_up(now_us);
  }
  // The line may have bytes or modem lines it did not have at the last look.
  void line_may_have_changed() { touched_ = true; }
  // When the transmitter next needs advance(), or UINT64_MAX.
  uint64_t next_event_us() const;
  // When the receiver can next take a byte from the line: UINT64_MAX while
  // RBR is full, in loop-back or without a line.
  uint64_t receive_ready_us() const;
  // receive_ready_us() while the line is streaming (it had a byte at the last
  // look), else UINT64_MAX: when held bytes fall due. A host may come later
  // and bring in every byte due by then at one advance().
  uint64_t streaming_due_us() const;

 private:
  bool catch_up(uint64_t now_us);  // advance() once something has moved
  // Nothing to move on, whatever the time: no line, and nothing being sent.
  bool idle_without_line() const { return line_ == nullptr && !tsr_busy_ && !thr_full_; }
  void update();  // recomputes IIR and the interrupt output
  bool loopback() const { return mcr_ & 0x10; }
  bool dlab() const { return lcr_ & 0x80; }
  uint64_t character_us() const;
  uint8_t data_bits() const;  // 5 to 8, as LCR sets them
  LineFormat format() const;
  void start_character(uint8_t byte, uint64_t start_us);
  void receive_character(uint8_t byte, uint8_t errors);
  void set_modem_inputs(uint8_t status);
  void line_outputs_changed();
  uint8_t line_status() const;

  IrqLine& irq_;
  uint8_t source_;
  Line* line_ = nullptr;
  bool touched_ = true;  // a register access or the line since the last look
  uint64_t looked_at_us_ = 0;

  uint16_t divisor_ = 0;
  uint8_t ier_ = 0;
  uint8_t iir_ = 0x01;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t scratch_ = 0;

  uint8_t rbr_ = 0;
  bool data_ready_ = false;
  uint8_t errors_ = 0;  // LSR bits 1 to 4, cleared by reading LSR
  uint64_t rx_next_us_ = 0;
  bool rx_streaming_ = false;  // the line had a byte at the last look

  uint8_t thr_ = 0;
  bool thr_full_ = false;
  uint8_t tsr_ = 0;
  bool tsr_busy_ = false;
  uint64_t tx_done_us_ = 0;
  bool thre_pending_ = false;

  uint8_t modem_status_ = 0;  // MSR bits 4 to 7
  uint8_t modem_deltas_ = 0;  // MSR bits 0 to 3, cleared by reading MSR

  // What the line was last told, to pass on changes only.
  bool sent_dtr_ = false;
  bool sent_rts_ = false;
  bool sent_break_ = false;
  LineFormat sent_format_{};
};

}  // namespace pc
