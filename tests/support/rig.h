// The test rig: one emulated PC with a virtual clock (waits take no real
// time), a scripted line on each COM port, scripted keys and a headless
// display, plus helpers that read the screen as a user would.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace rig {

// Thrown by the virtual platform_exit so a test can see the status.
struct ProgramExit {
  uint8_t status;
};

// Thrown when the program waits for a key or an event that nothing scripted
// will ever bring, in place of hanging the test.
struct Stuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A line whose far end is the test: bytes to deliver (at the line rate the
// UART was programmed for), bytes sent, modem lines, DTR/RTS/format seen.
class ScriptedLine : public pc::Line {
 public:
  void transmit(uint8_t byte) override;
  std::optional<uint8_t> receive() override;
  uint8_t last_errors() override { return last_errors_; }
  void set_control_lines(bool dtr, bool rts) override;
  void set_format(const pc::LineFormat& format) override;
  pc::ModemLines modem_lines() override { return lines; }

  void deliver(std::string_view bytes);  // queued for the UART
  void deliver(std::initializer_list<uint8_t> bytes);
  // One byte that arrives with line errors (LSR bits, see pc::Line).
  void deliver_with_errors(uint8_t byte, uint8_t errors);
  std::string take_sent();  // bytes sent so far, cleared

  pc::ModemLines lines;  // set lines.dcd to raise carrier
  std::deque<uint8_t> pending;
  std::string sent;
  bool dtr = false;
  bool rts = false;
  pc::LineFormat format;
  std::vector<bool> dtr_changes;  // every DTR value set, in order
  std::vector<bool> breaks;       // every change of the break condition, in order

  void set_break(bool on) override;

 private:
  uint64_t taken_ = 0;                     // bytes receive() has returned
  std::map<uint64_t, uint8_t> errors_at_;  // errors by the byte's number
  uint8_t last_errors_ = 0;
};

class Rig : public pc::HostServices {
 public:
  // The adapter the machine has: VGA or CGA start in mode 3, mono in mode 7.
  explicit Rig(pc::Adapter adapter = pc::Adapter::vga);
  ~Rig() override;  // also puts every global of the program back to its initial value

  pc::Machine& machine() { return machine_; }
  ScriptedLine& line(uint8_t com = 1) { return lines_[com - 1]; }

  // Time.
  uint64_t now_us() override { return now_us_; }
  uint64_t now_ms() const { return now_us_ / 1000; }
  void run_for_ms(uint32_t ms);                   // lets the devices run (the program does not)
  void set_now_us(uint64_t us) { now_us_ = us; }  // moves the clock without running anything

  // The program. start() runs start-up with these arguments (the program
  // name is added); pass() runs one main_poll; stop() runs shut-down.
  // run() runs the whole kap_main and returns its exit status.
  void start(std::initializer_list<const char*> args = {"1"});
  void pass(int count = 1);
  // Runs passes until `done` holds or `max_passes` ran; returns whether it held.
  template <typename Pred>
  bool pass_until(Pred done, int max_passes = 100000) {
    for (int i = 0; i < max_passes; ++i) {
      if (done()) return true;
      pass();
    }
    return done();
  }
  void stop();
  int run(std::initializer_list<const char*> args);

  // Feeds bytes through the real path (line → UART → ISR → ring → main loop →
  // decoder) and runs passes until the ring and the line are drained.
  void receive(std::string_view bytes, uint8_t com = 1);

  // Keys, as the BIOS would see them (scan code, character, modifiers).
  void press(const pc::PcKey& key);
  void press_char(uint8_t cp437);  // a plain character key
  void press_scan(uint8_t scan);   // a key with character 0 (F1, arrows...)
  void press_alt(char letter);     // Alt + letter

  // Screen, as shown: characters are code page 437 bytes.
  uint8_t ch(uint8_t col, uint8_t row) const;
  uint8_t attr(uint8_t col, uint8_t row) const;
  std::string row_text(uint8_t row, uint8_t from = 0, uint8_t to = 39) const;
  uint8_t cursor_col() const;
  uint8_t cursor_row() const;
  bool cursor_visible() const;
  uint8_t video_mode() const;
  uint8_t palette(uint8_t reg) const;

  // What left the machine.
  std::string printed;                  // standard output, code page 437
  std::vector<uint16_t> tones;          // every speaker change, 0 for off
  std::vector<uint64_t> tone_times_ms;  // when each change happened

  // HostServices.
  void wait_for_events(pc::Machine& machine, uint64_t deadline_us) override;
  void present(pc::Machine&) override {}
  void print_line(std::string_view cp437_text) override;
  [[noreturn]] void exit_program(uint8_t status) override;
  void speaker(uint16_t hertz) override;

 private:
  // The time the machine next needs to run, at most `limit`: a device
  // deadline, or now when a scripted byte can be taken.
  uint64_t next_deadline(uint64_t limit);

  uint64_t now_us_ = 0;
  int waits_without_progress_ = 0;
  ScriptedLine lines_[4];
  pc::Machine machine_;
  std::vector<std::string> args_;
  std::vector<const char*> argv_;
};

}  // namespace rig
