// The user's terminal, as the host sees it: the screen of the emulated PC
// drawn on it at most once a frame while bytes stream in, the keys typed on
// it on their way to the PC's keyboard, its bell, and the program's text
// written to it. It owns the display, the key decoder, the key queue and the
// frame pacer; the host only says when to look at it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/loop/poll_loop.h"
#include "host/terminal/draw/display.h"
#include "host/terminal/frame_pacer.h"
#include "host/terminal/keys/kap_menu.h"
#include "host/terminal/keys/key_decoder.h"
#include "host/terminal/keys/key_queue.h"
#include "machine/machine.h"

namespace host {

class Terminal {
 public:
  // Sees every key before the machine does; a key it returns true for is
  // the host's own (F12) and never reaches the program.
  using HostKeyHandler = std::function<bool(const pc::PcKey&, pc::Machine&)>;

  // Keys are read as UTF-8, whatever the locale: it is what terminals send.
  Terminal();

  // Full screen with raw keys; on failure (also for a terminal that cannot
  // move its cursor) the terminal is left as it was and `error` says why.
  bool take_over(std::string& error) { return display_.take_over(error); }
  bool active() const { return display_.active(); }
  // Gives the terminal back as it was found. Safe to call more than once.
  void restore() { display_.restore(); }
  // Before a stop, and back from it: the terminal as it was found for the
  // shell meanwhile, then full screen again, drawn whole.
  void suspend() { display_.suspend(); }
  void resume() { display_.resume(); }
  // The terminal changed size: everything is drawn again.
  void resize() { display_.resize(); }
  void beep() { display_.beep(); }
  // Messages stay up (a viewer's place): they cover as little as they can.
  void lasting_messages() { display_.lasting_messages(); }

  // Draws `view` if it changed: at once, unless bytes have streamed in for
  // a frame's time (`receive_us`, the machine's next_receive_us(), says
  // whether they still do); then at most once a frame, and a change that
  // must wait is drawn at the wake-up next_wake_us() asks for.
  void show(const pc::VideoView& view, uint64_t receive_us, uint64_t now_us);

  // Reads what is typed during the loop's next wait (one read a wait), for
  // press_due_keys() after it.
  void watch(PollLoop& loop);
  // Whether the terminal was closed under the program (its input ended).
  bool closed() const { return closed_; }
  // After a wait, at `now_us`: decodes what was typed, gives the host-key
  // handler its keys, and presses on `machine` the keys due.
  void press_due_keys(pc::Machine& machine, uint64_t now_us);
  void set_host_key_handler(HostKeyHandler handler) { host_key_ = std::move(handler); }

  // When the terminal next needs a wake-up without input: a key sequence
  // to settle, a queued key due, a notice ending, a frame that had to wait;
  // and the held line byte due at `receive_us`, brought in with the next
  // frame while streaming. UINT64_MAX when nothing is due.
  uint64_t next_wake_us(uint64_t receive_us, uint64_t now_us) const;

  // Program text (code page 437) as a line in the terminal's encoding.
  void print_line(std::string_view cp437_text);

 private:
  Display display_;
  FramePacer pacer_;
  KeyDecoder decoder_;
  KapMenu menu_;
  KeyQueue key_queue_;
  HostKeyHandler host_key_;
  // What one read took from the terminal, decoded after the wait.
  uint8_t typed_[256] = {};
  size_t typed_count_ = 0;
  bool closed_ = false;
  std::vector<Keystroke> decoded_;  // scratch: the keys of one wake-up
};

}  // namespace host
