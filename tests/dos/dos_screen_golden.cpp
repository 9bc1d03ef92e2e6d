// dos_screen_golden FILE: a screen that the DOS test runner saved (mode,
// columns, cursor column and row, cursor shape, 4000 bytes of text memory),
// printed in the layout of the golden page dumps. The bytes are put into the
// emulated PC's text memory and dumped by the very code that wrote the golden
// files, so a DOS screen and a Linux screen compare as text.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "program/platform.h"
#include "support/rig.h"
#include "support/screen_script.h"

int main(int argc, char** argv) {
  constexpr size_t kHeader = 6;
  constexpr size_t kText = 4000;
  if (argc != 2) {
    std::cerr << "usage: dos_screen_golden FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() != kHeader + kText) {
    std::cerr << argv[1] << ": not a saved screen\n";
    return 1;
  }
  rig::Rig rig;
  const uint8_t mode = bytes[0];
  bios_set_mode(mode);
  for (size_t at = 0; at < kText; ++at) {
    video_write(mode == 7 ? 0xB000 : 0xB800, static_cast<uint16_t>(at), bytes[kHeader + at]);
  }
  bios_set_cursor_position(0, bytes[3], bytes[2]);
  std::cout << screen_script::dump(rig);
  return 0;
}
