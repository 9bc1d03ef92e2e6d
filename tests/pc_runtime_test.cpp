// The run-time library services: decimal conversion and formatting (the same
// code KAP.EXE runs), memory, and the platform's waits and speaker on the
// virtual clock.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program/platform.h"
#include "runtime/text.h"
#include "support/rig.h"

namespace {

struct AtoiCase {
  const char* text;
  int16_t value;
};

// Leading white space is skipped, one sign is accepted, and digits are read up to the first other
// character. Text without digits in that place gives 0. The result wraps to 16 bits: 40000 - 65536
// = -25536, and 99999 - 131072 = -31073. A0h does not count as white space.
TEST(RtlAtoi, ConvertsAsTheRunTimeLibraryDoes) {
  const AtoiCase cases[] = {
      {"1", 1},
      {"7x", 7},
      {"1.5", 1},
      {"", 0},
      {"x", 0},
      {"-1", -1},
      {"+12", 12},
      {" \t\n\v\f\r42", 42},
      {"- 5", 0},
      {"--1", 0},
      {"+-1", 0},
      {"40000", -25536},
      {"65535", -1},
      {"65536", 0},
      {"32767", 32767},
      {"32768", -32768},
      {"-32768", -32768},
      {"-40000", 25536},
      {"4294967297", 1},
      {"99999", -31073},
      {"0009600", 9600},
      {"\x01"
       "5",
       0},
      {"12 34", 12},
      {"\xA0"
       "3",
       0},
  };
  for (const AtoiCase& c : cases) EXPECT_EQ(rtl_atoi(c.text), c.value) << '"' << c.text << '"';
}

TEST(RtlFormat, FormatsWithinTheGivenSize) {
  char out[80];
  rtl_format(out, sizeof out, "Com %d %u Bauds %s", static_cast<int16_t>(2),
             static_cast<uint16_t>(40000), "E 7 1");
  EXPECT_STREQ(out, "Com 2 40000 Bauds E 7 1");
  char small[6];
  // Filling the buffer with 'z' makes a missing terminator visible. Size 6 leaves room for five
  // letters and the NUL.
  std::memset(small, 'z', sizeof small);
  rtl_format(small, sizeof small, "%s", "abcdefgh");
  EXPECT_STREQ(small, "abcde") << "cut and terminated";
}

std::string format_text(uint16_t size, const char* format, ...) {
  // The buffer has one spare byte and is filled with '#', so there is something to return even for
  // size 0: the first byte, which must still be '#'. For other sizes the result is read up to the
  // NUL, so this relies on the formatter terminating its output.
  std::vector<char> out(size + 1, '#');
  va_list args;
  va_start(args, format);
  rtl::format(out.data(), size, format, args);
  va_end(args);
  return size == 0 ? std::string(out.data(), 1) : std::string(out.data());
}

TEST(RtlFormat, GivesWhatTheCLibraryGives) {
  struct Case {
    const char* format;
    int16_t d;
    uint16_t u;
    const char* s;
    uint16_t size;
  };
  const Case cases[] = {
      {"Com %d %u Bauds %s \xFE Aide:ALT-Z", 1, 9600, "E 7 1", 80},
      {"Com %d %u Bauds %s \xFE Aide:ALT-Z", 4, 65535, "N 8 1", 80},
      {"%d|%u|%s", -32768, 0, "", 80},
      {"%d|%u|%s", 32767, 1, "x", 80},
      {"%d%%%u%s", -1, 10, "end", 80},
      {"Com %d %u Bauds %s", 1, 9600, "E 7 1", 12},  // cut inside a number
      {"Com %d %u Bauds %s", 1, 9600, "E 7 1", 1},   // room for the NUL only
  };
  for (const Case& c : cases) {
    char expected[100];
    // The host's snprintf supplies the expected text, truncation included. Size 0 is left out of
    // the table because snprintf would then leave expected unset.
    std::snprintf(expected, c.size, c.format, c.d, c.u, c.s);
    EXPECT_EQ(format_text(c.size, c.format, c.d, c.u, c.s), expected) << c.format << " " << c.size;
  }
  EXPECT_EQ(format_text(0, "abc"), "#") << "size 0 writes nothing";
}

TEST(MemAlloc, BlocksStayUsableUntilFreed) {
  auto* block = static_cast<uint8_t*>(mem_alloc(2048));
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  block[2047] = 2;
  mem_free(block);
}

TEST(PlatformWait, TakesTheTimeOnTheVirtualClockAndKeepsInterruptsRunning) {
  rig::Rig rig;
  // The handler is a lambda without captures, so its counter has to be static. It is reset here
  // because a static keeps its value when the test is repeated in one process.
  static int bytes = 0;
  bytes = 0;
  dos_set_vector(0x0C, [] {
    // End of interrupt goes to the interrupt controller first, then the loop empties the receiver
    // for as long as LSR reports data ready.
    port_out8(0x20, 0x20);
    while (port_in8(0x3FD) & 0x01) {
      port_in8(0x3F8);
      ++bytes;
    }
  });
  // Setting DLAB turns 3F8h into the divisor latch, where 115200 / 96 = 1200 bit/s. Writing 1Ah
  // afterwards clears DLAB again, so the next write to 3F9h reaches IER and not the latch.
  port_out8(0x3FB, 0x80);
  port_out16(0x3F8, 96);  // 1200 bit/s
  port_out8(0x3FB, 0x1A);
  port_out8(0x3F9, 0x01);
  port_out8(0x3FC, 0x0B);
  // Clearing bit 4 of the mask lets IRQ 4 through, which arrives at vector 0Ch (8 + 4).
  port_out8(0x21, port_in8(0x21) & 0xEF);
  rig.line().deliver(std::string(200, 'x'));
  const uint64_t start = rig.now_ms();
  platform_wait_ms(500);
  EXPECT_EQ(rig.now_ms() - start, 500u);
  // 120 characters a second at 1200 bit/s, 10 bits each.
  EXPECT_GE(bytes, 59);
  EXPECT_LE(bytes, 61);
}

TEST(Speaker, TonesGoToTheHost) {
  rig::Rig rig;
  speaker_tone_on(1000);
  EXPECT_EQ(rig.machine().speaker_hertz(), 1000);
  platform_wait_ms(500);
  speaker_tone_off();
  EXPECT_EQ(rig.machine().speaker_hertz(), 0);
  // Switching the tone off reaches the host as a tone of 0 Hz, so one beep gives two entries, and
  // their times are as far apart as the wait between them.
  EXPECT_EQ(rig.tones, (std::vector<uint16_t>{1000, 0}));
  EXPECT_EQ(rig.tone_times_ms[1] - rig.tone_times_ms[0], 500u);
}

TEST(PrintLine, AddsTheNewline) {
  rig::Rig rig;
  // The literal is split after \x82 because the f and a that follow are hex digits and would
  // extend the escape.
  print_line(
      "\tPar d\x82"
      "faut");
  EXPECT_EQ(rig.printed,
            "\tPar d\x82"
            "faut\n");
}

TEST(PlatformExit, TheStatusReachesTheRig) {
  rig::Rig rig;
  try {
    platform_exit(255);
    // Reached only if platform_exit comes back. In the rig it leaves by throwing ProgramExit,
    // which carries the status.
    FAIL() << "platform_exit returned";
  } catch (const rig::ProgramExit& exit) {
    EXPECT_EQ(exit.status, 255);
  }
}

TEST(PlatformIdle, JumpsToTheNextDeviceEvent) {
  rig::Rig rig;
  port_out8(0x3FB, 0x80);
  port_out16(0x3F8, 96);
  port_out8(0x3FB, 0x03);
  port_out8(0x3F8, 'a');
  const uint64_t before = rig.now_us();
  platform_idle();
  EXPECT_EQ(rig.line().take_sent(), "a");
  // Ten bits at 1200 bit/s take 8333.3 us. Rounding up to 8334 keeps the character from ending
  // before its last bit is out.
  EXPECT_EQ(rig.now_us() - before, 8334u) << "one character at 1200 bit/s, rounded up";
  EXPECT_EQ(port_in8(0x3FD) & 0x40, 0x40) << "and the character is out";
  platform_idle();
  EXPECT_EQ(rig.now_us() - before, 8334u) << "nothing scheduled: no time passes";
}

}  // namespace
