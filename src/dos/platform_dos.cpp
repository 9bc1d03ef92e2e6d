// platform.h on DOS in real mode: the processor, DOS (INT 21h), the BIOS
// (INT 10h, INT 16h, its data area at 0040h), the 8253 timer and text memory.
#include "dos/arena.h"
#include "dos/dos.h"
#include "dos/real_mode.h"
#include "program/platform.h"
#include "runtime/text.h"

namespace {

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kShiftFlagsOffset = 0x0017;
constexpr uint16_t kTickCountOffset = 0x006C;
// A tick lasts about 54.9 ms, rounded up here.
constexpr uint16_t kMsPerTick = 55;  // 18.2 ticks a second

constexpr uint32_t kPitHertz = 1193182;
constexpr uint16_t kPitCommandPort = 0x43;
constexpr uint16_t kPitChannel2Port = 0x42;
constexpr uint8_t kPitChannel2SquareWave = 0xB6;
constexpr uint16_t kSpeakerPort = 0x61;
constexpr uint8_t kSpeakerOn = 0x03;  // timer 2 gate and speaker data

constexpr uint8_t kCtrlCVector = 0x23;
constexpr uint16_t kStandardOutput = 1;

// The rings are the only blocks the program asks for: 1 KB and 2 KB.
alignas(4) uint8_t ring_area[4096];
constinit dos::Arena ring_arena{ring_area, sizeof(ring_area)};

// Interrupts that find another stack run here, and so do the handlers they
// chain to (the BIOS's INT 9 and whatever resident programs hooked it).
alignas(4) uint8_t interrupt_stack[4096];

}  // namespace

extern "C" {
constinit uint16_t dos_psp_segment = 0;
constinit uint32_t dos_interrupt_stack_top = 0;
void dos_iret_stub();
}

void dos_start_platform() {
  // The stack grows down, so its top is the address just past the array and the first push lands
  // inside it.
  dos_interrupt_stack_top =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(interrupt_stack) + sizeof(interrupt_stack));
  // DOS function 25h takes the handler's address in DS:DX, so DS holds the code segment during the
  // call and is restored right after. Every operand sits in a register because the program's own
  // data is out of reach through DS meanwhile.
  asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(dos::ah_al(0x25, kCtrlCVector)),
                 "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&dos_iret_stub))),
                 "b"(dos::code_segment())
               : "cc", "memory");
}

int16_t dos_command_line(const char* program, const char** argv, int16_t max_args) {
  static char tail[128];
  constexpr uint16_t kTailLength = 0x80;
  constexpr uint16_t kTailText = 0x81;
  uint8_t length = dos::far_read8(dos_psp_segment, kTailLength);
  // The buffer has 128 bytes, one of them for the terminator, so a larger count byte is cut to
  // 127.
  if (length > 127) length = 127;
  for (uint8_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(dos::far_read8(dos_psp_segment, kTailText + i));
    // DOS ends the tail with a carriage return; turning it into a terminator stops the split
    // there.
    tail[i] = c == '\r' ? '\0' : c;
  }
  tail[length] = '\0';
  int16_t argc = 0;
  argv[argc++] = program;
  // Splits in place, so argv points into the static buffer. A tail of " 1 9600" gives argv[1] =
  // "1", argv[2] = "9600" and argc 3; runs of blanks produce no empty arguments.
  for (char* p = tail; *p != '\0' && argc < max_args;) {
    if (*p == ' ' || *p == '\t') {
      *p++ = '\0';
      continue;
    }
    argv[argc++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  return argc;
}

void dos_write(const char* text, uint16_t length) {
  // In and out operand, since DOS returns the written count or an error code in AX; both are
  // dropped.
  uint32_t eax = dos::ah_al(0x40, 0);
  asm volatile("int $0x21"
               : "+a"(eax)
               : "b"(kStandardOutput), "c"(length), "d"(text)
               : "cc", "memory");
}

uint8_t port_in8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void port_out8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

uint16_t port_in16(uint16_t port) {
  uint16_t value;
  asm volatile("inw %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void port_out16(uint16_t port, uint16_t value) {
  asm volatile("outw %0, %w1" : : "a"(value), "Nd"(port));
}

// The memory clobber here and in the enabling call keeps the compiler from moving memory accesses
// across them, so data shared with an interrupt routine is touched only while interrupts are off.
void cpu_disable_interrupts() { asm volatile("cli" : : : "memory"); }

void cpu_enable_interrupts() { asm volatile("sti" : : : "memory"); }

// Function 0Bh gives AL = FFh when a key waits and 0 when none does. DOS also checks for Ctrl-C in
// this call, which is where the INT 23h stub comes in.
uint8_t dos_key_waiting() {
  dos::Registers r;
  r.eax = dos::ah_al(0x0B, 0);
  dos::interrupt<0x21>(r);
  return static_cast<uint8_t>(r.eax);
}

// Blocks until a key arrives; the scan code is in the high byte and the ASCII code in the low
// byte.
uint16_t bios_wait_key() {
  dos::Registers r;
  r.eax = dos::ah_al(0x00, 0);
  dos::interrupt<0x16>(r);
  return static_cast<uint16_t>(r.eax);
}

uint8_t bios_shift_flags() { return dos::far_read8(kBiosDataSegment, kShiftFlagsOffset); }

namespace {

void video_bios(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0) {
  dos::Registers r;
  r.eax = dos::ah_al(ah, al);
  r.ebx = bx;
  r.ecx = cx;
  r.edx = dx;
  dos::interrupt<0x10>(r);
}

// Builds a 16-bit register from its halves: row 24 and column 79 give 184Fh, DH = 24 and DL = 79.
uint16_t pair(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

}  // namespace

void bios_set_mode(uint8_t mode) { video_bios(0x00, mode, 0); }

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  video_bios(0x01, 0, 0, pair(start_line, end_line));
}

void bios_set_cursor_position(uint8_t page, uint8_t row, uint8_t col) {
  video_bios(0x02, 0, pair(page, 0), 0, pair(row, col));
}

// The corners are inclusive and `attr` fills the lines that come free. With `lines` 0 the BIOS
// blanks the whole window.
void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right) {
  video_bios(0x06, lines, pair(attr, 0), pair(top, left), pair(bottom, right));
}

void bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                      uint8_t right) {
  video_bios(0x07, lines, pair(attr, 0), pair(top, left), pair(bottom, right));
}

// The BIOS returns the mode in AL and the column count in AH; the cast keeps only the mode.
uint8_t bios_get_mode() {
  dos::Registers r;
  r.eax = dos::ah_al(0x0F, 0);
  dos::interrupt<0x10>(r);
  return static_cast<uint8_t>(r.eax);
}

// BL selects the subfunction and also carries the result. A BIOS without this function leaves BL
// as it was, so an unchanged value tells the caller there is no answer.
uint8_t bios_ega_info(uint8_t bl) {
  dos::Registers r;
  r.eax = dos::ah_al(0x12, 0);
  r.ebx = bl;
  dos::interrupt<0x10>(r);
  return static_cast<uint8_t>(r.ebx);
}

void bios_set_palette_register(uint8_t reg, uint8_t value) {
  video_bios(0x10, 0x00, pair(value, reg));
}

uint8_t video_read(uint16_t segment, uint16_t offset) { return dos::far_read8(segment, offset); }

void video_write(uint16_t segment, uint16_t offset, uint8_t value) {
  dos::far_write8(segment, offset, value);
}

// One word store: the adapter sees the cell change at once.
void video_write_cell(uint16_t segment, uint16_t offset, uint8_t ch, uint8_t attr) {
  // The character is the low byte and so comes first in memory: 'A' with attribute 07h is stored
  // as 0741h.
  dos::far_write16(segment, offset, static_cast<uint16_t>(attr << 8 | ch));
}

// Counts changes of the BIOS tick count rather than comparing values, so the
// wrap at midnight costs nothing.
void platform_wait_ms(uint16_t ms) {
  // Rounds up to whole ticks: 100 ms becomes 2, and 0 returns at once. The first tick may already
  // be partly over, so the real wait can be up to one tick shorter.
  uint16_t ticks = static_cast<uint16_t>((ms + kMsPerTick - 1) / kMsPerTick);
  uint16_t last = dos::far_read16(kBiosDataSegment, kTickCountOffset);
  // The timer interrupt advances the count, so this loop ends only if interrupts are enabled.
  while (ticks != 0) {
    const uint16_t now = dos::far_read16(kBiosDataSegment, kTickCountOffset);
    if (now == last) continue;
    last = now;
    --ticks;
  }
}

void speaker_tone_on(uint16_t hertz) {
  if (hertz == 0) {
    speaker_tone_off();
    return;
  }
  // 1000 Hz gives 1193. The timer's divisor has 16 bits, so tones of 18 Hz and below, whose
  // quotient would not fit, are held at FFFFh.
  uint32_t divisor = kPitHertz / hertz;
  if (divisor > 0xFFFF) divisor = 0xFFFF;
  // The command byte must come first: it selects channel 2 and makes it expect the divisor as low
  // byte, then high byte.
  port_out8(kPitCommandPort, kPitChannel2SquareWave);
  port_out8(kPitChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
  port_out8(kPitChannel2Port, static_cast<uint8_t>(divisor >> 8));
  // Reads the port first because its other bits control unrelated hardware and must keep their
  // values.
  port_out8(kSpeakerPort, port_in8(kSpeakerPort) | kSpeakerOn);
}

void speaker_tone_off() {
  port_out8(kSpeakerPort, static_cast<uint8_t>(port_in8(kSpeakerPort) & ~kSpeakerOn));
}

void* mem_alloc(uint16_t size) { return dos::arena_alloc(ring_arena, size); }

void mem_free(void* block) { dos::arena_free(ring_arena, block); }

// Each line feed of the text, and its end, become CR LF, as DOS text wants.
void print_line(const char* text) {
  static constexpr char kNewLine[] = "\r\n";
  const char* start = text;
  // The terminator is handled like a line feed before the loop returns, so "a\nb" gives two lines
  // and an empty text gives one blank line.
  for (const char* p = text;; ++p) {
    if (*p != '\n' && *p != '\0') continue;
    dos_write(start, static_cast<uint16_t>(p - start));
    dos_write(kNewLine, 2);
    if (*p == '\0') return;
    start = p + 1;
  }
}

// DOS function 4Ch ends the program and does not come back, which the unreachable mark tells the
// compiler.
void platform_exit(uint8_t status) {
  asm volatile("int $0x21" : : "a"(dos::ah_al(0x4C, status)) : "memory");
  __builtin_unreachable();
}

int16_t rtl_atoi(const char* text) { return rtl::decimal(text); }

void rtl_format(char* out, uint16_t size, const char* format, ...) {
  __builtin_va_list args;
  __builtin_va_start(args, format);
  rtl::format(out, size, format, args);
  __builtin_va_end(args);
}

void platform_idle() {}
