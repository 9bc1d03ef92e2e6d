// TESTRUN SCRIPT: runs a DOS program the way a user would, from a script, and
// writes what it saw for the host side of the test to check.
//
// The script's first line is the program and its arguments; each further line
// is one step, carried out in order from the timer interrupt while the
// program runs:
//   type TEXT          the characters typed into the BIOS keyboard buffer
//                      ("\r" is Enter, "\\" a backslash)
//   key HHHH           one BIOS key word (scan code << 8 | character), hex
//   wait_char C R X T  until cell (C, R) holds character X, at most T ticks
//   wait_gone C R X T  until cell (C, R) no longer holds character X
//   settle N T         until the screen and cursor stay the same for N ticks,
//                      at most T ticks
//   snap NAME          a copy of the screen, written to NAME.SCR at the end
// A step that runs out of time abandons the rest of the script but its last
// step, which should end the program (key 2D00 is Alt-X).
//
// RESULT.TXT then holds the exit status, whether interrupt vectors 08h, 09h,
// 0Bh, 0Ch, 1Bh, 23h and the 8259 mask are as before the program ran, and
// the number of the step that ran out of time (0: none).
#include <cstdint>

#include "dos/dos.h"
#include "dos/real_mode.h"
#include "program/platform.h"

extern "C" uint32_t runner_exec(const char* path, const void* parameter_block);

namespace {

constexpr uint16_t kBiosData = 0x40;
constexpr uint16_t kKeyHead = 0x1A;
constexpr uint16_t kKeyTail = 0x1C;
constexpr uint16_t kKeyBufferStart = 0x80;
constexpr uint16_t kKeyBufferEnd = 0x82;
constexpr uint16_t kVideoMode = 0x49;
constexpr uint16_t kColumns = 0x4A;
constexpr uint16_t kCursorPosition = 0x50;
constexpr uint16_t kCursorShape = 0x60;
constexpr uint16_t kColourText = 0xB800;
constexpr uint16_t kMonoText = 0xB000;
constexpr uint16_t kScreenBytes = 4000;
constexpr uint8_t kTimerVector = 0x08;

// The screen as a snapshot file holds it: mode, columns, cursor column and
// row, cursor start and end line, then the text memory.
constexpr uint16_t kScreenHeader = 6;
struct Screen {
  uint8_t bytes[kScreenHeader + kScreenBytes];
};

enum class Op : uint8_t { type, key, wait_char, wait_gone, settle, snap };

struct Step {
  Op op;
  uint16_t a, b, c, d;  // per op: key word; col, row, char, ticks; ticks, ticks
  const char* text;     // type: the characters; snap: the name
};

constexpr uint8_t kMaxSteps = 48;
constexpr uint8_t kMaxSnaps = 4;

char script[2048];
Step steps[kMaxSteps];
uint8_t step_count = 0;
char* program = nullptr;
const char* program_args = "";
char tail[128];

Screen snaps[kMaxSnaps];
const char* snap_names[kMaxSnaps];
uint8_t snap_count = 0;

// Timer-side state.
uint8_t current = 0;
uint8_t timed_out_step = 0;
uint16_t step_ticks = 0;
uint16_t still_ticks = 0;
uint16_t typed = 0;
Screen last_screen;
InterruptHandler old_timer = nullptr;

void fail(const char* text) {
  print_line(text);
  platform_exit(1);
}

// DOS file access (INT 21h, DS:DX names and buffers).
uint32_t dos_call(uint32_t eax, uint32_t ebx, uint32_t ecx, const void* edx, bool& failed) {
  uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1"
               : "+a"(eax), "=qm"(carry), "+b"(ebx), "+c"(ecx)
               : "d"(edx)
               : "cc", "memory");
  failed = carry != 0;
  return eax;
}

uint16_t read_file(const char* name, char* buffer, uint16_t size) {
  bool failed;
  const uint32_t handle = dos_call(0x3D00, 0, 0, name, failed) & 0xFFFF;
  if (failed) fail("TESTRUN: no script");
  const uint32_t length = dos_call(0x3F00, handle, size, buffer, failed) & 0xFFFF;
  if (failed) fail("TESTRUN: script unreadable");
  dos_call(0x3E00, handle, 0, nullptr, failed);
  return static_cast<uint16_t>(length);
}

void write_file(const char* name, const void* data, uint16_t size) {
  bool failed;
  const uint32_t handle = dos_call(0x3C00, 0, 0, name, failed) & 0xFFFF;
  if (failed) fail("TESTRUN: cannot write a result");
  dos_call(0x4000, handle, size, data, failed);
  dos_call(0x3E00, handle, 0, nullptr, failed);
}

uint16_t length_of(const char* text) {
  uint16_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

uint16_t hex_value(const char* text) {
  uint16_t value = 0;
  for (; *text != '\0'; ++text) {
    const char c = *text;
    const uint16_t digit = c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
    value = static_cast<uint16_t>(value << 4 | (digit & 0xF));
  }
  return value;
}

// Splits `line` at blanks into at most `max` words; the last word keeps the
// rest of the line.
uint8_t split(char* line, char** words, uint8_t max) {
  uint8_t count = 0;
  char* p = line;
  while (*p != '\0' && count < max) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    words[count++] = p;
    if (count == max) break;
    while (*p != '\0' && *p != ' ') ++p;
    if (*p != '\0') *p++ = '\0';
  }
  return count;
}

// "\r" becomes Enter's carriage return, "\\" a backslash, in place.
void unescape(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (in[0] == '\\' && in[1] == 'r') {
      *out++ = '\r';
      ++in;
    } else if (in[0] == '\\' && in[1] == '\\') {
      *out++ = '\\';
      ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

void parse_step(char* line) {
  char* words[5];
  uint8_t n = split(line, words, 2);  // the step's name, then the rest
  if (n == 0) return;
  if (step_count == kMaxSteps) fail("TESTRUN: too many steps");
  Step& step = steps[step_count++];
  step = Step{};
  if (same_text(words[0], "type") && n == 2) {
    unescape(words[1]);
    step.op = Op::type;
    step.text = words[1];
    return;
  }
  if (n == 2) n = static_cast<uint8_t>(1 + split(words[1], words + 1, 4));
  if (same_text(words[0], "key") && n == 2) {
    step.op = Op::key;
    step.a = hex_value(words[1]);
  } else if ((same_text(words[0], "wait_char") || same_text(words[0], "wait_gone")) && n == 5) {
    step.op = same_text(words[0], "wait_char") ? Op::wait_char : Op::wait_gone;
    step.a = static_cast<uint16_t>(rtl_atoi(words[1]));
    step.b = static_cast<uint16_t>(rtl_atoi(words[2]));
    step.c = static_cast<uint8_t>(words[3][0]);
    step.d = static_cast<uint16_t>(rtl_atoi(words[4]));
  } else if (same_text(words[0], "settle") && n == 3) {
    step.op = Op::settle;
    step.a = static_cast<uint16_t>(rtl_atoi(words[1]));
    step.d = static_cast<uint16_t>(rtl_atoi(words[2]));
  } else if (same_text(words[0], "snap") && n == 2) {
    step.op = Op::snap;
    step.text = words[1];
  } else {
    fail("TESTRUN: bad step");
  }
}

void parse_script(const char* name) {
  const uint16_t length = read_file(name, script, sizeof(script) - 1);
  script[length] = '\0';
  char* line = script;
  for (bool last = false; !last;) {
    char* end = line;
    while (*end != '\0' && *end != '\n') ++end;
    last = *end == '\0';
    *end = '\0';
    if (end != line && end[-1] == '\r') end[-1] = '\0';
    if (program != nullptr) {
      parse_step(line);
    } else {
      char* words[2];
      const uint8_t n = split(line, words, 2);
      if (n != 0) program = words[0];
      if (n == 2) program_args = words[1];
    }
    line = end + 1;
  }
  if (program == nullptr) fail("TESTRUN: no program");
}

// The BIOS keeps the buffer as a ring of words between two pointers.
bool put_key(uint16_t key) {
  const uint16_t start = dos::far_read16(kBiosData, kKeyBufferStart);
  const uint16_t end = dos::far_read16(kBiosData, kKeyBufferEnd);
  const uint16_t tail_at = dos::far_read16(kBiosData, kKeyTail);
  uint16_t next = static_cast<uint16_t>(tail_at + 2);
  if (next >= end) next = start;
  if (next == dos::far_read16(kBiosData, kKeyHead)) return false;  // full
  dos::far_write8(kBiosData, tail_at, static_cast<uint8_t>(key & 0xFF));
  dos::far_write8(kBiosData, static_cast<uint16_t>(tail_at + 1), static_cast<uint8_t>(key >> 8));
  dos::far_write8(kBiosData, kKeyTail, static_cast<uint8_t>(next & 0xFF));
  dos::far_write8(kBiosData, kKeyTail + 1, static_cast<uint8_t>(next >> 8));
  return true;
}

uint16_t text_segment() {
  return dos::far_read8(kBiosData, kVideoMode) == 7 ? kMonoText : kColourText;
}

void take_screen(Screen& screen) {
  screen.bytes[0] = dos::far_read8(kBiosData, kVideoMode);
  screen.bytes[1] = dos::far_read8(kBiosData, kColumns);
  screen.bytes[2] = dos::far_read8(kBiosData, kCursorPosition);
  screen.bytes[3] = dos::far_read8(kBiosData, kCursorPosition + 1);
  screen.bytes[4] = dos::far_read8(kBiosData, kCursorShape + 1);
  screen.bytes[5] = dos::far_read8(kBiosData, kCursorShape);
  for (uint16_t i = 0; i < kScreenBytes; ++i) {
    screen.bytes[kScreenHeader + i] = dos::far_read8(text_segment(), i);
  }
}

// One tick of the current step; true when it is done.
bool run_step(const Step& step) {
  switch (step.op) {
    case Op::type:
      while (step.text[typed] != '\0') {
        const auto c = static_cast<uint8_t>(step.text[typed]);
        const uint16_t key = c == '\r' ? 0x1C0D : c;
        if (!put_key(key)) return false;
        ++typed;
      }
      return true;
    case Op::key:
      return put_key(step.a);
    case Op::wait_char:
    case Op::wait_gone: {
      const uint8_t columns = dos::far_read8(kBiosData, kColumns);
      const uint16_t offset = static_cast<uint16_t>((step.b * columns + step.a) * 2);
      const bool there = dos::far_read8(text_segment(), offset) == step.c;
      return step.op == Op::wait_char ? there : !there;
    }
    case Op::settle: {
      static Screen now;  // too large for the interrupt stack
      take_screen(now);
      bool same = true;
      for (uint16_t i = 0; i < sizeof(now.bytes) && same; ++i) {
        same = now.bytes[i] == last_screen.bytes[i];
      }
      last_screen = now;
      still_ticks = same ? static_cast<uint16_t>(still_ticks + 1) : 0;
      return still_ticks >= step.a;
    }
    case Op::snap:
      if (snap_count < kMaxSnaps) {
        take_screen(snaps[snap_count]);
        snap_names[snap_count++] = step.text;
      }
      return true;
  }
  return true;
}

void begin_step() {
  step_ticks = 0;
  still_ticks = 0;
  typed = 0;
  if (current < step_count && steps[current].op == Op::settle) take_screen(last_screen);
}

void timer_tick() {
  cpu_call_interrupt_handler(old_timer);
  if (current >= step_count) return;
  const Step& step = steps[current];
  if (run_step(step)) {
    ++current;
    begin_step();
    return;
  }
  const bool waiting =
      step.op == Op::wait_char || step.op == Op::wait_gone || step.op == Op::settle;
  if (waiting && ++step_ticks > step.d) {
    timed_out_step = static_cast<uint8_t>(current + 1);
    current = static_cast<uint8_t>(step_count - 1);  // the step that ends the program
    begin_step();
  }
}

constexpr uint8_t kCheckedVectors[] = {0x08, 0x09, 0x0B, 0x0C, 0x1B, 0x23};

struct MachineState {
  InterruptHandler vectors[sizeof(kCheckedVectors)];
  uint8_t pic_mask;
};

void take_state(MachineState& state) {
  for (uint8_t i = 0; i < sizeof(kCheckedVectors); ++i) {
    state.vectors[i] = dos_get_vector(kCheckedVectors[i]);
  }
  state.pic_mask = port_in8(0x21);
}

struct ExecBlock {
  uint16_t environment;  // 0: a copy of ours
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
} __attribute__((packed));

uint8_t blank_fcb[16];

char result[512];
uint16_t result_length = 0;

void add_result(const char* format, uint16_t a, uint16_t b = 0) {
  rtl_format(result + result_length, static_cast<uint16_t>(sizeof(result) - result_length), format,
             a, b);
  result_length = length_of(result);
}

// "NAME.SCR" for a snapshot name.
void write_snap(uint8_t i) {
  char name[16];
  rtl_format(name, sizeof(name), "%s.SCR", snap_names[i]);
  write_file(name, snaps[i].bytes, sizeof(snaps[i].bytes));
}

}  // namespace

extern "C" [[noreturn]] void dos_entry() {
  static const char* argv[4];
  dos_start_platform();
  if (dos_command_line("TESTRUN", argv, 4) < 2) fail("TESTRUN SCRIPT");
  parse_script(argv[1]);

  // The program's command tail: a count, a blank and the arguments, CR.
  uint8_t length = 0;
  tail[1 + length++] = ' ';
  for (const char* p = program_args; *p != '\0' && length < 125; ++p) tail[1 + length++] = *p;
  tail[0] = static_cast<char>(length);
  tail[1 + length] = '\r';

  const uint16_t ds = dos::data_segment();
  const ExecBlock block{0,  static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail)),
                        ds, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(blank_fcb)),
                        ds, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(blank_fcb)),
                        ds};

  old_timer = dos_get_vector(kTimerVector);
  begin_step();
  dos_set_vector(kTimerVector, timer_tick);
  MachineState before;
  take_state(before);
  const uint32_t exec = runner_exec(program, &block);
  MachineState after;
  take_state(after);
  dos_set_vector(kTimerVector, old_timer);

  dos::Registers r;
  r.eax = dos::ah_al(0x4D, 0);
  dos::interrupt<0x21>(r);
  if (exec != 0) {
    add_result("exec failed %u\r\n", static_cast<uint16_t>(exec));
  } else {
    add_result("status %u\r\n", static_cast<uint8_t>(r.eax));
  }
  for (uint8_t i = 0; i < sizeof(kCheckedVectors); ++i) {
    add_result(
        before.vectors[i] == after.vectors[i] ? "vector %u kept\r\n" : "vector %u changed\r\n",
        kCheckedVectors[i]);
  }
  add_result(before.pic_mask == after.pic_mask ? "pic mask kept\r\n" : "pic mask changed\r\n", 0);
  add_result("timed out step %u\r\n", timed_out_step);
  add_result("steps done %u of %u\r\n", current, step_count);
  for (uint8_t i = 0; i < snap_count; ++i) write_snap(i);
  write_file("RESULT.TXT", result, result_length);
  platform_exit(0);
}
