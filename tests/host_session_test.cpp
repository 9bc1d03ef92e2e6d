// A live session without the user's terminal: its clients alone see the
// screen and type, on the real clock and poll loop.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/lines/line_forms.h"
#include "host/session_host.h"
#include "program/core/kap.h"
#include "program/program_globals.h"
#include "support/loopback.h"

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

// Waits for a page's last words, then quits; gives up at a deadline it asks
// to be woken for, and asks for no other wake-up while it waits.
class QuitOnPageEnd : public SessionClient {
 public:
  explicit QuitOnPageEnd(uint64_t deadline_us) : deadline_us_(deadline_us) {}
  void after_wait(pc::Machine& machine, uint64_t now_us) override {
    if ((seen_at_us != 0 || now_us >= deadline_us_) && !quit_sent) {
      machine.press_key({.scan = 0x2D, .alt = true});
      quit_sent = true;
    }
  }
  void present(pc::Machine& machine, uint64_t now_us) override {
    if (seen_at_us == 0 && row_text(machine.video(), 1).starts_with("FIN!")) seen_at_us = now_us;
  }
  uint64_t next_wake_us(uint64_t) const override { return seen_at_us != 0 ? 0 : deadline_us_; }

  uint64_t seen_at_us = 0;
  bool quit_sent = false;

 private:
  uint64_t deadline_us_;
};

// Without a terminal to draw on, the bytes a line holds still come in at the
// line's rate: nothing but the line and the clock has to wake the session.
TEST(HeadlessSession, AStreamComesInWithNoClientAskingToBeWoken) {
  const rig::LoopbackListener listener = rig::listen_on_loopback(1);
  // 6 KB, more than a line holds for its UART, at 115200 bit/s: half a second.
  const std::string page = "\x0c" + std::string(6000, 'x') + "\x1f\x41\x41" + "FIN!";
  std::thread service([&] {
    pollfd waited{listener.fd, POLLIN, 0};
    if (poll(&waited, 1, 10'000) != 1) return;
    const int peer = accept(listener.fd, nullptr, nullptr);
    char report[2];
    if (recv(peer, report, 2, MSG_WAITALL) == 2) send(peer, page.data(), page.size(), MSG_NOSIGNAL);
    char rest[64];
    while (recv(peer, rest, sizeof rest, 0) > 0) {
    }
    close(peer);
  });
  std::string error;
  std::unique_ptr<HostLine> line =
      make_line("tcp://127.0.0.1:" + std::to_string(listener.port), LineOptions{}, error);
  ASSERT_TRUE(line) << error;
  SessionHost session({line.get()}, SessionHost::Screen::headless);
  const uint64_t start_us = session.now_us();
  constexpr uint64_t kGiveUpUs = 20'000'000;
  QuitOnPageEnd client(start_us + kGiveUpUs);
  session.add_client(&client);
  {
    pc::Machine machine(session, pc::Adapter::vga);
    machine.attach_line(1, line.get());
    const char* args[] = {"kap", "1", "7", "65535", nullptr};
    try {
      kap_main(4, args);
    } catch (const ProgramEnd&) {
    }
    reset_program_globals();
  }
  line.reset();  // hangs up: the service's reads end
  service.join();
  close(listener.fd);
  ASSERT_NE(client.seen_at_us, 0u) << "the page never came in";
  EXPECT_LT(client.seen_at_us - start_us, kGiveUpUs / 2) << "it came only when the client woke";
}

}  // namespace
}  // namespace host
