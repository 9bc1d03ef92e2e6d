// The serial driver's line set-up on the emulated PC: the register accesses of
// opening and closing a port, the divisor and format arithmetic, the ring
// sizes, DTR and carrier.
#include "program/serial/serial.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "program/platform.h"
#include "support/rig.h"

namespace {

using pc::PortAccess;

// One expected port access; a read whose value does not matter has none.
struct Expected {
  PortAccess::Kind kind;
  uint16_t port;
  std::optional<uint16_t> value;
};

// Only byte reads may leave the value open, which suits registers read just for their side effect.
// Writes and word reads have to state theirs.
Expected in8(uint16_t port, std::optional<uint16_t> value = std::nullopt) {
  return {PortAccess::in8, port, value};
}
Expected in16(uint16_t port, uint16_t value) { return {PortAccess::in16, port, value}; }
Expected out8(uint16_t port, uint16_t value) { return {PortAccess::out8, port, value}; }
Expected out16(uint16_t port, uint16_t value) { return {PortAccess::out16, port, value}; }

std::string show(PortAccess::Kind kind, uint16_t port, std::optional<uint16_t> value) {
  // Indexed by the access kind, so the order must follow the enumerators of PortAccess::Kind.
  static const char* const kKinds[] = {"in8", "out8", "in16", "out16"};
  char text[32];
  if (value) {
    std::snprintf(text, sizeof text, "%s %03X %02X", kKinds[kind], port, *value);
  } else {
    std::snprintf(text, sizeof text, "%s %03X", kKinds[kind], port);
  }
  return text;
}

// Both lists as text, the actual values left out where none is expected, so
// a mismatch reads as a diff of accesses.
void expect_accesses(const std::vector<PortAccess>& actual, const std::vector<Expected>& expected) {
  std::vector<std::string> want;
  std::vector<std::string> got;
  for (const Expected& e : expected) want.push_back(show(e.kind, e.port, e.value));
  for (size_t i = 0; i < actual.size(); ++i) {
    // There may be more actual accesses than expected ones; the extra ones are printed with their
    // values and make the lists differ.
    const bool wildcard = i < expected.size() && !expected[i].value;
    got.push_back(show(actual[i].kind, actual[i].port,
                       wildcard ? std::nullopt : std::optional<uint16_t>(actual[i].value)));
  }
  EXPECT_EQ(got, want);
}

// What differs from port to port: the register base, the interrupt vector with its routine, and
// the bytes that acknowledge and mask the interrupt at the controller.
struct PortCase {
  uint8_t port;
  uint16_t base;
  uint8_t vector;
  uint8_t eoi;
  uint8_t irq_mask;
  InterruptHandler entry;
};

// Ports 1 and 3 share IRQ 4 and ports 2 and 4 share IRQ 3. The vector is 8 plus the IRQ and the
// mask is 1 shifted by it, so IRQ 4 gives 0x0C and 0x10.
const PortCase kPorts[] = {
    {1, 0x3F8, 0x0C, 0x20, 0x10, com_isr_irq4},
    {2, 0x2F8, 0x0B, 0x63, 0x08, com_isr_irq3},
    {3, 0x3E8, 0x0C, 0x20, 0x10, com_isr_irq4},
    {4, 0x2E8, 0x0B, 0x63, 0x08, com_isr_irq3},
};

// The state a previous user of the port left behind.
struct FoundState {
  uint16_t divisor;
  uint8_t lcr;
  uint8_t ier;
  uint8_t mcr;
  uint8_t pic_mask;
};

// Divisor 3 is 115200 / 3 = 38400 baud. The mask 0xB8 has bits 3 and 4 set, so both serial
// interrupts start out blocked and letting one through is visible on every port.
constexpr FoundState kFound = {3, 0x03, 0x00, 0x03, 0xB8};

void leave_found_state(uint16_t base, const FoundState& found) {
  // Bit 7 of the line control register turns the first two registers into the divisor. The format
  // written after the divisor clears that bit again, without which the write to base + 1 would not
  // reach the interrupt enables.
  port_out8(base + 3, 0x80);
  port_out16(base, found.divisor);
  port_out8(base + 3, found.lcr);
  port_out8(base + 1, found.ier);
  port_out8(base + 4, found.mcr);
  port_out8(0x21, found.pic_mask);
}

// Switches the divisor in for one read and then puts the line control register back. These are
// port accesses themselves, so the tests call it only after the trace has been removed.
uint16_t read_divisor(uint16_t base) {
  const uint8_t lcr = port_in8(base + 3);
  port_out8(base + 3, lcr | 0x80);
  const uint16_t divisor = port_in16(base);
  port_out8(base + 3, lcr);
  return divisor;
}

// Every access, with what the vector and the record showed at that moment.
struct Recorder {
  // The three lists grow together, one entry per access, so an index means the same moment in
  // each.
  std::vector<PortAccess> accesses;
  std::vector<bool> vector_installed;
  std::vector<uint8_t> is_open;

  void start(rig::Rig& rig, const PortCase& c) {
    // The callback keeps a pointer to this recorder but its own copy of the case, so the trace has
    // to be removed before the recorder goes away.
    rig.machine().set_port_trace([this, c](const PortAccess& access) {
      accesses.push_back(access);
      vector_installed.push_back(dos_get_vector(c.vector) == c.entry);
      is_open.push_back(port_table[c.port - 1].is_open);
    });
  }
};

TEST(SerialOpen, AccessesEveryRegisterInOrderOnEachPort) {
  for (const PortCase& c : kPorts) {
    SCOPED_TRACE(c.port);
    rig::Rig rig;
    // Done before the recorder starts, so these writes do not appear among the driver's accesses.
    leave_found_state(c.base, kFound);
    Recorder recorder;
    recorder.start(rig, c);
    ASSERT_EQ(com_open(c.port, 1200, 2, 7, 1, 128, 2048), 1);
    rig.machine().set_port_trace(nullptr);

    // Only the port's own bit is cleared: 0xB8 becomes 0xA8 for IRQ 4 and 0xB0 for IRQ 3.
    const uint8_t unmasked = kFound.pic_mask & static_cast<uint8_t>(~c.irq_mask);
    // The found state is read first, then the line gets divisor 115200 / 1200 = 96 and its format.
    // The four reads that follow drain the data, interrupt identification, line status and modem
    // status registers, so that no old event is pending. Only then are the enables written, the
    // modem lines raised with OUT2, which connects the interrupt on a PC, and the controller's
    // mask opened last.
    expect_accesses(recorder.accesses, {
                                           in8(0x21, kFound.pic_mask),
                                           in8(c.base + 3, kFound.lcr),
                                           in8(c.base + 4, kFound.mcr),
                                           in8(c.base + 1, kFound.ier),
                                           out8(c.base + 3, 0x80),
                                           in16(c.base, kFound.divisor),
                                           out8(c.base + 3, 0x80),
                                           out16(c.base, 96),
                                           out8(c.base + 3, 0x1A),
                                           out8(0x20, c.eoi),
                                           in8(c.base),
                                           in8(c.base + 2),
                                           in8(c.base + 5),
                                           in8(c.base + 6),
                                           out8(c.base + 1, 0x0D),
                                           out8(c.base + 4, 0x0B),
                                           in8(0x21, kFound.pic_mask),
                                           out8(0x21, unmasked),
                                       });
    // The routine is in its vector before the line is reprogrammed, and the
    // port is open before any of its interrupts is let through.
    ASSERT_EQ(recorder.accesses.size(), 18u);
    // The routine is in place from the seventh access on, just after the old divisor has been
    // read.
    EXPECT_EQ(recorder.vector_installed,
              std::vector<bool>({false, false, false, false, false, false, true, true, true, true,
                                 true, true, true, true, true, true, true, true}));
    // The record is marked open from the fifteenth access on, which is the write to the interrupt
    // enables.
    EXPECT_EQ(recorder.is_open,
              std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}));
    // Each interrupt line has one pointer that names the port it serves, here the record of the
    // port just opened.
    EXPECT_EQ(c.irq_mask == 0x08 ? irq3_port : irq4_port, &port_table[c.port - 1]);
    EXPECT_EQ(rig.line(c.port).format, (pc::LineFormat{1200, 7, pc::Parity::even, 1}));
    EXPECT_TRUE(rig.line(c.port).dtr);
    EXPECT_TRUE(rig.line(c.port).rts);
    com_close(c.port);
  }
}

TEST(SerialClose, WithoutCarrierGivesTheUartBackAsFound) {
  for (const PortCase& c : kPorts) {
    SCOPED_TRACE(c.port);
    rig::Rig rig;
    // Taken before the open, since the comparison after closing needs the vector that was there at
    // first.
    const InterruptHandler before = dos_get_vector(c.vector);
    leave_found_state(c.base, kFound);
    // Opened with another speed than the one found, so that leaving the divisor alone would not
    // pass for restoring it.
    ASSERT_EQ(com_open(c.port, 9600, 0, 8, 1, 1024, 2048), 1);
    Recorder recorder;
    recorder.start(rig, c);
    com_close(c.port);
    rig.machine().set_port_trace(nullptr);

    // The modem status read comes first because carrier decides how much is undone. Without it the
    // speed and format go back, then the controller's mask, the enables and the modem lines, and a
    // last read empties the receive register.
    expect_accesses(recorder.accesses, {
                                           in8(c.base + 6),
                                           out8(c.base + 3, 0x80),
                                           out16(c.base, kFound.divisor),
                                           out8(c.base + 3, kFound.lcr),
                                           out8(0x21, kFound.pic_mask),
                                           out8(c.base + 1, kFound.ier),
                                           out8(c.base + 4, kFound.mcr),
                                           in8(c.base),
                                       });
    ASSERT_EQ(recorder.accesses.size(), 8u);
    // The old vector is back before the UART's enables are restored.
    EXPECT_EQ(recorder.vector_installed,
              std::vector<bool>({true, true, true, true, true, false, false, false}));
    // The record closes between the mask and the enables, together with the change of vector. The
    // interrupt is already blocked at the controller by then, so none can arrive while its routine
    // is being taken away.
    EXPECT_EQ(recorder.is_open, std::vector<uint8_t>({1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(dos_get_vector(c.vector), before);
    EXPECT_EQ(port_table[c.port - 1].tx.data, nullptr);
    EXPECT_EQ(port_table[c.port - 1].rx.data, nullptr);
    // The divisor 3 that was found gives 38400 baud again, in place of the 9600 the port was
    // opened with.
    EXPECT_EQ(rig.line(c.port).format, (pc::LineFormat{38400, 8, pc::Parity::none, 1}));
  }
}

TEST(SerialClose, WithCarrierLeavesTheLineUp) {
  rig::Rig rig;
  const InterruptHandler before = dos_get_vector(0x0C);
  leave_found_state(0x3F8, kFound);
  ASSERT_EQ(com_open(1, 2400, 2, 7, 1, 128, 2048), 1);
  rig.line(1).lines.dcd = true;
  rig.run_for_ms(5);  // the modem-status interrupt is served
  Recorder recorder;
  recorder.start(rig, kPorts[0]);
  com_close(1);
  rig.machine().set_port_trace(nullptr);

  // With carrier up, closing only reads the modem status and blocks the interrupt again. The rings
  // and the vector are given back all the same, so received bytes are no longer collected.
  expect_accesses(recorder.accesses, {in8(0x3FE), out8(0x21, kFound.pic_mask)});
  EXPECT_EQ(dos_get_vector(0x0C), before);
  EXPECT_EQ(port_table[0].is_open, 0);
  EXPECT_EQ(port_table[0].tx.data, nullptr);
  EXPECT_EQ(port_table[0].rx.data, nullptr);
  // The UART still runs the connection: speed, format, enables and DTR.
  EXPECT_EQ(port_in8(0x3F9), 0x0D);
  EXPECT_EQ(port_in8(0x3FC), 0x0B);
  EXPECT_EQ(port_in8(0x3FB), 0x1A);
  // 115200 / 2400 = 48, the divisor of the open and not the 3 that was found.
  EXPECT_EQ(read_divisor(0x3F8), 48);
  EXPECT_TRUE(rig.line(1).dtr);
  EXPECT_EQ(rig.line(1).format, (pc::LineFormat{2400, 7, pc::Parity::even, 1}));
}

// The divisor com_open writes for a speed.
std::optional<uint16_t> divisor_written(uint16_t speed) {
  rig::Rig rig;
  std::vector<PortAccess> accesses;
  rig.machine().set_port_trace([&](const PortAccess& a) { accesses.push_back(a); });
  com_open(1, speed, 0, 8, 1, 1024, 1024);
  // Removed before the close, which writes the old divisor to the same port.
  rig.machine().set_port_trace(nullptr);
  com_close(1);
  for (const PortAccess& a : accesses) {
    if (a.kind == PortAccess::out16 && a.port == 0x3F8) return a.value;
  }
  // An empty result equals no expected divisor, so an open that wrote none fails the comparison.
  return std::nullopt;
}

TEST(SerialOpen, DivisorIsTheSixteenBitQuotient) {
  struct Case {
    uint16_t speed;
    uint16_t divisor;
  };
  // The quotient 115200 / speed is truncated and then cut to 16 bits: 1000 gives 115, and 1 gives
  // 115200 - 65536 = 49664. A speed of 0 is taken as 1200 and avoids the division by zero.
  const Case cases[] = {
      {0, 96},    {1200, 96}, {9600, 12}, {1000, 115}, {38400, 3},
      {57600, 2}, {57601, 1}, {65535, 1}, {300, 384},  {1, 49664},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(divisor_written(c.speed), c.divisor) << "speed " << c.speed;
  }
}

TEST(SerialOpen, LineControlComposesFormat) {
  struct Case {
    uint8_t parity;
    uint8_t data_bits;
    uint8_t stop_bits;
    uint8_t lcr;
    pc::LineFormat format;
  };
  // The byte holds the data bits less five, plus 4 for two stop bits, plus 0x08 for odd or 0x18
  // for even parity. Six bits, even, two stops is 1 + 4 + 0x18 = 0x1D. Zeros for data and stop
  // bits mean 8 and 1, and parity 3 acts as odd.
  const Case cases[] = {
      {2, 7, 1, 0x1A, {1200, 7, pc::Parity::even, 1}},
      {0, 8, 1, 0x03, {1200, 8, pc::Parity::none, 1}},
      {1, 7, 1, 0x0A, {1200, 7, pc::Parity::odd, 1}},
      {0, 0, 0, 0x03, {1200, 8, pc::Parity::none, 1}},  // the defaults
      {3, 5, 2, 0x0C, {1200, 5, pc::Parity::odd, 2}},
      {2, 6, 2, 0x1D, {1200, 6, pc::Parity::even, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parity " << int{c.parity} << " data " << int{c.data_bits}
                                    << " stop " << int{c.stop_bits});
    rig::Rig rig;
    ASSERT_EQ(com_open(1, 1200, c.parity, c.data_bits, c.stop_bits, 128, 2048), 1);
    EXPECT_EQ(port_in8(0x3FB), c.lcr);
    EXPECT_EQ(rig.line(1).format, c.format);
    com_close(1);
  }
}

TEST(SerialOpen, RingSizesStayWithinTheirBounds) {
  struct Case {
    uint16_t requested;
    uint16_t size;
  };
  // Requests are held between 1024 and 32767, the largest signed 16-bit number. The values next to
  // each bound show that it is inclusive.
  const Case cases[] = {{0, 1024},    {128, 1024},    {1023, 1024},   {1024, 1024},  {1025, 1025},
                        {2048, 2048}, {32767, 32767}, {32768, 32767}, {65535, 32767}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    rig::Rig rig;
    ASSERT_EQ(com_open(1, 9600, 0, 8, 1, c.requested, c.requested), 1);
    // Both rings get the same request, so the two size arguments are shown to follow the same
    // rule, and both start empty at position 0.
    for (const RingBuffer* ring : {&port_table[0].tx, &port_table[0].rx}) {
      EXPECT_EQ(ring->size, c.size);
      EXPECT_NE(ring->data, nullptr);
      EXPECT_EQ(ring->read_pos, 0);
      EXPECT_EQ(ring->write_pos, 0);
      EXPECT_EQ(ring->count, 0);
    }
    com_close(1);
  }
}

TEST(SerialOpen, SpeedFoundIsGivenBackAtClose) {
  struct Case {
    uint16_t found_divisor;
    std::optional<uint16_t> saved_speed;  // none: too fast for 16 bits
    uint16_t divisor_back;
    uint32_t baud_back;
  };
  // A found divisor of 0 stands for no usable speed: 1200 is saved and 96 written back. Divisor 1
  // means 115200, which does not fit saved_speed. Cut to 16 bits it would be 49664 and lead back
  // to divisor 2, yet closing must return 1.
  const Case cases[] = {
      {0, 1200, 96, 1200},  {3, 38400, 3, 38400},         {2, 57600, 2, 57600},
      {96, 1200, 96, 1200}, {1, std::nullopt, 1, 115200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found_divisor);
    rig::Rig rig;
    leave_found_state(0x3F8, {c.found_divisor, 0x03, 0x00, 0x00, 0xB8});
    ASSERT_EQ(com_open(1, 9600, 2, 7, 1, 128, 2048), 1);
    if (c.saved_speed) {
      EXPECT_EQ(port_table[0].saved_speed, *c.saved_speed);
    }
    com_close(1);
    EXPECT_EQ(read_divisor(0x3F8), c.divisor_back);
    EXPECT_EQ(rig.line(1).format.baud, c.baud_back);
  }
}

TEST(SerialOpen, SecondOpenReturnsZeroAndTouchesNothing) {
  rig::Rig rig;
  ASSERT_EQ(com_open(1, 1200, 2, 7, 1, 128, 2048), 1);
  // A copy of the whole record, since the refused open works on the same table entry.
  const PortRecord before = port_table[0];
  std::vector<PortAccess> accesses;
  rig.machine().set_port_trace([&](const PortAccess& a) { accesses.push_back(a); });
  // Every setting differs from the first open, so a single one taken over would be noticed.
  EXPECT_EQ(com_open(1, 9600, 0, 8, 1, 4096, 4096), 0);
  rig.machine().set_port_trace(nullptr);
  EXPECT_TRUE(accesses.empty());
  // Equal pointers show that the rings in use were not exchanged, which would lose bytes already
  // waiting in them.
  EXPECT_EQ(port_table[0].tx.data, before.tx.data);
  EXPECT_EQ(port_table[0].tx.size, before.tx.size);
  EXPECT_EQ(port_table[0].rx.data, before.rx.data);
  EXPECT_EQ(port_table[0].rx.size, before.rx.size);
  EXPECT_EQ(port_table[0].saved_speed, before.saved_speed);
  EXPECT_EQ(port_table[0].saved_vector, before.saved_vector);
  EXPECT_EQ(rig.line(1).format, (pc::LineFormat{1200, 7, pc::Parity::even, 1}));
  com_close(1);
}

// A failure must not look like success: a port number outside 1 to 4 opens
// nothing and says so.
TEST(SerialOpen, PortOutsideOneToFourIsIgnored) {
  rig::Rig rig;
  std::vector<PortAccess> accesses;
  rig.machine().set_port_trace([&](const PortAccess& a) { accesses.push_back(a); });
  // The values just outside the range and the largest a byte can hold. The table is indexed by
  // port - 1, so each function has to refuse these before it looks up a record.
  for (uint8_t port : {0, 5, 255}) {
    EXPECT_EQ(com_open(port, 1200, 2, 7, 1, 128, 2048), 0);
    com_close(port);
    com_set_dtr(port, 0);
    EXPECT_EQ(com_carrier(port), 0);
    com_put(port, 'x');
    EXPECT_EQ(com_rx_ready(port), 0);
    EXPECT_EQ(com_get(port), 0);
    com_unget(port, 'x');
  }
  rig.machine().set_port_trace(nullptr);
  EXPECT_TRUE(accesses.empty());
}

// With the allocator exhausted the port stays closed: nothing is bound, no
// register is touched, and the result says the port was not opened.
TEST(SerialOpen, RingThatCannotBeAllocatedLeavesThePortClosed) {
  for (int32_t blocks : {0, 1}) {  // neither ring, or the transmit ring only
    SCOPED_TRACE(blocks);
    rig::Rig rig;
    const InterruptHandler before = dos_get_vector(0x0C);
    // Set once the rig exists, so that only allocations from here on count against the limit.
    rig.machine().limit_memory_blocks(blocks);
    std::vector<PortAccess> accesses;
    rig.machine().set_port_trace([&](const PortAccess& a) { accesses.push_back(a); });
    EXPECT_EQ(com_open(1, 1200, 2, 7, 1, 128, 2048), 0);
    rig.machine().set_port_trace(nullptr);
    EXPECT_TRUE(accesses.empty());
    EXPECT_EQ(port_table[0].is_open, 0);
    EXPECT_EQ(irq4_port, nullptr);
    EXPECT_EQ(dos_get_vector(0x0C), before);
    EXPECT_EQ(com_rx_ready(1), 0);
    com_put(1, 'x');
    // A byte put to the closed port is dropped instead of being counted in a ring that has no
    // memory.
    EXPECT_EQ(port_table[0].tx.count, 0);

    // What the failed open took was given back.
    std::vector<void*> taken;
    for (int32_t i = 0; i < blocks; ++i) taken.push_back(mem_alloc(16));
    for (void* block : taken) EXPECT_NE(block, nullptr);
    // All the allowed blocks were obtained and one more is refused. Had the failed open kept its
    // transmit ring, the single block would already have been missing above.
    EXPECT_EQ(mem_alloc(16), nullptr);
    for (void* block : taken) mem_free(block);

    // -1 lifts the limit. The open that follows shows that the failure left nothing behind that
    // blocks a later attempt.
    rig.machine().limit_memory_blocks(-1);
    EXPECT_EQ(com_open(1, 1200, 2, 7, 1, 128, 2048), 1);
    com_close(1);
  }
}

TEST(SerialDtr, DropAndRaiseTouchOnlyDtr) {
  rig::Rig rig;
  ASSERT_EQ(com_open(1, 1200, 2, 7, 1, 128, 2048), 1);
  std::vector<PortAccess> accesses;
  rig.machine().set_port_trace([&](const PortAccess& a) { accesses.push_back(a); });
  com_set_dtr(1, 0);
  com_set_dtr(1, 1);
  rig.machine().set_port_trace(nullptr);
  // DTR is bit 0 of the modem control register. Each call reads the register and writes it back
  // with that bit changed, so RTS and OUT2 stay up and interrupts keep coming.
  expect_accesses(accesses,
                  {in8(0x3FC, 0x0B), out8(0x3FC, 0x0A), in8(0x3FC, 0x0A), out8(0x3FC, 0x0B)});
  EXPECT_TRUE(rig.line(1).dtr);
  // Opening the port may have added changes of its own, so only the last two are compared, and
  // there must be two before stepping back from the end.
  ASSERT_GE(rig.line(1).dtr_changes.size(), 2u);
  const auto& changes = rig.line(1).dtr_changes;
  EXPECT_EQ(std::vector<bool>(changes.end() - 2, changes.end()), std::vector<bool>({false, true}));
  com_close(1);
}

TEST(SerialDtr, DroppingClearsTheTopBitsAndKeepsTheRest) {
  rig::Rig rig;
  port_out8(0x2FC, 0x1F);  // DTR, RTS, OUT1, OUT2 and loop-back
  com_set_dtr(2, 0);       // works on a closed port too
  // Only bit 0 is gone from 0x1F; the loop-back bit 0x10 and the others are still set.
  EXPECT_EQ(port_in8(0x2FC), 0x1E);
  com_set_dtr(2, 1);
  EXPECT_EQ(port_in8(0x2FC), 0x1F);
}

TEST(SerialCarrier, FollowsDcdOnlyWhileOpen) {
  rig::Rig rig;
  rig.line(1).lines.dcd = true;
  std::vector<PortAccess> accesses;
  rig.machine().set_port_trace([&](const PortAccess& a) { accesses.push_back(a); });
  // DCD is already up, but a closed port reports no carrier and its status register is not even
  // read.
  EXPECT_EQ(com_carrier(1), 0);
  rig.machine().set_port_trace(nullptr);
  EXPECT_TRUE(accesses.empty());

  ASSERT_EQ(com_open(1, 1200, 2, 7, 1, 128, 2048), 1);
  EXPECT_EQ(com_carrier(1), 1);
  rig.line(1).lines.dcd = false;
  // Gives the emulated PC time to act on the dropped line before the carrier is asked for again.
  rig.run_for_ms(1);
  EXPECT_EQ(com_carrier(1), 0);
  com_close(1);
}

}  // namespace
