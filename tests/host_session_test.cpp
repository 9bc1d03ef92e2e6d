// A live session without the user's terminal: its clients alone see the
// screen and type, on the real clock and poll loop.
#include <gtest/gtest.h>
#include <unistd.h>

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

// Quits once the page shows `text`, or once `limit_us` has passed.
class QuitOnText : public SessionClient {
 public:
  QuitOnText(std::string text, uint64_t limit_us) : text_(std::move(text)), limit_us_(limit_us) {}
  void after_wait(pc::Machine& machine, uint64_t now_us) override {
    if ((seen || now_us >= limit_us_) && !quit_sent) {
      machine.press_key({.scan = 0x2D, .alt = true});
      quit_sent = true;
    }
  }
  void present(pc::Machine& machine, uint64_t) override {
    for (int row = 0; row < 25 && !seen; ++row) {
      seen = row_text(machine.video(), row).find(text_) != std::string::npos;
    }
  }
  uint64_t next_wake_us(uint64_t) const override { return limit_us_; }

  bool seen = false;
  bool quit_sent = false;

 private:
  std::string text_;
  uint64_t limit_us_;
};

TEST(HeadlessSession, BytesALineHoldsComeInWithNothingElseToWakeTheLoop) {
  char path[] = "/tmp/kap-headless-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string page = "\x0c\x1f\x45\x41" + std::string(200, '.') + "FIN";
  ASSERT_EQ(write(fd, page.data(), page.size()), static_cast<ssize_t>(page.size()));
  close(fd);
  std::string error;
  std::unique_ptr<HostLine> line = make_line(std::string("file:") + path, LineOptions{}, error);
  ASSERT_TRUE(line) << error;
  SessionHost session({line.get()}, SessionHost::Screen::headless);
  // The page takes a fifth of a second at 9600 bit/s.
  QuitOnText client("FIN", session.now_us() + 20'000'000);
  session.add_client(&client);
  pc::Machine machine(session, pc::Adapter::vga);
  machine.attach_line(1, line.get());

  const char* args[] = {"kap", "1", "9600", nullptr};
  try {
    kap_main(3, args);
  } catch (const ProgramEnd&) {
  }
  reset_program_globals();
  unlink(path);
  EXPECT_TRUE(client.seen) << "the page came in before the client's own wake-up, 20 s on";
  EXPECT_TRUE(client.quit_sent);
}

}  // namespace
}  // namespace host
