// The rig's machine, clock, scripted lines, keys and screen readers.
#include "support/rig.h"

#include <algorithm>

#include "program/program_globals.h"

namespace rig {

namespace {

// Waits in a row that found nothing scheduled and moved no time before the
// program is taken to be waiting for ever.
constexpr int stuck_after_waits = 1000;

struct KeyOfChar {
  uint8_t scan;
  bool shift;
};

// The US layout's keys for the printable ASCII characters 0x20 to 0x7E.
constexpr KeyOfChar printable_keys[95] = {
    {0x39, false}, {0x02, true},  {0x28, true},  {0x04, true},  {0x05, true},  {0x06, true},
    {0x08, true},  {0x28, false}, {0x0A, true},  {0x0B, true},  {0x09, true},  {0x0D, true},
    {0x33, false}, {0x0C, false}, {0x34, false}, {0x35, false}, {0x0B, false}, {0x02, false},
    {0x03, false}, {0x04, false}, {0x05, false}, {0x06, false}, {0x07, false}, {0x08, false},
    {0x09, false}, {0x0A, false}, {0x27, true},  {0x27, false}, {0x33, true},  {0x0D, false},
    {0x34, true},  {0x35, true},  {0x03, true},  {0x1E, true},  {0x30, true},  {0x2E, true},
    {0x20, true},  {0x12, true},  {0x21, true},  {0x22, true},  {0x23, true},  {0x17, true},
    {0x24, true},  {0x25, true},  {0x26, true},  {0x32, true},  {0x31, true},  {0x18, true},
    {0x19, true},  {0x10, true},  {0x13, true},  {0x1F, true},  {0x14, true},  {0x16, true},
    {0x2F, true},  {0x11, true},  {0x2D, true},  {0x15, true},  {0x2C, true},  {0x1A, false},
    {0x2B, false}, {0x1B, false}, {0x07, true},  {0x0C, true},  {0x29, false}, {0x1E, false},
    {0x30, false}, {0x2E, false}, {0x20, false}, {0x12, false}, {0x21, false}, {0x22, false},
    {0x23, false}, {0x17, false}, {0x24, false}, {0x25, false}, {0x26, false}, {0x32, false},
    {0x31, false}, {0x18, false}, {0x19, false}, {0x10, false}, {0x13, false}, {0x1F, false},
    {0x14, false}, {0x16, false}, {0x2F, false}, {0x11, false}, {0x2D, false}, {0x15, false},
    {0x2C, false}, {0x1A, true},  {0x2B, true},  {0x1B, true},  {0x29, true},
};

// The scan codes of the letters a to z.
constexpr uint8_t letter_scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Keys whose character is a control code of their own.
struct ControlKey {
  uint8_t ch;
  uint8_t scan;
};
constexpr ControlKey control_keys[] = {
    {0x08, 0x0E},  // Backspace
    {0x09, 0x0F},  // Tab
    {0x0D, 0x1C},  // Enter
    {0x1B, 0x01},  // Escape
};

// Finds the key that types a character. The control keys are tried first because three of them
// overlap the Ctrl-letter range: 0x08 gives Backspace and not Ctrl-H, 0x09 Tab and not Ctrl-I,
// 0x0D Enter and not Ctrl-M.
pc::PcKey key_of_char(uint8_t ch) {
  for (const ControlKey& k : control_keys) {
    if (k.ch == ch) return {k.scan, ch};
  }
  if (ch >= 0x01 && ch <= 0x1A) return {letter_scans[ch - 1], ch, false, true};  // Ctrl-letter
  if (ch >= 0x20 && ch <= 0x7E) {
    // The table starts at the space, so 'A' (0x41) is entry 33: scan code 0x1E with Shift.
    const KeyOfChar& k = printable_keys[ch - 0x20];
    return {k.scan, ch, k.shift};
  }
  return {0, ch};  // typed as Alt + keypad digits: no scan code
}

}  // namespace

void ScriptedLine::transmit(uint8_t byte) { sent.push_back(static_cast<char>(byte)); }

// Hands over the oldest queued byte and sets the errors that last_errors() reports for it. A byte
// without an entry sets them to 0, so errors never carry over to the next byte.
std::optional<uint8_t> ScriptedLine::receive() {
  if (pending.empty()) return std::nullopt;
  const uint8_t byte = pending.front();
  pending.pop_front();
  const auto found = errors_at_.find(taken_);
  last_errors_ = found == errors_at_.end() ? 0 : found->second;
  if (found != errors_at_.end()) errors_at_.erase(found);
  ++taken_;
  return byte;
}

// Only a change of DTR is logged; a repeated value or a change of RTS alone adds nothing to
// dtr_changes.
void ScriptedLine::set_control_lines(bool new_dtr, bool new_rts) {
  if (new_dtr != dtr) dtr_changes.push_back(new_dtr);
  dtr = new_dtr;
  rts = new_rts;
}

void ScriptedLine::set_format(const pc::LineFormat& new_format) { format = new_format; }

void ScriptedLine::set_break(bool on) {
  // The line starts without a break, so a first "off" is no change and is not recorded.
  if (breaks.empty() ? on : on != breaks.back()) breaks.push_back(on);
}

void ScriptedLine::deliver(std::string_view bytes) {
  for (char c : bytes) pending.push_back(static_cast<uint8_t>(c));
}

void ScriptedLine::deliver(std::initializer_list<uint8_t> bytes) {
  pending.insert(pending.end(), bytes.begin(), bytes.end());
}

void ScriptedLine::deliver_with_errors(uint8_t byte, uint8_t errors) {
  // The key is the number this byte will have when it is taken: with 3 bytes taken and 2 queued it
  // is 5, which is what taken_ holds when its turn comes. Removing bytes from pending by hand
  // would shift the errors to a later byte.
  errors_at_[taken_ + pending.size()] = errors;
  pending.push_back(byte);
}

std::string ScriptedLine::take_sent() {
  std::string out;
  out.swap(sent);
  return out;
}

// The machine keeps working with these pointers; lines_ is declared before machine_, so the lines
// are destroyed after it.
Rig::Rig(pc::Adapter adapter) : machine_(*this, adapter) {
  for (uint8_t com = 1; com <= 4; ++com) machine_.attach_line(com, &lines_[com - 1]);
}

Rig::~Rig() { reset_program_globals(); }

// A queued byte counts as an event at the time its port can take it, raised to now if that has
// passed. With now 5000, a device event at 9000 and a port ready since 3000, the result is 5000. A
// port that answers UINT64_MAX adds no deadline.
uint64_t Rig::next_deadline(uint64_t limit) {
  uint64_t next = std::min(limit, machine_.next_event_us());
  for (uint8_t com = 1; com <= 4; ++com) {
    if (lines_[com - 1].pending.empty()) continue;
    next = std::min(next, std::max(now_us_, machine_.receive_ready_us(com)));
  }
  return next;
}

// Jumps the clock to the next deadline in place of sleeping. If that deadline is now or already
// past, the clock stays and the wait is not counted as fruitless, since the machine has something
// to do.
void Rig::wait_for_events(pc::Machine&, uint64_t deadline_us) {
  machine_.lines_may_have_changed();  // a test may have changed a line meanwhile
  const uint64_t next = next_deadline(deadline_us);
  if (next != UINT64_MAX && next > now_us_) {
    now_us_ = next;
    waits_without_progress_ = 0;
    return;
  }
  // Only waits with no deadline at all count. A clock step in between clears the count, so it
  // takes an unbroken run of them to throw.
  if (next == UINT64_MAX && ++waits_without_progress_ >= stuck_after_waits) {
    throw Stuck("the program waits for a key or an event that no script brings");
  }
}

void Rig::run_for_ms(uint32_t ms) {
  // Widened before the multiplication: in 32 bits it would wrap above 4294967 ms, about 71
  // minutes.
  const uint64_t deadline = now_us_ + uint64_t{ms} * 1000;
  for (;;) {
    machine_.lines_may_have_changed();
    // The devices run before the time test, so an event due exactly at the deadline is still
    // handled, and a call with 0 ms runs them once.
    machine_.advance();
    if (now_us_ >= deadline) return;
    // An overdue event may lie before now; the maximum keeps the clock from going back.
    now_us_ = std::max(now_us_, next_deadline(deadline));
  }
}

void Rig::press(const pc::PcKey& key) { machine_.press_key(key); }

void Rig::press_char(uint8_t cp437) { press(key_of_char(cp437)); }

void Rig::press_scan(uint8_t scan) { press({scan, 0}); }

// Accepts either case: 'Z' becomes 'z' and then scan code 0x2C. Anything but a letter is pressed
// with scan code 0.
void Rig::press_alt(char letter) {
  const char lower =
      (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter - 'A' + 'a') : letter;
  const uint8_t scan = (lower >= 'a' && lower <= 'z') ? letter_scans[lower - 'a'] : 0;
  press({scan, 0, false, false, true});
}

// Cells lie row by row, two bytes each, character first and attribute second. In a 40-column mode
// column 38 of row 0 is byte 76, its attribute byte 77. The position is not checked, so it must
// lie on the screen.
uint8_t Rig::ch(uint8_t col, uint8_t row) const {
  const pc::VideoView v = machine_.video();
  return v.cells[(row * v.columns + col) * 2];
}

uint8_t Rig::attr(uint8_t col, uint8_t row) const {
  const pc::VideoView v = machine_.video();
  return v.cells[(row * v.columns + col) * 2 + 1];
}

std::string Rig::row_text(uint8_t row, uint8_t from, uint8_t to) const {
  std::string text;
  // Both ends are included. The counter is wider than `to`, as a uint8_t could never pass 255 and
  // the loop would not end.
  for (unsigned col = from; col <= to; ++col) text.push_back(static_cast<char>(ch(col, row)));
  return text;
}

uint8_t Rig::cursor_col() const { return machine_.video().cursor_col; }
uint8_t Rig::cursor_row() const { return machine_.video().cursor_row; }
bool Rig::cursor_visible() const { return machine_.video().cursor_visible; }
uint8_t Rig::video_mode() const { return machine_.video().mode; }
uint8_t Rig::palette(uint8_t reg) const { return machine_.video().palette[reg & 0x0F]; }

void Rig::print_line(std::string_view cp437_text) {
  printed.append(cp437_text);
  printed.push_back('\n');
}

// Throwing unwinds the program's own calls, so control comes back to the test, or to run(), which
// turns it into a return value.
void Rig::exit_program(uint8_t status) { throw ProgramExit{status}; }

// Both vectors grow together, so the same index gives a tone and its time.
void Rig::speaker(uint16_t hertz) {
  tones.push_back(hertz);
  tone_times_ms.push_back(now_ms());
}

}  // namespace rig
