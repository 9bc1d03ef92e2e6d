#include "host/explain/program_tap.h"

#include <vector>

#include "program/screen/screen.h"
#include "program/serial/line_settings.h"
#include "program/serial/serial.h"

namespace host {
namespace {

// The program's port while it is open, else null.
const PortRecord* open_port_record() {
  const uint8_t port = LineSettings.port;
  if (port < 1 || port > 4) return nullptr;
  const PortRecord& record = port_table[port - 1];
  if (!record.is_open || record.rx.data == nullptr || record.tx.data == nullptr) return nullptr;
  return &record;
}

uint16_t ring_distance(const RingBuffer& ring, uint16_t from, uint16_t to) {
  return static_cast<uint16_t>(to >= from ? to - from : ring.size - from + to);
}

uint16_t ring_next(const RingBuffer& ring, uint16_t pos) {
  return pos + 1 >= ring.size ? 0 : static_cast<uint16_t>(pos + 1);
}

// What the decoder's records hold now.
DecoderView decoder_view() { return {DecoderState, PageWindow, TextCursor.col, TextCursor.row}; }

}  // namespace

ProgramTap::ProgramTap(pc::Machine& machine, Received received, Sent sent)
    : machine_(machine), received_(std::move(received)), sent_(std::move(sent)) {
  machine_.set_key_check_observer([this] { look(); });
}

ProgramTap::~ProgramTap() { machine_.set_key_check_observer(nullptr); }

void ProgramTap::look() {
  const PortRecord* record = open_port_record();
  if (record == nullptr) return;
  const DecoderView now = decoder_view();
  const RingBuffer& rx = record->rx;
  const RingBuffer& tx = record->tx;
  if (!started_ || rx_read_ >= rx.size || tx_write_ >= tx.size) {
    started_ = true;
    last_ = now;
    rx_read_ = rx.read_pos;
    tx_write_ = tx.write_pos;
    return;
  }
  // A pass takes one byte; more only if a pass went unseen, and then the
  // bytes before the last are shown against the state after them all.
  const uint16_t taken = ring_distance(rx, rx_read_, rx.read_pos);
  for (uint16_t i = 0; i < taken; ++i) {
    const bool last = i + 1 == taken;
    received_({offset_++, rx.data[rx_read_], false, last_, last ? now : last_});
    rx_read_ = ring_next(rx, rx_read_);
  }
  // A byte taken and given back leaves the ring as it was, but not the
  // decoder's state: nothing else between two passes changes it.
  if (taken == 0 && now.decoder.state != last_.decoder.state && rx.count > 0) {
    received_({offset_, rx.data[rx.read_pos], true, last_, now});
  }
  last_ = now;
  const uint16_t queued = ring_distance(tx, tx_write_, tx.write_pos);
  if (queued > 0) {
    std::vector<uint8_t> bytes;
    for (uint16_t i = 0; i < queued; ++i) {
      bytes.push_back(tx.data[tx_write_]);
      tx_write_ = ring_next(tx, tx_write_);
    }
    sent_(bytes);
  }
}

}  // namespace host
