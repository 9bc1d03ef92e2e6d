// A live session without the user's terminal: its clients alone see the
// screen and type, on the real clock and poll loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/lines/line_forms.h"
#include "host/session_host.h"
#include "program/core/kap.h"
#include "program/program_globals.h"

namespace host {
namespace {

std::string row_text(const pc::VideoView& view, int row) {
  std::string text;
  for (int col = 0; col < view.columns; ++col) {
    text += static_cast<char>(view.cells[(row * view.columns + col) * 2]);
  }
  return text;
}

// Quits (Alt-X) once the status row shows, as a user would who read it.
class QuitOnStatusRow : public SessionClient {
 public:
  void after_wait(pc::Machine& machine, uint64_t) override {
    if (status_row.find("Com 1") != std::string::npos && !quit_sent) {
      machine.press_key({.scan = 0x2D, .alt = true});
      quit_sent = true;
    }
  }
  void present(pc::Machine& machine, uint64_t) override {
    status_row = row_text(machine.video(), 2);
    ++presented;
  }
  // Asks to be woken, as a client with nothing to watch must.
  uint64_t next_wake_us(uint64_t now_us) const override { return now_us + 10'000; }

  std::string status_row;
  bool quit_sent = false;
  int presented = 0;
};

TEST(HeadlessSession, ClientsSeeTheScreenAndTypeWithoutATerminal) {
  std::string error;
  std::unique_ptr<HostLine> modem = make_line("modem", LineOptions{}, error);
  ASSERT_TRUE(modem) << error;
  SessionHost session({modem.get()}, SessionHost::Screen::headless);
  QuitOnStatusRow client;
  session.add_client(&client);
  pc::Machine machine(session, pc::Adapter::vga);
  machine.attach_line(1, modem.get());

  const char* args[] = {"kap", "1", nullptr};
  int status = -1;
  try {
    kap_main(2, args);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  reset_program_globals();
  EXPECT_EQ(status, 0) << "Alt-X from the client ends the program";
  EXPECT_TRUE(client.quit_sent);
  EXPECT_NE(client.status_row.find("Com 1 1200 Bauds E 7 1"), std::string::npos)
      << client.status_row;
  EXPECT_GT(client.presented, 0);
}

}  // namespace
}  // namespace host
