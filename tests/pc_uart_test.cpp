// The 8250 UART model, driven through its registers as a driver would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/platform.h"
#include "support/rig.h"

namespace {

constexpr uint16_t com1 = 0x3F8;
// RBR and THR share one address: reading gives the received byte, writing sends one. While DLAB is
// set, this address and the next hold the divisor latch instead of RBR, THR and IER.
constexpr uint16_t rbr = com1, thr = com1, ier = com1 + 1, iir = com1 + 2, lcr = com1 + 3,
                   mcr = com1 + 4, lsr = com1 + 5, msr = com1 + 6, scratch = com1 + 7;

// The order matters: DLAB has to be set before the divisor is written, and the last write normally
// clears it. Callers that pass 80h as line_control leave the latch open on purpose.
void program_line(uint16_t divisor, uint8_t line_control) {
  port_out8(lcr, 0x80);
  port_out16(com1, divisor);
  port_out8(lcr, line_control);
}

// What an interrupt routine sees, recorded by the one below.
struct Reception {
  uint8_t byte;
  uint64_t at_us;
};
// An interrupt handler takes no arguments, so it reaches the running test through these globals.
// The fixture sets them up for each test.
rig::Rig* active_rig = nullptr;
std::vector<Reception> received;
int interrupts = 0;

// Reads bytes until LSR shows no more data, stamping each with the virtual time at which it was
// read. The tests compare interrupts with the number of bytes to see whether each byte raised its
// own interrupt.
void reading_isr() {
  ++interrupts;
  port_out8(0x20, 0x20);
  port_in8(iir);
  while (port_in8(lsr) & 0x01) received.push_back({port_in8(rbr), active_rig->now_us()});
}

// Acknowledges the interrupt controller but reads no UART register, so the cause is still pending
// when the test looks at IIR afterwards.
void counting_isr() {
  ++interrupts;
  port_out8(0x20, 0x20);
}

// Gives each test a new rig with COM1's scripted line at hand, and resets the globals that the
// interrupt routines write to. The destructor clears active_rig, so no pointer to a destroyed rig
// is left behind.
class UartTest : public ::testing::Test {
 protected:
  UartTest() {
    active_rig = &rig_;
    received.clear();
    interrupts = 0;
  }
  ~UartTest() override { active_rig = nullptr; }

  // IRQ 4 routed to `isr`, the UART's output enabled onto it.
  void route_irq4(InterruptHandler isr, uint8_t interrupt_enables) {
    // The handler is installed before the mask is opened, and IER is written last, so an interrupt
    // cannot arrive before its routine is in place. MCR 0Bh sets DTR, RTS and OUT2; without OUT2
    // the UART's interrupt does not reach the IRQ line.
    dos_set_vector(0x0C, isr);
    port_out8(0x21, port_in8(0x21) & 0xEF);
    port_out8(mcr, 0x0B);
    port_out8(ier, interrupt_enables);
  }

  // Must stay declared before line_, which is initialised from it; members are built in order of
  // declaration.
  rig::Rig rig_;
  rig::ScriptedLine& line_ = rig_.line(1);
};

TEST_F(UartTest, DivisorLatchIsReachedOnlyWithDlabSet) {
  program_line(96, 0x80);
  EXPECT_EQ(port_in16(com1), 96);
  port_out8(lcr, 0x1A);
  port_out8(ier, 0x05);
  EXPECT_EQ(port_in8(ier), 0x05);
  // 9Ah is 1Ah with DLAB set, which opens the latch again. Had the 05h meant for IER gone to the
  // latch's high byte, the divisor would now read 0560h instead of 0060h.
  port_out8(lcr, 0x9A);
  EXPECT_EQ(port_in16(com1), 96) << "IER writes leave the latch alone";
  EXPECT_EQ(port_in8(lcr), 0x9A);
}

TEST_F(UartTest, RegistersReadBackWhatTheChipKeeps) {
  port_out8(ier, 0xFF);
  EXPECT_EQ(port_in8(ier), 0x0F) << "IER has four bits";
  port_out8(mcr, 0xFF);
  EXPECT_EQ(port_in8(mcr), 0x1F) << "MCR has five bits";
  port_out8(scratch, 0x5A);
  EXPECT_EQ(port_in8(scratch), 0x5A);
  // The interrupt enables are cleared first, because an enabled THRE interrupt with an empty THR
  // would be reported here in place of 01h, no interrupt pending.
  port_out8(ier, 0);
  port_out8(mcr, 0);
  EXPECT_EQ(port_in8(iir), 0x01);
  EXPECT_EQ(port_in8(lsr), 0x60) << "an idle transmitter: THRE and TEMT";
}

struct FormatCase {
  uint16_t divisor;
  uint8_t lcr;
  pc::LineFormat format;
};

TEST_F(UartTest, TheLineHearsSpeedAndFormatOnceDlabIsCleared) {
  // The speed is 115200 / divisor with the fraction dropped: 115 gives 1001. Divisor 0 is passed
  // on as speed 0, not divided by. In LCR, bits 0-1 give 5 to 8 data bits, bit 2 a second stop
  // bit, and bits 3-5 the parity; 3Bh is space and 2Bh is mark.
  const FormatCase cases[] = {
      {96, 0x1A, {1200, 7, pc::Parity::even, 1}},  {12, 0x03, {9600, 8, pc::Parity::none, 1}},
      {115, 0x0A, {1001, 7, pc::Parity::odd, 1}},  {1, 0x07, {115200, 8, pc::Parity::none, 2}},
      {3, 0x3B, {38400, 8, pc::Parity::space, 1}}, {3, 0x2B, {38400, 8, pc::Parity::mark, 1}},
      {0, 0x03, {0, 8, pc::Parity::none, 1}},
  };
  for (const FormatCase& c : cases) {
    program_line(c.divisor, 0x80);
    // program_line was called with 80h, so DLAB is still set here and the line holds the format of
    // the previous round.
    const pc::LineFormat before = line_.format;
    port_out8(lcr, 0x80 | c.lcr);
    EXPECT_EQ(line_.format, before) << "nothing is passed on while DLAB is set";
    port_out8(lcr, c.lcr);
    EXPECT_EQ(line_.format, c.format) << "divisor " << c.divisor << " lcr " << int{c.lcr};
  }
}

// A network serial port behind a COM port the program never opens must keep
// its own settings: the reset UART's 5 data bits are nobody's choice.
TEST_F(UartTest, AnUnprogrammedUartTellsTheLineNoFormat) {
  rig::ScriptedLine& com2 = rig_.line(2);
  // Before any programming the line still has its default format. It hears of 9600 8N1 only when
  // the last write below clears DLAB.
  EXPECT_EQ(com2.format, pc::LineFormat{});
  port_out8(0x2FB, 0x80);
  port_out16(0x2F8, 12);
  port_out8(0x2FB, 0x03);
  EXPECT_EQ(com2.format, (pc::LineFormat{9600, 8, pc::Parity::none, 1}));
}

TEST_F(UartTest, ModemControlDrivesDtrAndRtsExceptInLoopBack) {
  port_out8(mcr, 0x0B);
  EXPECT_TRUE(line_.dtr);
  EXPECT_TRUE(line_.rts);
  port_out8(mcr, 0x0A);
  EXPECT_FALSE(line_.dtr);
  EXPECT_TRUE(line_.rts);
  port_out8(mcr, 0x1B);
  EXPECT_FALSE(line_.dtr) << "loop-back holds the outputs inactive";
  EXPECT_FALSE(line_.rts);
  port_out8(mcr, 0x0B);
  // Four writes give three entries: entering loop-back finds DTR already off, and a level that
  // stays the same is not reported again.
  EXPECT_EQ(line_.dtr_changes, (std::vector<bool>{true, false, true}));
}

// Break is bit 6 of LCR. Writing 43h twice reports it once, and 03h then reports its end.
TEST_F(UartTest, BreakConditionIsPassedOnWhenItChanges) {
  port_out8(lcr, 0x43);
  port_out8(lcr, 0x43);
  port_out8(lcr, 0x03);
  EXPECT_EQ(line_.breaks, (std::vector<bool>{true, false}));
}

// The THRE interrupt is an event that is latched, not a level that follows the register. Reading
// IIR has a side effect: the read that reports 02h also clears it, so two reads in a row differ
// and none of the checks can be moved or repeated freely.
TEST_F(UartTest, TransmitterEmptyInterruptLatchesAndRetriggers) {
  program_line(12, 0x03);
  port_out8(ier, 0x02);
  EXPECT_EQ(port_in8(iir), 0x02) << "enabling it with THR empty raises it";
  EXPECT_EQ(port_in8(iir), 0x01) << "reading IIR that reports it clears it";
  port_out8(ier, 0x02);
  EXPECT_EQ(port_in8(iir), 0x01) << "no new 0 to 1 transition";
  port_out8(ier, 0x00);
  port_out8(ier, 0x02);
  EXPECT_EQ(port_in8(iir), 0x02) << "IER bit 1 going 0 to 1 raises it again";
  port_out8(thr, 'A');
  EXPECT_EQ(port_in8(iir), 0x01) << "writing THR clears it";
}

TEST_F(UartTest, TransmitterTakesAByteAndThenOnePerCharacterTime) {
  program_line(12, 0x03);  // 9600 bit/s, 10 bits a character: 1041.7 us
  port_out8(thr, 'A');
  EXPECT_EQ(port_in8(lsr) & 0x60, 0x00) << "THR holds the byte";
  // Running for 0 ms lets the device do what is already due without moving the clock: the byte
  // goes from THR to the shift register and out to the line.
  rig_.run_for_ms(0);
  EXPECT_EQ(line_.take_sent(), "A") << "sent as the character starts";
  EXPECT_EQ(port_in8(lsr) & 0x60, 0x20) << "THR empty, shift register busy";
  port_out8(thr, 'B');
  // The character time of 1041.7 us is rounded up to 1042. After 1041 us B must still wait, and
  // one more microsecond lets it go.
  rig_.set_now_us(rig_.now_us() + 1041);
  rig_.run_for_ms(0);
  EXPECT_EQ(line_.take_sent(), "") << "B waits for A's last bit";
  rig_.set_now_us(rig_.now_us() + 1);
  rig_.run_for_ms(0);
  EXPECT_EQ(line_.take_sent(), "B");
  rig_.run_for_ms(2);
  EXPECT_EQ(port_in8(lsr) & 0x60, 0x60);
}

// All four interrupt sources are made pending together, then removed one at a time in the way each
// requires: reading LSR, reading RBR, reading IIR for THRE, and reading MSR. After each, IIR has
// to show the next in priority.
TEST_F(UartTest, InterruptPriorityAndClearing) {
  program_line(12, 0x03);
  line_.deliver_with_errors('x', 0x08);  // framing error
  rig_.run_for_ms(1);
  // Enabled only after the byte has arrived, so line status, received data and THRE are all
  // waiting before IIR is first read.
  port_out8(ier, 0x0F);    // THRE rises with the enable
  line_.lines.cts = true;  // a modem-status change
  rig_.run_for_ms(1);
  EXPECT_EQ(port_in8(iir), 0x06) << "line status first";
  EXPECT_EQ(port_in8(lsr) & 0x1F, 0x09) << "DR and FE";
  EXPECT_EQ(port_in8(iir), 0x04) << "then received data";
  EXPECT_EQ(port_in8(rbr), 'x');
  EXPECT_EQ(port_in8(iir), 0x02) << "then THRE, cleared by this read";
  EXPECT_EQ(port_in8(iir), 0x00) << "then modem status";
  EXPECT_EQ(port_in8(msr), 0x11) << "CTS and its delta";
  EXPECT_EQ(port_in8(iir), 0x01);
}

TEST_F(UartTest, LineErrorsComeWithTheirByteAndClearOnRead) {
  program_line(12, 0x03);
  line_.deliver_with_errors(0x00, 0x18);  // break: framing error and BI with a 00h byte
  rig_.run_for_ms(2);
  // 79h is THRE and TEMT (60h), break (10h), framing error (08h) and data ready (01h). Reading LSR
  // clears the two error bits, but data ready stays until RBR is read.
  EXPECT_EQ(port_in8(lsr), 0x79);
  EXPECT_EQ(port_in8(lsr), 0x61) << "error bits cleared by reading LSR";
  EXPECT_EQ(port_in8(rbr), 0x00);
}

// In loop-back the transmitter does not wait for the receiver: B replaces the unread A and sets
// the overrun bit. Each 2 ms run is longer than the 1042 us a character takes, so both have
// arrived.
TEST_F(UartTest, LoopBackOverrunsWhenRbrIsNotRead) {
  program_line(12, 0x03);
  port_out8(mcr, 0x10);
  port_out8(thr, 'A');
  rig_.run_for_ms(2);
  port_out8(thr, 'B');
  rig_.run_for_ms(2);
  EXPECT_EQ(port_in8(lsr) & 0x03, 0x03) << "DR and OE";
  EXPECT_EQ(port_in8(rbr), 'B');
  EXPECT_EQ(line_.take_sent(), "") << "nothing reaches the line in loop-back";
}

// One change of the modem inputs and the MSR value it must leave: levels in the high four bits,
// changes since the last read in the low four.
struct ModemCase {
  const char* what;
  pc::ModemLines from;
  pc::ModemLines to;
  uint8_t msr;
};

TEST_F(UartTest, ModemStatusDeltasAreSetByChangesAndClearedByReading) {
  const ModemCase cases[] = {
      {"CTS rises", {}, {.cts = true}, 0x11},
      {"DSR rises", {}, {.dsr = true}, 0x22},
      {"DCD rises", {}, {.dcd = true}, 0x88},
      {"DCD falls", {.dcd = true}, {}, 0x08},
      {"RI rises: no delta", {}, {.ri = true}, 0x40},
      {"RI falls: trailing edge", {.ri = true}, {}, 0x04},
  };
  for (const ModemCase& c : cases) {
    line_.lines = c.from;
    rig_.run_for_ms(1);
    // Reading MSR here discards the deltas caused by setting up the starting state, so only the
    // change under test remains. When DCD falls, for example, the level is gone and its delta is
    // left: 08h.
    port_in8(msr);
    line_.lines = c.to;
    rig_.run_for_ms(1);
    EXPECT_EQ(port_in8(msr), c.msr) << c.what;
    EXPECT_EQ(port_in8(msr), c.msr & 0xF0) << c.what;
  }
}

TEST_F(UartTest, LoopBackFeedsTheModemInputsFromMcr) {
  port_out8(mcr, 0x10);
  // Clears any deltas from entering loop-back before the outputs are raised.
  port_in8(msr);
  // In loop-back DTR feeds DSR, RTS feeds CTS, OUT1 feeds RI and OUT2 feeds DCD. Raising them all
  // gives levels F0h and deltas 0Bh, as RI marks only its falling edge. Dropping them then gives
  // all four deltas, 0Fh.
  port_out8(mcr, 0x1F);
  EXPECT_EQ(port_in8(msr), 0xFB) << "CTS, DSR, RI, DCD and every delta but TERI";
  port_out8(mcr, 0x10);
  EXPECT_EQ(port_in8(msr), 0x0F);
}

TEST_F(UartTest, ModemStatusInterruptReachesTheIrqLine) {
  route_irq4(counting_isr, 0x08);
  line_.lines.dcd = true;
  rig_.run_for_ms(1);
  EXPECT_EQ(interrupts, 1);
  // 00h is the modem-status cause. It is still there because counting_isr does not read MSR, which
  // is what clears it.
  EXPECT_EQ(port_in8(iir), 0x00);
}

TEST_F(UartTest, Out2GatesTheInterruptOntoTheIrqLine) {
  program_line(12, 0x03);
  route_irq4(reading_isr, 0x01);
  // route_irq4 has just set OUT2, so it is taken away again here, before the byte is delivered.
  port_out8(mcr, 0x03);  // OUT2 off
  line_.deliver("a");
  rig_.run_for_ms(5);
  EXPECT_EQ(interrupts, 0);
  EXPECT_EQ(port_in8(iir), 0x04) << "the UART itself still has it pending";
  port_out8(mcr, 0x0B);
  // No time is run between the MCR write and this check: the interrupt has to be taken within the
  // write itself.
  EXPECT_EQ(interrupts, 1) << "taken right after the write that raised the line";
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].byte, 'a');
}

// Bytes from the line are held back while RBR is full, unlike those in loop-back, which overrun.
// In 100 ms only a gets in, leaving two pending.
TEST_F(UartTest, ReceiverWaitsWhileRbrIsFullAndLosesNothing) {
  program_line(12, 0x03);
  line_.deliver("abc");
  rig_.run_for_ms(100);
  EXPECT_EQ(line_.pending.size(), 2u) << "the line keeps what RBR cannot take";
  EXPECT_EQ(port_in8(lsr) & 0x02, 0) << "no overrun";
  std::string got;
  for (int i = 0; i < 3; ++i) {
    got.push_back(static_cast<char>(port_in8(rbr)));
    // Reading RBR made room, and 2 ms is more than one character time at 9600 bit/s, so the next
    // byte is in before the next read.
    rig_.run_for_ms(2);
  }
  EXPECT_EQ(got, "abc");
}

struct WordLengthCase {
  uint8_t lcr;
  uint8_t line_byte;  // as the line carries it, bits above the word included
  uint8_t received;   // what RBR gives
};

// RBR holds the word LCR sets and no more, from the line and in loop-back.
TEST_F(UartTest, ReceivedCharactersKeepOnlyTheWordLength) {
  const WordLengthCase cases[] = {
      {0x00, 0xFF, 0x1F}, {0x01, 0xFF, 0x3F}, {0x02, 0xFF, 0x7F},
      {0x03, 0xFF, 0xFF}, {0x1A, 0xC1, 0x41},  // 7E1, the parity bit kept in bit 7 of a capture
      {0x1A, 0x41, 0x41}, {0x0B, 0xE5, 0xE5}, {0x04, 0x35, 0x15},
  };
  // Each byte goes through twice, once from the line and once looped back from THR, and both must
  // be cut alike. With seven data bits C1h becomes 41h; with five, 35h becomes 15h.
  for (const WordLengthCase& c : cases) {
    program_line(12, c.lcr);
    line_.deliver({c.line_byte});
    rig_.run_for_ms(5);
    EXPECT_EQ(port_in8(rbr), c.received) << "lcr " << int{c.lcr} << " from the line";
    port_out8(mcr, 0x10);
    port_out8(thr, c.line_byte);
    rig_.run_for_ms(5);
    EXPECT_EQ(port_in8(rbr), c.received) << "lcr " << int{c.lcr} << " in loop-back";
    // Leaving loop-back connects the receiver to the line again, which the next case needs for its
    // first half.
    port_out8(mcr, 0x00);
  }
}

TEST_F(UartTest, NoLineMeansNothingReceivedAndNoModemLines) {
  line_.lines.dcd = true;
  rig_.run_for_ms(1);
  rig_.machine().attach_line(1, nullptr);
  line_.deliver("a");
  rig_.run_for_ms(10);
  EXPECT_EQ(port_in8(msr) & 0xF0, 0);
  EXPECT_EQ(port_in8(lsr) & 0x01, 0);
  // Puts the line back, so the fixture ends with the same connection it started with.
  rig_.machine().attach_line(1, &line_);
}

struct PacingCase {
  uint16_t divisor;
  uint8_t lcr;
  uint32_t bits_per_character;
  uint32_t baud;
};

class UartPacingTest : public UartTest, public ::testing::WithParamInterface<PacingCase> {};

// The interrupt routine stamps each byte, and neighbouring stamps must be one character time
// apart: 8333.3 us for ten bits at 1200 bit/s, 1250 us for twelve bits at 9600. The allowance of 1
// us covers rounding to whole microseconds. Twenty characters at the slowest rate take about 167
// ms, well inside the second that is run.
TEST_P(UartPacingTest, BytesArriveOneCharacterTimeApart) {
  const PacingCase& c = GetParam();
  program_line(c.divisor, c.lcr);
  route_irq4(reading_isr, 0x01);
  const std::string text = "0123456789ABCDEFGHIJ";
  line_.deliver(text);
  rig_.run_for_ms(1000);
  ASSERT_EQ(received.size(), text.size());
  // Character time in us from the line rate, as an exact fraction.
  const double character_us = 1e6 * c.bits_per_character / c.baud;
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].byte, static_cast<uint8_t>(text[i]));
    // The first byte has no predecessor to measure from.
    if (i == 0) continue;
    const double gap = static_cast<double>(received[i].at_us - received[i - 1].at_us);
    EXPECT_NEAR(gap, character_us, 1.0) << "byte " << i;
  }
  EXPECT_EQ(interrupts, static_cast<int>(text.size())) << "one interrupt per byte";
}

INSTANTIATE_TEST_SUITE_P(Rates, UartPacingTest,
                         ::testing::Values(PacingCase{96, 0x1A, 10, 1200},   // 7E1
                                           PacingCase{12, 0x03, 10, 9600},   // 8N1
                                           PacingCase{12, 0x1F, 12, 9600}),  // 8E2
                         [](const auto& info) {
                           // Two of the cases share divisor 12, so the LCR value is needed to keep
                           // the test names unique.
                           return "divisor" + std::to_string(info.param.divisor) + "_lcr" +
                                  std::to_string(info.param.lcr);
                         });

// A host that wakes once a frame brings in, at each wake-up, exactly the
// bytes the line rate would have brought by then: a burst still takes its
// line time, and a fast line is not slowed down by the batching.
struct BatchCase {
  uint16_t divisor;
  uint8_t lcr;
  uint32_t bits_per_character;
  size_t bytes;
};

class UartBatchTest : public UartTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(UartBatchTest, OneWakeUpAFrameKeepsTheLineRate) {
  const BatchCase& c = GetParam();
  program_line(c.divisor, c.lcr);
  route_irq4(reading_isr, 0x01);
  rig_.run_for_ms(5);
  // A quiet line: the host slept, nothing looked at the line meanwhile.
  rig_.set_now_us(rig_.now_us() + 1'000'000);
  std::string text;
  // Only capital letters are sent, because the 1200 bit/s case has seven data bits and would cut
  // anything above 7Fh.
  for (size_t i = 0; i < c.bytes; ++i) text.push_back(static_cast<char>('A' + i % 26));
  line_.deliver(text);
  const uint64_t start = rig_.now_us();
  // A character time as the UART rounds it, and the exact one.
  const double exact_us = 1e6 * c.bits_per_character * c.divisor / 115200;
  // The first byte is due at once after a quiet line, then one per character time, up to the whole
  // text. At 1200 bit/s, 20,000 us gives 1 + 2 = 3 bytes.
  const auto due_by = [&](uint64_t elapsed, double character_us) {
    return std::min(c.bytes, 1 + static_cast<size_t>(static_cast<double>(elapsed) / character_us));
  };
  constexpr uint64_t frame_us = 20'000;
  EXPECT_EQ(rig_.machine().next_event_us(), UINT64_MAX) << "held bytes are not a device event";
  // The limit of five virtual seconds ends the loop when bytes fail to arrive, so the size check
  // below reports it.
  for (uint64_t elapsed = 0; received.size() < c.bytes && elapsed < 5'000'000;
       elapsed += frame_us) {
    rig_.set_now_us(start + elapsed);
    rig_.machine().advance();
    // A character may take up to 1 us longer than the exact time because it is rounded up, so the
    // slower pace gives the least number of bytes and the exact pace the most.
    EXPECT_GE(received.size(), due_by(elapsed, exact_us + 1)) << "at " << elapsed << " us";
    EXPECT_LE(received.size(), due_by(elapsed, exact_us)) << "at " << elapsed << " us";
    if (received.size() < c.bytes) {
      // While bytes remain, the next one must lie ahead of the clock, or one that was due has been
      // left behind, and no further ahead than one rounded character time.
      EXPECT_GT(rig_.machine().next_receive_us(), start + elapsed);
      EXPECT_LE(rig_.machine().next_receive_us(),
                start + elapsed + static_cast<uint64_t>(exact_us) + 1);
    }
  }
  ASSERT_EQ(received.size(), c.bytes);
  for (size_t i = 0; i < c.bytes; ++i) ASSERT_EQ(received[i].byte, static_cast<uint8_t>(text[i]));
  EXPECT_EQ(port_in8(lsr) & 0x02, 0) << "no overrun";
}

INSTANTIATE_TEST_SUITE_P(Rates, UartBatchTest,
                         ::testing::Values(BatchCase{96, 0x1A, 10, 40},    // 1200 7E1
                                           BatchCase{2, 0x03, 10, 600},    // 57600 8N1
                                           BatchCase{1, 0x03, 10, 1500}),  // 115200 8N1
                         [](const auto& info) {
                           return "divisor" + std::to_string(info.param.divisor);
                         });

// With interrupts off, x fills RBR and the other two wait on the line though their time has
// passed. Once interrupts are on, each read of RBR makes room for the next byte, and all three
// arrive without the clock moving. The count of three shows that each raised its own interrupt,
// none being picked up by the loop of an earlier one.
TEST_F(UartTest, OverdueBytesComeOneInterruptEach) {
  program_line(12, 0x03);
  route_irq4(reading_isr, 0x01);
  cpu_disable_interrupts();
  line_.deliver("xyz");
  rig_.run_for_ms(50);
  EXPECT_EQ(line_.pending.size(), 2u);
  cpu_enable_interrupts();
  rig_.run_for_ms(0);
  EXPECT_EQ(interrupts, 3);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(port_in8(lsr) & 0x02, 0);
}

}  // namespace
