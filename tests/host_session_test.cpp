// A live session without the user's terminal: its clients alone see the
// screen and type, on the real clock and poll loop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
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

// Quits once the screen shows `text`, or when `give_up_us` have passed.
class QuitOnText : public SessionClient {
 public:
  QuitOnText(std::string text, uint64_t give_up_us)
      : text_(std::move(text)), give_up_us_(give_up_us) {}
  void after_wait(pc::Machine& machine, uint64_t now_us) override {
    if (start_us_ == 0) start_us_ = now_us;
    if (!quit_sent && (seen || now_us - start_us_ > give_up_us_)) {
      machine.press_key({.scan = 0x2D, .alt = true});
      quit_sent = true;
    }
  }
  void present(pc::Machine& machine, uint64_t) override {
    for (int row = 0; row < 25; ++row) {
      if (row_text(machine.video(), row).find(text_) != std::string::npos) seen = true;
    }
  }
  // No wake-up of its own but its deadline: what it sees comes with the line.
  uint64_t next_wake_us(uint64_t now_us) const override {
    if (quit_sent) return now_us + 10'000;
    if (seen) return now_us;
    return start_us_ == 0 ? now_us + give_up_us_ : start_us_ + give_up_us_;
  }

  bool seen = false;
  bool quit_sent = false;

 private:
  std::string text_;
  uint64_t give_up_us_;
  uint64_t start_us_ = 0;
};

TEST(HeadlessSession, DrawsWhatALineHoldsForItsUart) {
  // A service that sends its whole page at once while the terminal is idle:
  // the line holds it for the UART, which takes it at the line's rate, with
  // nothing else to wake the session.
  std::string page = "\x0c";
  for (int i = 0; i < 20; ++i) page += "line " + std::to_string(i) + "\r\n";
  page += "THE END";
  const rig::LoopbackListener listener = rig::listen_on_loopback(1);
  std::thread service([&] {
    const int peer = accept(listener.fd, nullptr, nullptr);
    if (peer < 0) return;
    // As services do, it answers the terminal's connection report, which
    // comes once the terminal is idle.
    std::string heard;
    char buffer[256];
    ssize_t got = 0;
    while (heard.find("\x13\x53") == std::string::npos &&
           (got = recv(peer, buffer, sizeof buffer, 0)) > 0) {
      heard.append(buffer, static_cast<size_t>(got));
    }
    (void)!send(peer, page.data(), page.size(), MSG_NOSIGNAL);
    while (recv(peer, buffer, sizeof buffer, 0) > 0) {
    }
    close(peer);
  });
  std::string error;
  std::unique_ptr<HostLine> line =
      make_line("tcp://127.0.0.1:" + std::to_string(listener.port), LineOptions{}, error);
  ASSERT_TRUE(line) << error;
  SessionHost session({line.get()}, SessionHost::Screen::headless);
  QuitOnText client("THE END", 5'000'000);
  session.add_client(&client);
  {
    pc::Machine machine(session, pc::Adapter::vga);
    machine.attach_line(1, line.get());
    const char* args[] = {"kap", "1", "9600", nullptr};
    try {
      kap_main(3, args);
    } catch (const ProgramEnd&) {
    }
    reset_program_globals();
  }
  line.reset();  // the service sees the end of the call
  service.join();
  close(listener.fd);
  EXPECT_TRUE(client.seen) << "the whole page reaches the screen";
}

}  // namespace
}  // namespace host
