// Taking a port over for the run and giving it back: speed, format, rings,
// interrupt routine and modem control lines.
#include "program/serial/driver.h"
#include "program/serial/serial.h"

using namespace serial;

namespace {

constexpr int32_t kUartClock = 115200;  // divisor 1
constexpr uint16_t kDefaultSpeed = 1200;
constexpr uint16_t kMinRingSize = 1024;
constexpr uint16_t kMaxRingSize = 32767;

// 115200 bit/s does not fit in the 16-bit saved speed; a UART found at
// divisor 1 is remembered by this value instead, and given back divisor 1.
constexpr uint16_t kSavedSpeed115200 = 0;

constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrKeptWhenDtrDrops = 0x1E;
// DTR, RTS and OUT2 (which gates the UART's interrupt onto the IRQ line).
constexpr uint8_t kMcrRunning = 0x0B;

uint16_t divisor_for(uint16_t speed) { return static_cast<uint16_t>(kUartClock / speed); }

uint16_t speed_for(uint16_t divisor) {
  if (divisor == 0) return kDefaultSpeed;
  if (divisor == 1) return kSavedSpeed115200;
  return static_cast<uint16_t>(kUartClock / divisor);
}

uint16_t saved_divisor(uint16_t saved_speed) {
  return saved_speed == kSavedSpeed115200 ? 1 : divisor_for(saved_speed);
}

// Each field is kept to its own bits, so no value can reach DLAB or break.
uint8_t line_control(uint8_t parity, uint8_t data_bits, uint8_t stop_bits) {
  uint8_t lcr = static_cast<uint8_t>(((data_bits - 5) & 0x03) | (((stop_bits - 1) & 0x01) << 2));
  if (parity != 0) lcr |= 0x08;
  if (parity == 2) lcr |= 0x10;
  return lcr;
}

uint16_t ring_size_for(uint16_t requested) {
  if (requested < kMinRingSize) return kMinRingSize;
  if (requested > kMaxRingSize) return kMaxRingSize;
  return requested;
}

bool ring_allocate(RingBuffer& ring, uint16_t requested) {
  const uint16_t size = ring_size_for(requested);
  uint8_t* data = static_cast<uint8_t*>(mem_alloc(size));
  if (data == nullptr) return false;
  ring = RingBuffer{.data = data, .size = size, .read_pos = 0, .write_pos = 0, .count = 0};
  return true;
}

void ring_release(RingBuffer& ring) {
  if (ring.data != nullptr) mem_free(ring.data);
  ring = RingBuffer{};
}

void clear_counters(PortRecord& record) {
  record.lost = 0;
  record.overruns = 0;
  record.breaks = 0;
  record.framing_errors = 0;
  record.parity_errors = 0;
}

void bind_irq_line(PortRecord& record) {
  if (record.irq_mask == 0x08) irq3_port = &record;
  if (record.irq_mask == 0x10) irq4_port = &record;
}

}  // namespace

uint8_t com_open(uint8_t port, uint16_t speed, uint8_t parity, uint8_t data_bits, uint8_t stop_bits,
                 uint16_t tx_size, uint16_t rx_size) {
  if (speed == 0) speed = kDefaultSpeed;
  if (data_bits == 0) data_bits = 8;
  if (stop_bits == 0) stop_bits = 1;
  if (!valid_port(port)) return 0;
  PortRecord& record = port_table[port - 1];
  if (record.is_open) return 0;

  cpu_disable_interrupts();
  // Both rings first: a port whose storage cannot be had stays closed, with
  // nothing bound and no register touched.
  if (!ring_allocate(record.tx, tx_size) || !ring_allocate(record.rx, rx_size)) {
    ring_release(record.tx);
    ring_release(record.rx);
    cpu_enable_interrupts();
    return 0;
  }
  bind_irq_line(record);
  clear_counters(record);
  record.saved_vector = dos_get_vector(record.vector);
  record.saved_pic_mask = port_in8(kPicMaskPort);
  record.saved_lcr = port_in8(record.lcr_port);
  record.saved_mcr = port_in8(record.mcr_port);
  record.saved_ier = port_in8(record.ier_port);
  port_out8(record.lcr_port, kLcrDlab);
  record.saved_speed = speed_for(port_in16(record.data_port));
  dos_set_vector(record.vector, record.isr_entry);
  port_out8(record.lcr_port, kLcrDlab);
  port_out16(record.data_port, divisor_for(speed));
  port_out8(record.lcr_port, line_control(parity, data_bits, stop_bits));
  port_out8(kPicCommandPort, record.eoi_command);
  // Whatever the UART holds from before is read away.
  port_in8(record.data_port);
  port_in8(record.iir_port);
  port_in8(record.lsr_port);
  port_in8(record.msr_port);
  record.is_open = 1;
  cpu_enable_interrupts();

  port_out8(record.ier_port, kIerIdle);
  port_out8(record.mcr_port, kMcrRunning);
  port_out8(kPicMaskPort, static_cast<uint8_t>(port_in8(kPicMaskPort) & record.irq_unmask));
  return 1;
}

void com_close(uint8_t port) {
  PortRecord* record = open_port(port);
  if (record == nullptr) return;
  // With carrier up the UART is left as programmed, so the modem keeps the
  // connection after the program ends.
  const bool carrier = (port_in8(record->msr_port) & kMsrCarrier) != 0;

  cpu_disable_interrupts();
  if (!carrier) {
    port_out8(record->lcr_port, kLcrDlab);
    port_out16(record->data_port, saved_divisor(record->saved_speed));
    port_out8(record->lcr_port, record->saved_lcr);
  }
  port_out8(kPicMaskPort, record->saved_pic_mask);
  dos_set_vector(record->vector, record->saved_vector);
  record->is_open = 0;
  cpu_enable_interrupts();

  if (!carrier) {
    port_out8(record->ier_port, record->saved_ier);
    port_out8(record->mcr_port, record->saved_mcr);
    port_in8(record->data_port);
  }
  // Only now that the interrupt routine can no longer reach them.
  ring_release(record->rx);
  ring_release(record->tx);
}

void com_set_dtr(uint8_t port, uint8_t on) {
  if (!valid_port(port)) return;
  const PortRecord& record = port_table[port - 1];
  const uint8_t mcr = port_in8(record.mcr_port);
  port_out8(record.mcr_port, static_cast<uint8_t>(on ? mcr | kMcrDtr : mcr & kMcrKeptWhenDtrDrops));
}

uint8_t com_carrier(uint8_t port) {
  const PortRecord* record = open_port(port);
  if (record == nullptr) return 0;
  return (port_in8(record->msr_port) & kMsrCarrier) != 0 ? 1 : 0;
}
