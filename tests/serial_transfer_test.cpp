// The serial driver's rings and interrupt routine on the emulated PC: bytes
// flowing both ways through the UART at the line rate, full rings, wrapping
// positions, pushing back, and the interrupt cases the UART can present.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/platform.h"
#include "program/serial/serial.h"
#include "support/rig.h"

namespace {

using pc::PortAccess;

constexpr uint16_t kThr = 0x3F8;
constexpr uint16_t kIer = 0x3F9;
constexpr uint16_t kIir = 0x3FA;
constexpr uint16_t kLsr = 0x3FD;
constexpr uint16_t kMsr = 0x3FE;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kIrq4 = 0x10;

// A pattern that shows a byte out of place.
std::string pattern(size_t length) {
  std::string bytes;
  for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  return bytes;
}

std::string take_all(uint8_t port) {
  std::string bytes;
  while (com_rx_ready(port)) bytes.push_back(static_cast<char>(com_get(port)));
  return bytes;
}

void mask_irq4() { port_out8(kPicMask, port_in8(kPicMask) | kIrq4); }
void unmask_irq4() { port_out8(kPicMask, port_in8(kPicMask) & ~kIrq4); }

class SerialTransfer : public ::testing::Test {
 protected:
  // COM1 at 9600 bit/s 8N1: about 1.04 ms a character.
  void SetUp() override { ASSERT_EQ(com_open(1, 9600, 0, 8, 1, 1024, 2048), 1); }
  void TearDown() override {
    rig_.machine().set_port_trace(nullptr);
    com_close(1);
  }
  void trace() {
    accesses_.clear();
    rig_.machine().set_port_trace([this](const PortAccess& a) { accesses_.push_back(a); });
  }
  std::vector<PortAccess> writes_to(uint16_t port) const {
    std::vector<PortAccess> found;
    for (const PortAccess& a : accesses_) {
      if (a.kind == PortAccess::out8 && a.port == port) found.push_back(a);
    }
    return found;
  }
  // Sends everything queued and lets the line take it.
  void drain_tx() { rig_.run_for_ms(1 + 3 * port_table[0].tx.count); }

  rig::Rig rig_;
  rig::ScriptedLine& line_ = rig_.line(1);
  std::vector<PortAccess> accesses_;
  PortRecord& com1_ = port_table[0];
};

TEST_F(SerialTransfer, BytesFlowBothWays) {
  for (char c : std::string("ATDT 3615\r")) com_put(1, static_cast<uint8_t>(c));
  drain_tx();
  EXPECT_EQ(line_.take_sent(), "ATDT 3615\r");

  const std::string page = pattern(300);
  line_.deliver(page);
  rig_.run_for_ms(400);
  EXPECT_EQ(take_all(1), page);
  EXPECT_EQ(com1_.lost, 0);
  EXPECT_EQ(com1_.overruns, 0);
}

TEST_F(SerialTransfer, ReceivedBytesArriveAtTheLineRate) {
  // 9600 bit/s with start, 8 data and stop bits: 960 characters a second.
  line_.deliver(pattern(200));
  rig_.run_for_ms(100);
  EXPECT_GE(com1_.rx.count, 94);
  EXPECT_LE(com1_.rx.count, 98);
  rig_.run_for_ms(200);
  EXPECT_EQ(com1_.rx.count, 200);
}

TEST_F(SerialTransfer, PutStartsAnIdleTransmitterOnly) {
  trace();
  com_put(1, 'A');
  // Idle: IER read as 0Dh, 0Fh written once, and the byte goes out.
  ASSERT_GE(accesses_.size(), 2u);
  EXPECT_EQ(accesses_[0], (PortAccess{PortAccess::in8, kIer, 0x0D}));
  EXPECT_EQ(accesses_[1], (PortAccess{PortAccess::out8, kIer, 0x0F}));
  EXPECT_EQ(writes_to(kThr).size(), 1u);

  // A burst: whenever com_put finds the transmitter running (IER 0Fh) it
  // writes nothing to IER.
  std::vector<PortAccess> all;
  int found_running = 0;
  for (char c : std::string("BCDEFGHIJ")) {
    trace();
    com_put(1, static_cast<uint8_t>(c));
    ASSERT_FALSE(accesses_.empty());
    ASSERT_EQ(accesses_[0].port, kIer);
    if (accesses_[0].value & 0x02) {
      ++found_running;
      EXPECT_EQ(accesses_.size(), 1u);
    }
  }
  EXPECT_GT(found_running, 0);
  drain_tx();
  EXPECT_EQ(line_.take_sent(), "ABCDEFGHIJ");
  EXPECT_EQ(port_in8(kIer), 0x0D);
}

TEST_F(SerialTransfer, EmptyRingTurnsTheTransmitterOff) {
  com_put(1, 'A');
  trace();
  drain_tx();
  // The last thing the routine does to the transmitter: IER 0Dh, and no
  // byte written after it.
  const std::vector<PortAccess> ier = writes_to(kIer);
  ASSERT_FALSE(ier.empty());
  EXPECT_EQ(ier.back().value, 0x0D);
  size_t last_ier = 0;
  size_t last_thr = 0;
  for (size_t i = 0; i < accesses_.size(); ++i) {
    if (accesses_[i].kind != PortAccess::out8) continue;
    if (accesses_[i].port == kIer) last_ier = i;
    if (accesses_[i].port == kThr) last_thr = i + 1;
  }
  EXPECT_LE(last_thr, last_ier);
  EXPECT_EQ(line_.take_sent(), "A");
}

TEST_F(SerialTransfer, FullTransmitRingDropsAndCounts) {
  mask_irq4();  // nothing leaves the ring meanwhile
  const std::string queued = pattern(1024);
  for (char c : queued) com_put(1, static_cast<uint8_t>(c));
  ASSERT_EQ(com1_.tx.count, 1024);
  const std::string held(reinterpret_cast<char*>(com1_.tx.data), 1024);
  com_put(1, 0xEE);
  EXPECT_EQ(com1_.lost, 1);
  EXPECT_EQ(com1_.tx.count, 1024);
  EXPECT_EQ(com1_.tx.write_pos, 0);
  EXPECT_EQ(com1_.tx.read_pos, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com1_.tx.data), 1024), held);

  unmask_irq4();
  drain_tx();
  EXPECT_EQ(line_.take_sent(), queued);
}

TEST_F(SerialTransfer, TransmitPositionWrapsAtTheEnd) {
  const std::string first = pattern(1023);
  for (char c : first) com_put(1, static_cast<uint8_t>(c));
  drain_tx();
  ASSERT_EQ(line_.take_sent(), first);
  ASSERT_EQ(com1_.tx.read_pos, 1023);
  com_put(1, 'Z');
  EXPECT_EQ(com1_.tx.write_pos, 0);
  drain_tx();
  EXPECT_EQ(com1_.tx.read_pos, 0);
  EXPECT_EQ(line_.take_sent(), "Z");
}

TEST_F(SerialTransfer, ReceivePositionWrapsAtTheEnd) {
  const std::string first = pattern(2047);
  line_.deliver(first);
  rig_.run_for_ms(2300);
  ASSERT_EQ(take_all(1), first);
  ASSERT_EQ(com1_.rx.write_pos, 2047);
  line_.deliver({0x42});
  rig_.run_for_ms(5);
  EXPECT_EQ(com1_.rx.write_pos, 0);
  EXPECT_EQ(com_get(1), 0x42);
  EXPECT_EQ(com1_.rx.read_pos, 0);
}

TEST_F(SerialTransfer, FullReceiveRingReadsTheUartAndDrops) {
  const std::string page = pattern(2049);
  line_.deliver(page);
  rig_.run_for_ms(2300);
  EXPECT_EQ(com1_.rx.count, 2048);
  EXPECT_EQ(com1_.lost, 1);
  // The dropped byte was taken out of the UART, so it did not overrun.
  EXPECT_EQ(com1_.overruns, 0);
  EXPECT_EQ(take_all(1), page.substr(0, 2048));
}

TEST_F(SerialTransfer, GetOnAnEmptyRingChangesNothing) {
  const RingBuffer before = com1_.rx;
  EXPECT_EQ(com_rx_ready(1), 0);
  EXPECT_EQ(com_get(1), 0);
  EXPECT_EQ(com1_.rx.read_pos, before.read_pos);
  EXPECT_EQ(com1_.rx.count, 0);
}

TEST_F(SerialTransfer, ClosedPortGivesNothing) {
  line_.deliver("abc");
  rig_.run_for_ms(10);
  com_close(1);
  EXPECT_EQ(com_rx_ready(1), 0);
  EXPECT_EQ(com_get(1), 0);
  com_put(1, 'x');
  com_unget(1, 'x');
  rig_.run_for_ms(10);
  EXPECT_EQ(line_.take_sent(), "");
  ASSERT_EQ(com_open(1, 9600, 0, 8, 1, 1024, 2048), 1);  // for TearDown
}

TEST_F(SerialTransfer, UngetAtPositionZeroWrapsBack) {
  EXPECT_EQ(com1_.rx.read_pos, 0);
  com_unget(1, 0x61);
  EXPECT_EQ(com1_.rx.read_pos, 2047);
  EXPECT_EQ(com1_.rx.data[2047], 0x61);
  EXPECT_EQ(com1_.rx.count, 1);
  EXPECT_EQ(com_get(1), 0x61);
  EXPECT_EQ(com1_.rx.read_pos, 0);
  EXPECT_EQ(com_rx_ready(1), 0);
}

TEST_F(SerialTransfer, UngetComesBeforeWhatIsWaiting) {
  line_.deliver("bc");
  rig_.run_for_ms(5);
  ASSERT_EQ(com_get(1), 'b');
  com_unget(1, 'b');
  line_.deliver("d");
  rig_.run_for_ms(5);
  EXPECT_EQ(take_all(1), "bcd");
}

TEST_F(SerialTransfer, UngetOnAFullRingReplacesTheNewestByte) {
  const std::string page = pattern(2048);
  line_.deliver(page);
  rig_.run_for_ms(2300);
  ASSERT_EQ(com1_.rx.count, 2048);
  com_unget(1, 0x7A);
  EXPECT_EQ(com1_.rx.count, 2048);
  EXPECT_EQ(com1_.lost, 1);
  EXPECT_EQ(com_get(1), 0x7A);
  // The rest is the page without its last byte.
  EXPECT_EQ(take_all(1), page.substr(0, 2047));
}

TEST_F(SerialTransfer, SpuriousInterruptOnlyEnds) {
  trace();
  cpu_disable_interrupts();
  com_isr_irq4();
  cpu_enable_interrupts();
  EXPECT_EQ(accesses_, (std::vector<PortAccess>{{PortAccess::out8, 0x20, 0x20},
                                                {PortAccess::in8, kIir, 0x01}}));
}

TEST_F(SerialTransfer, Irq3EntryServesItsOwnPort) {
  ASSERT_EQ(com_open(2, 9600, 0, 8, 1, 1024, 2048), 1);
  rig_.line(2).deliver("two");
  line_.deliver("one");
  rig_.run_for_ms(10);
  EXPECT_EQ(take_all(2), "two");
  EXPECT_EQ(take_all(1), "one");
  com_put(2, 'x');
  rig_.run_for_ms(5);
  EXPECT_EQ(rig_.line(2).take_sent(), "x");
  EXPECT_EQ(line_.take_sent(), "");
  com_close(2);
}

// A modem-status interrupt taken while a byte is queued and the transmitter
// interrupt is still off: the routine sends the byte all the same.
TEST_F(SerialTransfer, ModemStatusInterruptAlsoSends) {
  cpu_disable_interrupts();
  line_.lines.dcd = true;
  rig_.machine().advance();  // the change is latched; the interrupt waits
  trace();
  com_put(1, 'M');  // its enable lets the interrupt in before it sets IER
  drain_tx();
  ASSERT_GE(accesses_.size(), 6u);
  EXPECT_EQ(accesses_[0], (PortAccess{PortAccess::out8, 0x20, 0x20}));
  EXPECT_EQ(accesses_[1], (PortAccess{PortAccess::in8, kIir, 0x00}));
  EXPECT_EQ(accesses_[2].port, kMsr);
  EXPECT_EQ(accesses_[3].port, kLsr);
  EXPECT_EQ(accesses_[4], (PortAccess{PortAccess::out8, kThr, 'M'}));
  int msr_reads = 0;
  for (const PortAccess& a : accesses_) msr_reads += a.port == kMsr;
  EXPECT_EQ(msr_reads, 1);
  EXPECT_EQ(line_.take_sent(), "M");
  EXPECT_EQ(com_carrier(1), 1);
}

// A carrier change and a received byte pending together: one interrupt edge
// for both. The routine must serve the second cause too, or the UART's line
// stays high, the 8259 sees no new edge and nothing is ever received again.
TEST_F(SerialTransfer, TwoCausesAtOnceLeaveThePortAlive) {
  cpu_disable_interrupts();
  line_.lines.dcd = true;
  line_.deliver("a");
  rig_.run_for_ms(2);  // both latched; the interrupt waits for the flag
  trace();
  cpu_enable_interrupts();
  rig_.machine().set_port_trace(nullptr);
  int iir_reads = 0;
  for (const PortAccess& a : accesses_) iir_reads += a.port == kIir;
  EXPECT_EQ(iir_reads, 3);  // data, then modem status, then nothing pending
  EXPECT_EQ(take_all(1), "a");

  line_.deliver("bc");
  rig_.run_for_ms(10);
  EXPECT_EQ(take_all(1), "bc");
  line_.lines.dcd = false;
  line_.deliver("d");
  rig_.run_for_ms(10);
  EXPECT_EQ(take_all(1), "d");
  EXPECT_EQ(com_carrier(1), 0);
}

TEST_F(SerialTransfer, LineStatusInterruptCountsEachErrorReported) {
  struct Case {
    uint8_t errors;
    uint16_t overruns, parity_errors, framing_errors, breaks;
  };
  const Case cases[] = {
      {0x1E, 1, 1, 1, 1}, {0x02, 1, 0, 0, 0}, {0x04, 0, 1, 0, 0},
      {0x08, 0, 0, 1, 0}, {0x10, 0, 0, 0, 1}, {0x0C, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "errors " << std::hex << int{c.errors});
    const uint8_t byte = c.errors & 0x10 ? 0x00 : 0x55;
    line_.deliver_with_errors(byte, c.errors);
    const PortRecord before = com1_;
    trace();
    rig_.run_for_ms(5);
    rig_.machine().set_port_trace(nullptr);
    EXPECT_EQ(com1_.overruns - before.overruns, c.overruns);
    EXPECT_EQ(com1_.parity_errors - before.parity_errors, c.parity_errors);
    EXPECT_EQ(com1_.framing_errors - before.framing_errors, c.framing_errors);
    EXPECT_EQ(com1_.breaks - before.breaks, c.breaks);
    // The byte is stored like any other, by the drain loop.
    EXPECT_EQ(take_all(1), std::string(1, static_cast<char>(byte)));
    // Entered on IIR 06h, LSR read there once with the errors and the byte.
    ASSERT_GE(accesses_.size(), 4u);
    EXPECT_EQ(accesses_[0], (PortAccess{PortAccess::out8, 0x20, 0x20}));
    EXPECT_EQ(accesses_[1], (PortAccess{PortAccess::in8, kIir, 0x06}));
    EXPECT_EQ(accesses_[2].port, kLsr);
    EXPECT_EQ(accesses_[2].value & 0x1F, c.errors | 0x01);
    EXPECT_EQ(accesses_[3].port, kLsr);  // the drain loop
  }
}

}  // namespace
