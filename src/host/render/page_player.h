// The program on an emulated PC of its own, run on a virtual clock: a page is
// handed to it as a service would send it, carrier up, and it draws the page
// exactly as in a live call, without the real time the line would take.
// One player at a time: the program's globals are the player's while it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace host {

// The program's own arguments (after its name) that open COM1 at `bps` bit/s
// (7 bits, even parity): speeds that do not fit in the second position go in
// the third, and 115200 as 65535 there.
std::vector<std::string> speed_arguments(uint32_t bps);

class PagePlayer {
 public:
  // Starts the program on COM1 at `bps` and brings the carrier up; returns
  // once the program has greeted the service.
  PagePlayer(pc::Adapter adapter, uint32_t bps);
  ~PagePlayer();
  PagePlayer(const PagePlayer&) = delete;
  PagePlayer& operator=(const PagePlayer&) = delete;

  // Bytes from the service, after those already given.
  void send(std::string_view bytes);
  // Runs the program until every byte sent so far is drawn, or until the
  // virtual clock reaches `until_us` (line time since the greeting).
  // Throws std::runtime_error when the program stops taking bytes.
  void run(uint64_t until_us = UINT64_MAX);
  bool drawn() const;

  // The screen as the program shows it, its connection mark included.
  pc::VideoView video() const;
  // The screen as the page has it: the mark's cell as the page left it.
  pc::VideoView page_video() const;

 private:
  struct Pc;
  std::unique_ptr<Pc> pc_;
};

}  // namespace host
