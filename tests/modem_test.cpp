// The built-in Hayes modem: command lines, result codes, dialling, data mode,
// the "+++" escape, hang-ups. Driven through its DTE side with a fake clock and
// a fake link, as a UART and a remote service would drive it.
#include "host/lines/modem/modem.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>

#include "host/directory/service_directory.h"
#include "host/lines/modem/modem_line.h"

namespace host {
namespace {

// What the test sees of a link the modem dialled, also after the modem let it go.
struct FarEnd {
  // The tests write this to play the service's part. Nothing tells the modem of the change; it
  // sees it when it next looks, which is why a wait(0) or a read follows such a write.
  LinkState state = LinkState::connecting;
  std::string failure;          // why the link failed, as the link tells it
  std::deque<uint8_t> to_send;  // bytes the remote service sends
  std::string received;         // bytes the modem passed on to it
  // Set by the link's destructor, so true means the modem has destroyed the link object, not
  // merely hung it up.
  bool released = false;
  std::string next_call;  // what the service passes the user on to
  bool hung_up = false;   // told to say goodbye
  // True from the start, so a link told to hang up can go at once. A test that wants a slow
  // goodbye sets it to false before the hang-up.
  bool settled = true;    // done saying it
};

class FakeLink : public Link {
 public:
  // The far end is shared with the fixture, so the destructor below can still write to it and the
  // test can read it once this link is gone.
  explicit FakeLink(std::shared_ptr<FarEnd> far_end) : far_end_(std::move(far_end)) {}
  ~FakeLink() override { far_end_->released = true; }

  LinkState link_state() const override { return far_end_->state; }
  std::string failure() const override { return far_end_->failure; }
  std::string next_call() const override { return far_end_->next_call; }
  void transmit(uint8_t byte) override { far_end_->received += static_cast<char>(byte); }
  // An empty queue gives nullopt whatever the state, and a closed link still hands out what is
  // queued. The tests of a remote close need this to see the last bytes delivered.
  std::optional<uint8_t> receive() override {
    if (far_end_->to_send.empty()) return std::nullopt;
    uint8_t byte = far_end_->to_send.front();
    far_end_->to_send.pop_front();
    return byte;
  }
  void set_control_lines(bool, bool) override {}
  void set_format(const pc::LineFormat&) override {}
  // Carrier follows the link state alone: up gives dcd, every other state drops it, even with
  // bytes still queued.
  pc::ModemLines modem_lines() override { return {.dcd = far_end_->state == LinkState::up}; }
  void hang_up() override { far_end_->hung_up = true; }
  bool settled() const override { return far_end_->settled; }

 private:
  std::shared_ptr<FarEnd> far_end_;
};

constexpr uint64_t kSecond = 1'000'000;

LineSpec target(const char* text) {
  LineSpec line_spec;
  line_spec.target = text;
  return line_spec;
}
// The services the modem knows by name besides the demo's 3615.
ServiceLookup test_services() {
  // The entries differ in form on purpose of the dial table: "01 23" holds a space and is reached
  // as 0123 too, and "Teaser" is reached in any mix of upper and lower case.
  ServiceDirectory services;
  services.add({"3614", target("tcp://127.0.0.1:9"), "", "", ""});
  services.add({"01 23", target("ws://example.org/"), "", "", ""});
  services.add({"Teaser", target("ws://teaser.example/ws"), "", "", ""});
  return service_lookup(std::make_shared<const ServiceDirectory>(std::move(services)));
}

// Verbose results begin and end with a line break. A reason told before one therefore carries only
// its leading break, as in "\r\nreason" + kError, and the result's own break ends it.
const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";
const std::string kNoCarrier = "\r\nNO CARRIER\r\n";

class ModemTest : public ::testing::Test {
 protected:
  ModemTest()
      : modem_(test_services(),
               [this](const LineSpec& line_spec, std::string& error) -> std::unique_ptr<Link> {
                 // Noted before the refusal below, so dialled_ counts the attempts that fail as
                 // well. The carrier is noted with it, which keeps both lists in step, one entry
                 // per attempt.
                 dialled_.emplace_back(line_spec.target);
                 carrier_when_dialled_.push_back(modem_.carrier());
                 if (refuse_dial_) {
                   // A null link together with a text is how the dialler says that a target cannot
                   // be tried; the modem shows the text and answers ERROR.
                   error = "the modem cannot dial '" + line_spec.target + "'";
                   return nullptr;
                 }
                 // Each dial gets a far end of its own and far_end_ moves to the newest. A test
                 // that still needs the earlier call must hold its own pointer first.
                 far_end_ = std::make_shared<FarEnd>();
                 far_end_->state = initial_link_state_;
                 return std::make_unique<FakeLink>(far_end_);
               }) {
    // Without DTR there is no terminal to answer. The speed is what the "CONNECT 1200" in the
    // expected answers comes from.
    modem_.set_dtr(true, now_);
    modem_.set_speed(1200);
  }

  void type(std::string_view text) {
    // The clock stands still between the characters, so "+++" typed in one go has pauses of zero.
    for (char c : text) modem_.from_dte(static_cast<uint8_t>(c), now_);
  }
  // What the DTE can read without time passing.
  std::string read_now() {
    std::string out;
    while (std::optional<uint8_t> byte = modem_.to_dte(now_)) out += static_cast<char>(*byte);
    return out;
  }
  // What the DTE reads while the modem lets its carrier settle.
  std::string read() {
    // Takes what is ready, then jumps the clock from timer to timer and reads again, so that a
    // carrier change and the result code held back behind it both come through. Callers must
    // expect now_ to have moved.
    std::string out = read_now();
    for (;;) {
      uint64_t timer = modem_.next_timer_us();
      // A timer more than two settle times away is left for the test to reach with wait(); the 30
      // s for an unanswered call is one. UINT64_MAX, no timer at all, ends the loop here too.
      if (timer > now_ + 2 * Modem::kCarrierSettleUs) return out;
      // A timer may already be due or past, and the clock must not run backwards.
      now_ = std::max(now_, timer);
      out += read_now();
    }
  }
  // A command line ended by the Enter key, and the modem's answer.
  std::string command(std::string_view line) {
    // With echo on, the returned text starts with the typed line itself: "AT" gives "AT\r" and
    // then OK.
    type(line);
    type("\r");
    return read();
  }
  void wait(uint64_t us) {
    now_ += us;
    // wait(0) is of use too: it lets the modem notice a changed link without any time passing.
    modem_.poll(now_);
  }
  // Dials the demo number, answered at once; leaves the modem in data mode.
  void connect() {
    // This stays set after the call, so later dials are answered at once as well unless the test
    // puts it back to connecting. Echo stays off too. The command below also reads away the
    // CONNECT.
    initial_link_state_ = LinkState::up;
    command("ATE0DT3615");
    // An ASSERT in a helper leaves only the helper; the calling test goes on after the failure.
    ASSERT_TRUE(modem_.carrier());
  }
  // Guard time, "+++", guard time: back to command mode.
  void escape() {
    // The pluses are 0.1 s apart, well within the guard time, and 1.1 s of silence follow the last
    // one. Earlier output must have been read beforehand, since the answer is compared with OK
    // alone.
    wait(kSecond);
    for (int i = 0; i < 3; ++i) {
      type("+");
      wait(kSecond / 10);
    }
    wait(kSecond);
    ASSERT_EQ(read(), kOk);
  }

  uint64_t now_ = 5 * kSecond;
  LinkState initial_link_state_ = LinkState::connecting;
  bool refuse_dial_ = false;
  std::vector<std::string> dialled_;
  // Entry i belongs to entry i of dialled_: whether the carrier was still up at that moment.
  std::vector<bool> carrier_when_dialled_;
  std::shared_ptr<FarEnd> far_end_;
  // Declared last so that it is built after, and destroyed before, the members its dialler uses.
  // The dialler also asks the modem for its carrier, which works because it runs only when a call
  // is dialled.
  Modem modem_;
};

// Command lines typed with echo off, and the exact answer.
struct CommandCase {
  const char* line;
  std::string answer;
};

class ModemCommandTest : public ModemTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ModemCommandTest, AnswersTheLine) {
  // Each case has a fresh modem, which starts with echo on. The answer to this line is dropped, so
  // the answers in the table hold no typed text.
  command("ATE0");
  EXPECT_EQ(command(GetParam().line), GetParam().answer) << GetParam().line;
}

// A letter without a number counts as 0: the Q in "ATV0E0Q" leaves results on, hence "0\r", while
// "ATQ1" answers nothing. A change of form applies to the line's own answer, so "ATV0" already
// says "0\r". An unknown number ends in NO CARRIER (3) but an unknown name in ERROR (4), and the
// reason is told only in the verbose form. Numbers too big for 32 bits are refused like others out
// of range.
INSTANTIATE_TEST_SUITE_P(
    Commands, ModemCommandTest,
    ::testing::Values(
        CommandCase{"AT", kOk}, CommandCase{"at", kOk}, CommandCase{"At e0", kOk},
        CommandCase{"ATZ", "\r\nOK\r\n"}, CommandCase{"ATZ1", kError}, CommandCase{"ATH", kOk},
        CommandCase{"ATH0", kOk}, CommandCase{"ATH1", kError}, CommandCase{"ATE0V1", kOk},
        CommandCase{"ATE2", kError}, CommandCase{"ATV0", "0\r"}, CommandCase{"ATV0E0Q", "0\r"},
        CommandCase{"ATE0J", kError}, CommandCase{"ATA", kError},
        // What initialisation strings set: accepted in the ranges a Hayes
        // modem takes, refused beyond them.
        CommandCase{"ATM0", kOk}, CommandCase{"ATL1", kOk}, CommandCase{"AT&F", kOk},
        CommandCase{"AT&C1", kOk}, CommandCase{"AT&D2", kOk}, CommandCase{"ATX4", kOk},
        CommandCase{"ATQ0", kOk}, CommandCase{"ATS0=0", kOk}, CommandCase{"ATB0", kOk},
        CommandCase{"at&k3\\n3%c0", kOk}, CommandCase{"ATS7=60 S0=0 S95=255", kOk},
        CommandCase{"AT&FE0M1L2X4&C1&D2Q0V1S0=0", kOk}, CommandCase{"ATQ1", ""},
        CommandCase{"ATX5", kError}, CommandCase{"ATM4", kError}, CommandCase{"AT&C2", kError},
        CommandCase{"AT&D4", kError}, CommandCase{"AT&Z", kError}, CommandCase{"ATS0", kError},
        CommandCase{"ATS=1", kError}, CommandCase{"ATS0=256", kError},
        CommandCase{"ATS256=1", kError}, CommandCase{"ATM0X9999999999", kError},
        CommandCase{"ATI", "\r\nKAP built-in Hayes modem\r\n" + kOk},
        CommandCase{"ATI0", "\r\nKAP built-in Hayes modem\r\n" + kOk},
        CommandCase{"ATV0I", "KAP built-in Hayes modem\r\n0\r"},
        // Online again needs a connection.
        CommandCase{"ATO", kNoCarrier}, CommandCase{"ATV0O", "3\r"},
        // Dialling nothing, and a number nobody has.
        CommandCase{"ATD", kError}, CommandCase{"ATDT", kError}, CommandCase{"ATDT  ", kError},
        CommandCase{"ATDT 5551234", "\r\nno service has the number 5551234" + kNoCarrier},
        CommandCase{"ATV0DT 5551234", "3\r"},
        // A name no services file gives, and an address no line form takes.
        CommandCase{"ATDT nosuch", "\r\nno service is called 'nosuch'" + kError},
        CommandCase{"ATD no such", "\r\nno service is called 'nosuch'" + kError},
        CommandCase{"ATV0DT nosuch", "4\r"},
        // Not commands: a modem stays silent.
        CommandCase{"", ""}, CommandCase{"hello", ""}, CommandCase{"A T", ""},
        // Noise before the attention letters is skipped.
        CommandCase{"D\x13"
                    "xATV1",
                    kOk}));

TEST_F(ModemTest, EchoesTypingAndEditsWithBackspace) {
  type("ATX");
  EXPECT_EQ(read(), "ATX");
  type("\b");
  // Back, a blank over the character, back again: this wipes the X from the screen as well as from
  // the line.
  EXPECT_EQ(read(), "\b \b");
  // What remains is "ATE0". The line that turns echo off is still echoed to its end, because it
  // takes effect only once Enter has come.
  type("E0\r");
  EXPECT_EQ(read(), "E0\r" + kOk);
  // Echo is off now; Backspace still edits.
  EXPECT_EQ(command("ATX\bH"), kOk);
  EXPECT_EQ(command("ATE1"), kOk);
  EXPECT_EQ(command("AT"), "AT\r" + kOk);
}

TEST_F(ModemTest, BackspaceOnAnEmptyLineEchoesNothing) {
  // With nothing typed there is nothing to take back; an echo would rub out whatever stands left
  // of the cursor. The next command must also be unharmed.
  type("\b\b");
  EXPECT_EQ(read(), "");
  EXPECT_EQ(command("AT"), "AT\r" + kOk);
}

TEST_F(ModemTest, OverlongLineIsAnError) {
  command("ATE0");
  // The line is two characters over the limit: "AT" plus as many spaces as a whole line may hold.
  // Spaces mean nothing to the modem, so only the length can cause the error, and the rest must
  // not spill into the next command.
  EXPECT_EQ(command("AT" + std::string(Modem::kMaxCommandLine, ' ')), kError);
  EXPECT_EQ(command("AT"), kOk);
}

TEST_F(ModemTest, ResetRestoresEchoWordsAndResults) {
  for (const char* reset : {"ATZ", "AT&F"}) {
    command("ATE0V0Q1");
    // Q1 silences results and E0 the echo, so nothing comes back at all.
    EXPECT_EQ(command("AT"), "");
    // The answer already speaks with the settings the reset brought back.
    EXPECT_EQ(command(reset), kOk) << reset;
    // The typed text in the answer shows that echo is back. The reset line above was itself typed
    // with echo still off.
    EXPECT_EQ(command("AT"), "AT\r" + kOk) << reset;
  }
}

TEST_F(ModemTest, ASlashRepeatsTheLastCommandLineWithoutEnter) {
  // The slash alone sets it off, so no Enter is sent here or below.
  type("A/");
  EXPECT_EQ(read(), "A/" + kError);  // nothing to repeat yet
  command("ATE0");
  EXPECT_EQ(command("ATI"), "\r\nKAP built-in Hayes modem\r\n" + kOk);
  type("a/");
  EXPECT_EQ(read(), "\r\nKAP built-in Hayes modem\r\n" + kOk);
  // A line that is not a command leaves the last one in place.
  command("hello");
  command("ATDT 3614");
  far_end_->state = LinkState::refused;
  // Only this poll makes the modem see the refusal. The call must be over before A/ can dial
  // again.
  wait(0);
  EXPECT_EQ(read(), "\r\nBUSY\r\n");
  type("A/");
  read();
  EXPECT_EQ(dialled_, (std::vector<std::string>{"tcp://127.0.0.1:9", "tcp://127.0.0.1:9"}));
}

TEST_F(ModemTest, AtdlRedialsTheLastNumber) {
  command("ATE0");
  // This leaves no entry in dialled_, so the three expected at the end are the first call and two
  // repeats.
  EXPECT_EQ(command("ATDL"), kError);  // nothing dialled yet
  command("ATDT 01 23");
  type("x");  // abandons the call
  EXPECT_EQ(read(), kNoCarrier);
  command("ATDL");
  // The repeat is dropped by DTR this time instead of by a key; neither way of ending a call may
  // lose the number.
  modem_.set_dtr(false, now_);
  modem_.set_dtr(true, now_);
  read();
  // The same command in lower case and with a space before the L.
  command("ATD l");
  EXPECT_EQ(dialled_, (std::vector<std::string>{"ws://example.org/", "ws://example.org/",
                                                "ws://example.org/"}));
}

TEST_F(ModemTest, CallPassedOnIsDialledOnceItsCarrierIsDown) {
  connect();
  far_end_->to_send = {'b', 'y', 'e'};
  // The space is part of the check: the number passed on is looked up like a typed one and reaches
  // 3614.
  far_end_->next_call = "36 14";
  far_end_->state = LinkState::closed;
  // connect() left this at up; the second call has to ring so that its CONNECT can be watched
  // apart.
  initial_link_state_ = LinkState::connecting;
  EXPECT_EQ(read(), "bye" + kNoCarrier);
  EXPECT_FALSE(modem_.carrier());
  // The dial tone first: the DTE has time to see the first call gone.
  const uint64_t dial_at = modem_.next_timer_us();
  // One settle time is taken off because read() has already moved the clock on past the fall of
  // the carrier to the NO CARRIER that follows it.
  EXPECT_GE(dial_at, now_ + Modem::kDialToneWaitUs - Modem::kCarrierSettleUs);
  // Stops one microsecond short of the timer, where nothing may be dialled yet; the wait(1)
  // further down lands exactly on it.
  wait(dial_at - now_ - 1);
  EXPECT_EQ(dialled_.size(), 1u);
  wait(1);
  EXPECT_EQ(dialled_, (std::vector<std::string>{"demo", "tcp://127.0.0.1:9"}));
  // The carrier was down at both dials, so the DTE never sees the two calls run into one.
  EXPECT_EQ(carrier_when_dialled_, (std::vector<bool>{false, false}));
  far_end_->state = LinkState::up;
  wait(0);
  EXPECT_EQ(read(), "\r\nCONNECT 1200\r\n");
  EXPECT_TRUE(modem_.carrier());
  // It is the last number now.
  modem_.set_dtr(false, now_);
  modem_.set_dtr(true, now_);
  read();
  command("ATDL");
  EXPECT_EQ(dialled_.back(), "tcp://127.0.0.1:9");
}

TEST_F(ModemTest, HangingUpCancelsTheCallPassedOn) {
  connect();
  far_end_->next_call = "3614";
  far_end_->state = LinkState::closed;
  // No bytes are queued, so this read finds the link closed and the next call gets noted. DTR must
  // fall after that, or there would be no pending call to cancel.
  modem_.to_dte(now_);  // the modem notices the end
  modem_.set_dtr(false, now_);
  modem_.set_dtr(true, now_);
  read();
  wait(kSecond);
  read();
  EXPECT_EQ(dialled_, (std::vector<std::string>{"demo"}));
}

TEST_F(ModemTest, DialsAnAddressAsLongAsTheLongestLine) {
  command("ATE0");
  const std::string prefix = "ATDT wss://example.org:8443/";
  // The prefix takes 28 characters, so 227 letters fill the line up to its limit of 255, Enter not
  // counted. The address itself is then 250 characters long and must arrive uncut.
  const std::string url =
      "wss://example.org:8443/" + std::string(Modem::kMaxCommandLine - prefix.size(), 'p');
  ASSERT_EQ(("ATDT " + url).size(), 255u);
  command("ATDT " + url);
  ASSERT_EQ(dialled_.size(), 1u);
  EXPECT_EQ(dialled_[0], url);
}

// What each dial string reaches.
struct DialCase {
  const char* line;
  const char* target;
};

class ModemDialTest : public ModemTest, public ::testing::WithParamInterface<DialCase> {};

TEST_P(ModemDialTest, DialsTheTarget) {
  command(GetParam().line);
  // The link stays connecting, so the call gives no result; what the dialler was handed is all
  // that counts here.
  ASSERT_EQ(dialled_.size(), 1u) << GetParam().line;
  EXPECT_EQ(dialled_[0], GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(
    DialStrings, ModemDialTest,
    ::testing::Values(
        DialCase{"ATDT 3615", "demo"}, DialCase{"ATDT 36 15", "demo"}, DialCase{"atdt3615", "demo"},
        DialCase{"ATD3615", "demo"}, DialCase{"ATDP 3615", "demo"},
        DialCase{"ATDT3614", "tcp://127.0.0.1:9"}, DialCase{"ATDT 0123", "ws://example.org/"},
        DialCase{"ATDT 01 23", "ws://example.org/"},
        DialCase{"ATDT example.org:23", "example.org:23"},
        DialCase{"ATDT 127.0.0.1:8023", "127.0.0.1:8023"}, DialCase{"ATDTtcp://h:1", "tcp://h:1"},
        DialCase{"ATDtcp://h:1", "tcp://h:1"}, DialCase{"ATD TCP://h:1", "tcp://h:1"},
        DialCase{"ATDT ws://h/Path", "ws://h/Path"},
        DialCase{"ATDT wss://h:8443/", "wss://h:8443/"},
        DialCase{"ATDT WS://h/Path protocol=tty", "ws://h/Path"}, DialCase{"ATE0V1DT3615", "demo"},
        // Names, in any case, with or without the tone letter.
        DialCase{"ATDT teaser", "ws://teaser.example/ws"},
        DialCase{"atdtTEASER", "ws://teaser.example/ws"},
        DialCase{"ATD Teaser", "ws://teaser.example/ws"},
        DialCase{"ATDteaser", "ws://teaser.example/ws"},
        DialCase{"ATDP TeAsEr", "ws://teaser.example/ws"},
        // What is not a name is an address as before.
        DialCase{"ATDT teaser:23", "teaser:23"}));

TEST_F(ModemTest, TargetThatCannotBeTriedIsAnErrorThatSaysWhy) {
  refuse_dial_ = true;
  command("ATE0");
  EXPECT_EQ(command("ATDT nowhere:23"), "\r\nthe modem cannot dial 'nowhere:23'" + kError);
  EXPECT_FALSE(modem_.carrier());
  // In numeric form the code comes alone, without the dialler's text.
  EXPECT_EQ(command("ATV0DT nowhere:23"), "4\r");
}

// How a call ends up, and what the modem says.
struct OutcomeCase {
  LinkState state;
  std::string verbose;
  std::string numeric;
  bool carrier;
};

class ModemOutcomeTest : public ModemTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ModemOutcomeTest, ReportsTheOutcome) {
  for (bool verbose : {true, false}) {
    // Ends the call that the first round may have left up; otherwise the second round would type
    // its commands into data mode. In the first round there is no call and this does nothing.
    modem_.set_dtr(false, now_);
    modem_.set_dtr(true, now_);
    command(verbose ? "ATE0V1" : "ATE0V0");
    command("ATDT 3614");
    EXPECT_EQ(read(), "");  // still ringing
    EXPECT_FALSE(modem_.carrier());
    wait(kSecond);
    // The link changes after a second of ringing, and the poll that follows must turn it into the
    // one result expected.
    far_end_->state = GetParam().state;
    wait(0);
    EXPECT_EQ(read(), verbose ? GetParam().verbose : GetParam().numeric);
    EXPECT_EQ(modem_.carrier(), GetParam().carrier);
    // Only a call that came up keeps its link; after any failure the modem has let it go.
    EXPECT_EQ(far_end_->released, !GetParam().carrier);
  }
}

TEST_F(ModemTest, TellsWhyACallFailedOnALineBeforeTheResult) {
  // Lines hold at most 39 characters, and "the service refused the WebSocket: HTTP" is exactly
  // that long. A word longer than a line is split: 50 letters become 39 and 11, and the text goes
  // on after the 11. Three lines are the limit; the third ends in "..." after the last word that
  // leaves room for the dots. An empty reason adds no line, as with NO ANSWER.
  const struct {
    LinkState state;
    std::string failure;
    std::string verbose;
  } cases[] = {
      // In a page's 40 columns, broken between words.
      {LinkState::refused, "the service refused the WebSocket: HTTP 400 Bad Request",
       "\r\nthe service refused the WebSocket: HTTP\r\n400 Bad Request\r\nBUSY\r\n"},
      {LinkState::closed,
       std::string(50, 'x') + " then more words than three lines of the page "
                              "can hold, so the last is cut short where the text goes on and on",
       "\r\n" + std::string(39, 'x') + "\r\n" + std::string(11, 'x') +
           " then more words than three\r\nlines of the page can hold, so the..." + kNoCarrier},
      // What came from the far end cannot drive the terminal.
      {LinkState::closed, "closed (1003: \x1b[2Jbye\x9b)",
       "\r\nclosed (1003: ?[2Jbye?)" + kNoCarrier},
      // The line stays ASCII: accents go, what has no ASCII spelling is '?'.
      {LinkState::closed, "closed (4000: ferm\u00e9 \u00e0 cl\u00e9 \u2013 \u0153uvre \u4e00)",
       "\r\nclosed (4000: ferme a cle - oeuvre ?)" + kNoCarrier},
      {LinkState::timed_out, "", "\r\nNO ANSWER\r\n"},
  };
  for (const auto& c : cases) {
    // Brings back the words that the end of the previous round switched off.
    command("ATE0V1");
    command("ATDT 3614");
    far_end_->failure = c.failure;
    far_end_->state = c.state;
    wait(0);
    EXPECT_EQ(read(), c.verbose);
    command("ATV0");
    command("ATDT 3614");
    far_end_->failure = c.failure;
    far_end_->state = c.state;
    wait(0);
    const std::string numeric = read();
    // The numeric form is meant for programs, so no reason may come before the code.
    EXPECT_EQ(numeric.find("service"), std::string::npos) << numeric;
  }
  // A call that ends after it was up says why too.
  command("ATE0V1");
  connect();
  // connect() has already read the CONNECT, so nothing may be left over.
  EXPECT_EQ(read(), "") << modem_.carrier();
  EXPECT_TRUE(modem_.carrier()) << dialled_.back();
  far_end_->failure = "the service closed the connection (1000)";
  far_end_->state = LinkState::closed;
  wait(0);
  // The reason has 40 characters, one more than a line holds, so "(1000)" moves to the next line.
  EXPECT_EQ(read(), "\r\nthe service closed the connection\r\n(1000)" + kNoCarrier);
}

// The links give no reason here, so the result stands alone. Unreachable and closed look the same
// to the DTE: NO CARRIER, or 3.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ModemOutcomeTest,
    ::testing::Values(OutcomeCase{LinkState::up, "\r\nCONNECT 1200\r\n", "5\r", true},
                      OutcomeCase{LinkState::refused, "\r\nBUSY\r\n", "7\r", false},
                      OutcomeCase{LinkState::timed_out, "\r\nNO ANSWER\r\n", "8\r", false},
                      OutcomeCase{LinkState::unreachable, kNoCarrier, "3\r", false},
                      OutcomeCase{LinkState::closed, kNoCarrier, "3\r", false}));

// CONNECT names the DTE's speed; numbers follow the usual table.
struct SpeedCase {
  uint32_t speed;
  std::string verbose;
  std::string numeric;
};

class ModemSpeedTest : public ModemTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(ModemSpeedTest, ConnectNamesTheSpeed) {
  initial_link_state_ = LinkState::up;
  // Set before dialling, replacing the fixture's 1200.
  modem_.set_speed(GetParam().speed);
  command("ATE0");
  EXPECT_EQ(command("ATDT3615"), GetParam().verbose);
  // The first call has to end before the second dial, since a modem with a call up takes no other.
  modem_.set_dtr(false, now_);
  modem_.set_dtr(true, now_);
  read();
  EXPECT_EQ(command("ATV0DT3615"), GetParam().numeric);
}

// A speed without a code of its own, such as 75, is reported as 1, the plain CONNECT. Speed 0
// means none is known, so the words name none either.
INSTANTIATE_TEST_SUITE_P(Speeds, ModemSpeedTest,
                         ::testing::Values(SpeedCase{1200, "\r\nCONNECT 1200\r\n", "5\r"},
                                           SpeedCase{300, "\r\nCONNECT 300\r\n", "1\r"},
                                           SpeedCase{2400, "\r\nCONNECT 2400\r\n", "10\r"},
                                           SpeedCase{4800, "\r\nCONNECT 4800\r\n", "11\r"},
                                           SpeedCase{9600, "\r\nCONNECT 9600\r\n", "12\r"},
                                           SpeedCase{19200, "\r\nCONNECT 19200\r\n", "16\r"},
                                           SpeedCase{75, "\r\nCONNECT 75\r\n", "1\r"},
                                           SpeedCase{0, "\r\nCONNECT\r\n", "1\r"}));

TEST_F(ModemTest, CallNobodyAnswersGivesUpAfterThirtySeconds) {
  // The README promises NO ANSWER after 30 s.
  constexpr uint64_t kReadmeWait = 30 * kSecond;
  command("ATE0DT3614");
  // Nothing else is due sooner, so the limit for the answer is the modem's next timer, counted
  // from the dial.
  EXPECT_EQ(modem_.next_timer_us(), now_ + kReadmeWait);
  wait(kReadmeWait - 1);
  // read() would not do here: the timer is one microsecond away, and it would move the clock onto
  // it.
  EXPECT_EQ(read_now(), "");
  wait(1);
  // The link gave no reason of its own, so this one comes from the modem.
  EXPECT_EQ(read(), "\r\nno answer within 30 s\r\nNO ANSWER\r\n");
  EXPECT_TRUE(far_end_->released);
  EXPECT_EQ(modem_.next_timer_us(), UINT64_MAX);
}

TEST_F(ModemTest, ALinkSayingGoodbyeIsKeptUntilItHasSettledEvenWhenTheNextCallIsUp) {
  command("ATE0");
  connect();
  // Kept by hand because the next connect() points far_end_ at the new call.
  std::shared_ptr<FarEnd> first = far_end_;
  // From here the link counts as still saying goodbye, so the hang-up below must keep the object
  // alive instead of destroying it.
  first->settled = false;
  modem_.set_dtr(false, now_);
  modem_.set_dtr(true, now_);
  EXPECT_EQ(read(), kNoCarrier);
  EXPECT_TRUE(first->hung_up);
  EXPECT_FALSE(first->released);
  EXPECT_FALSE(modem_.settled());
  connect();
  // The old link waits in this list beside the current one, so a new call need not wait for it.
  EXPECT_EQ(modem_.closing_links().size(), 1u);
  first->settled = true;
  // A poll is what clears out settled links; the new call must survive it.
  wait(0);
  EXPECT_TRUE(first->released);
  EXPECT_FALSE(far_end_->released);
  // At the program's end the call goes too, without a word to the DTE.
  modem_.hang_up(now_);
  EXPECT_TRUE(far_end_->hung_up);
  EXPECT_TRUE(far_end_->released);
  EXPECT_TRUE(modem_.settled());
  EXPECT_EQ(read(), "");
}

TEST_F(ModemTest, KeyWhileDiallingAbortsTheCall) {
  command("ATE0DT3614");
  wait(kSecond);
  type("x");
  // The link is still connecting, so the key cannot be data: it gives up the call and is itself
  // swallowed.
  EXPECT_EQ(read(), kNoCarrier);
  EXPECT_TRUE(far_end_->released);
  EXPECT_EQ(far_end_->received, "");
  EXPECT_EQ(command("AT"), kOk);  // the key was not the start of a command
}

TEST_F(ModemTest, DataModeIsTransparentBothWays) {
  connect();
  read();
  std::string all_bytes;
  // The counter is an int because a byte would wrap from 255 to 0 and never end the loop. The 256
  // values include control characters and a single '+', which is no escape.
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  // In data mode this is text for the far end, not a hang-up.
  type("ATH\r");
  type(all_bytes);
  EXPECT_EQ(far_end_->received, "ATH\r" + all_bytes);
  far_end_->to_send.assign(all_bytes.begin(), all_bytes.end());
  EXPECT_EQ(read(), all_bytes);
  EXPECT_TRUE(modem_.carrier());
}

TEST_F(ModemTest, ResultComesBeforeTheFarEndsFirstBytes) {
  initial_link_state_ = LinkState::connecting;
  command("ATE0DT3614");
  far_end_->state = LinkState::up;
  // Both the state and the bytes are there before the modem looks again, so it has to hold the
  // bytes back until CONNECT has gone out.
  far_end_->to_send = {'h', 'i'};
  EXPECT_EQ(read(), "\r\nCONNECT 1200\r\nhi");
}

TEST_F(ModemTest, EscapeReturnsToCommandModeWithTheCallUp) {
  connect();
  read();
  escape();
  // Whether three pluses are an escape shows only after the silence that follows them, and by then
  // they have been sent on.
  EXPECT_EQ(far_end_->received, "+++");  // the far end sees them too
  EXPECT_TRUE(modem_.carrier());
  EXPECT_EQ(command("AT"), kOk);
  EXPECT_EQ(far_end_->received, "+++");
  // Held while in command mode, delivered once online again.
  far_end_->to_send = {'p', 'a', 'g', 'e'};
  // The modem leaves the bytes in the link's queue while it takes commands, so none are lost or
  // mixed with results.
  EXPECT_EQ(read(), "");
  EXPECT_EQ(command("ATO"), "\r\nCONNECT 1200\r\npage");
  type("x");
  EXPECT_EQ(far_end_->received, "+++x");
}

TEST_F(ModemTest, HangUpFromCommandModeAfterEscape) {
  connect();
  read();
  escape();
  EXPECT_EQ(command("ATDT3615"), kError);  // one call at a time
  // A hang-up asked for by command answers OK; NO CARRIER is for calls that end in other ways.
  EXPECT_EQ(command("ATH"), kOk);
  EXPECT_FALSE(modem_.carrier());
  EXPECT_TRUE(far_end_->released);
}

// The "+++" escape with its guard times: which timings count.
struct EscapeCase {
  const char* name;
  uint64_t quiet_before_us;
  // The pauses after the first and after the second plus. Each must be shorter than the guard
  // time.
  uint64_t between_us[2];
  const char* after;  // a byte typed half a guard time after, or nothing
  bool escapes;
};

class ModemEscapeTest : public ModemTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(ModemEscapeTest, GuardTimes) {
  const EscapeCase& c = GetParam();
  connect();
  read();
  // An ordinary byte marks the point from which the silence before the first plus is counted.
  type("x");
  wait(c.quiet_before_us);
  type("+");
  wait(c.between_us[0]);
  type("+");
  wait(c.between_us[1]);
  type("+");
  if (*c.after) {
    wait(kSecond / 2);
    type(c.after);
  }
  wait(kSecond);
  // A second round of silence, in which a late and unwanted OK would still show up.
  wait(kSecond);
  EXPECT_EQ(read(), c.escapes ? kOk : "") << c.name;
  EXPECT_EQ(far_end_->received, std::string("x+++") + c.after) << c.name;
  EXPECT_TRUE(modem_.carrier());
}

// The limits are tested to the microsecond. Silence before must last the full 1,000,000: 999,999
// is too short. Between pluses it is the other way round: 999,999 still counts as one sequence and
// 1,000,000 breaks it. A fourth plus half a second after the third falls into the guard time and
// spoils the escape like any other byte.
INSTANTIATE_TEST_SUITE_P(
    Escapes, ModemEscapeTest,
    ::testing::Values(EscapeCase{"quiet", kSecond, {kSecond / 10, kSecond / 10}, "", true},
                      EscapeCase{"slow typing", kSecond, {kSecond - 1, kSecond - 1}, "", true},
                      EscapeCase{"no silence before", kSecond - 1, {1000, 1000}, "", false},
                      EscapeCase{"gap between", kSecond, {kSecond / 10, kSecond}, "", false},
                      EscapeCase{"byte after", kSecond, {1000, 1000}, "y", false},
                      EscapeCase{"fourth plus", kSecond, {1000, 1000}, "+", false}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "slow typing"
      // becomes "slow_typing".
      std::string name = info.param.name;
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      return name;
    });

TEST_F(ModemTest, EscapeWaitsForTheSilenceAfter) {
  connect();
  read();
  wait(kSecond);
  type("+++");
  // The silence is counted from the last plus, and the modem announces when it ends so that the
  // host loop wakes in time.
  EXPECT_EQ(modem_.next_timer_us(), now_ + kSecond);
  wait(kSecond - 1);
  EXPECT_EQ(read_now(), "");
  wait(1);
  EXPECT_EQ(read(), kOk);
}

TEST_F(ModemTest, DtrDropHangsUp) {
  connect();
  read();
  modem_.set_dtr(false, now_);
  // The link goes at once, while the carrier and the NO CARRIER need the read below to settle.
  EXPECT_TRUE(far_end_->released);
  EXPECT_EQ(read(), kNoCarrier);
  EXPECT_FALSE(modem_.carrier());
  now_ += kSecond / 2;
  modem_.set_dtr(true, now_);
  // Raising DTR again is silent; the result came with the drop.
  EXPECT_EQ(read(), "");
  EXPECT_EQ(command("AT"), kOk);
}

TEST_F(ModemTest, DtrDropWhileDiallingAbortsTheCall) {
  command("ATE0DT3614");
  modem_.set_dtr(false, now_);
  EXPECT_EQ(read(), kNoCarrier);
  EXPECT_TRUE(far_end_->released);
}

TEST_F(ModemTest, DtrDropWithoutACallIsSilent) {
  command("ATE0");
  type("AT");
  modem_.set_dtr(false, now_);
  modem_.set_dtr(true, now_);
  EXPECT_EQ(read(), "");
  // Had the "AT" been kept, this would complete "ATI" and the modem would name itself.
  EXPECT_EQ(command("I"), "");  // the half-typed line is gone
}

TEST_F(ModemTest, RemoteCloseDeliversTheLastBytesThenNoCarrier) {
  connect();
  read();
  far_end_->to_send = {'b', 'y', 'e'};
  far_end_->state = LinkState::closed;
  wait(0);
  EXPECT_TRUE(modem_.carrier());  // the last page is still coming
  EXPECT_EQ(modem_.to_dte(now_), 'b');
  EXPECT_EQ(modem_.to_dte(now_), 'y');
  EXPECT_EQ(modem_.to_dte(now_), 'e');
  // Even with the last byte taken the carrier stays up for the settle time, so the DTE does not
  // lose that byte.
  EXPECT_TRUE(modem_.carrier());
  std::string rest = read();
  EXPECT_FALSE(modem_.carrier());
  EXPECT_EQ(rest, kNoCarrier);
  EXPECT_TRUE(far_end_->released);
  EXPECT_EQ(command("AT"), kOk);
}

TEST_F(ModemTest, RemoteCloseInCommandModeSaysNoCarrier) {
  connect();
  read();
  escape();
  far_end_->state = LinkState::closed;
  wait(0);
  EXPECT_EQ(read(), kNoCarrier);
  EXPECT_FALSE(modem_.carrier());
  // The call is really over, so there is nothing to go back online to.
  EXPECT_EQ(command("ATO"), kNoCarrier);
}

// What the DTE sees, millisecond by millisecond: bytes, and the carrier
// rising (+) or falling (-).
struct Event {
  uint64_t at_us;
  char what;
  bool is_carrier;
};

class ModemCarrierTimingTest : public ModemTest {
 protected:
  std::vector<Event> watch(uint64_t for_us) {
    std::vector<Event> events;
    // The level at the start is no event; only changes from it are recorded.
    bool carrier = modem_.carrier();
    for (uint64_t end = now_ + for_us; now_ < end; now_ += 1000) {
      modem_.poll(now_);
      // The carrier is looked at before the bytes, so a change and a byte in the same millisecond
      // are listed in that order, with a gap of zero that the check below rejects.
      if (modem_.carrier() != carrier) {
        carrier = modem_.carrier();
        events.push_back({now_, carrier ? '+' : '-', true});
      }
      while (std::optional<uint8_t> byte = modem_.to_dte(now_)) {
        events.push_back({now_, static_cast<char>(*byte), false});
      }
    }
    return events;
  }
  // The one carrier change: no byte within the settle time either side, and
  // the bytes after it spell `after`.
  void expect_lone_carrier_change(const std::vector<Event>& events, char change,
                                  const std::string& after) {
    auto found =
        std::find_if(events.begin(), events.end(), [](const Event& e) { return e.is_carrier; });
    // Without a change `found` points past the end, and the lines below would read through it.
    ASSERT_NE(found, events.end());
    EXPECT_EQ(found->what, change);
    std::string text;
    for (const Event& e : events) {
      if (e.is_carrier) {
        // Compares addresses, not contents: any carrier event other than the first one found
        // fails.
        EXPECT_EQ(&e, &*found) << "one carrier change only";
        continue;
      }
      // The times are unsigned, so the smaller is taken from the larger; a plain difference would
      // wrap to a huge gap and pass.
      uint64_t gap = e.at_us > found->at_us ? e.at_us - found->at_us : found->at_us - e.at_us;
      EXPECT_GE(gap, Modem::kCarrierSettleUs) << "byte " << int(e.what);
      // Bytes before the change are checked for their distance only and do not enter the text.
      if (e.at_us > found->at_us) text += e.what;
    }
    EXPECT_EQ(text, after);
  }
};

TEST_F(ModemCarrierTimingTest, CarrierRisesAloneBeforeConnect) {
  initial_link_state_ = LinkState::up;
  // Typed without command(), whose read() would run the clock through the very moments to be
  // watched.
  type("ATE0DT3615\r");
  std::vector<Event> events = watch(kSecond);
  // The echo goes out before the call is up.
  std::string echo;
  for (size_t i = 0; i < events.size() && !events[i].is_carrier; ++i) echo += events[i].what;
  EXPECT_EQ(echo, "ATE0DT3615\r");
  expect_lone_carrier_change(events, '+', "\r\nCONNECT 1200\r\n");
}

TEST_F(ModemCarrierTimingTest, DtrDropLetsTheLastByteSettleFirst) {
  connect();
  read();
  far_end_->to_send = {'p'};
  // Lets the settling after CONNECT run out, so that only the hang-up's own timing is measured.
  now_ += kSecond;
  EXPECT_EQ(modem_.to_dte(now_), 'p');
  modem_.set_dtr(false, now_);
  std::vector<Event> events = watch(kSecond);
  // This byte was read before watch() began. watch() has since moved the clock on by exactly one
  // second, so taking that off gives the moment it was read, which is also when DTR fell.
  events.insert(events.begin(), {now_ - kSecond, 'p', false});
  expect_lone_carrier_change(events, '-', kNoCarrier);
}

TEST_F(ModemCarrierTimingTest, RemoteCloseDropsCarrierAfterTheLastByte) {
  connect();
  read();
  far_end_->to_send = {'b', 'y', 'e'};
  far_end_->state = LinkState::closed;
  std::vector<Event> events = watch(kSecond);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::string({events[0].what, events[1].what, events[2].what}), "bye");
  events.erase(events.begin(), events.begin() + 2);  // the settle counts from the 'e'
  expect_lone_carrier_change(events, '-', kNoCarrier);
}

TEST_F(ModemTest, CallAfterHangUpWorks) {
  connect();
  read();
  modem_.set_dtr(false, now_);
  modem_.set_dtr(true, now_);
  // Takes the NO CARRIER of the first call and lets its carrier settle, so that the next answer
  // holds the CONNECT alone.
  read();
  EXPECT_EQ(command("ATDT3615"), "\r\nCONNECT 1200\r\n");
  EXPECT_EQ(dialled_.size(), 2u);
  EXPECT_TRUE(modem_.carrier());
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The modem behind a UART: the link's descriptors and timers reach the host
// loop, and the carrier shows in the modem lines.
class PolledLink : public FakeLink {
 public:
  PolledLink(std::shared_ptr<FarEnd> far_end, int fd) : FakeLink(std::move(far_end)), fd_(fd) {}
  void watch(PollLoop& loop) override {
    // The callback holds a pointer to this link, so the loop must not wait again once the link is
    // destroyed.
    loop.watch(fd_, POLLIN, [this](short revents) { reported.push_back(revents); });
  }
  void on_wake() override { ++wakes; }
  // A fixed value that the test can recognise when it comes back through the line.
  uint64_t next_timer_us() const override { return 777; }
  std::vector<short> reported;
  int wakes = 0;

 private:
  int fd_;
};

TEST(ModemLineTest, PassesTheLinksDescriptorsAndTimersThrough) {
  // The line's clock reads this variable by reference, so adding to it moves the line's time.
  uint64_t now = 1'000'000;
  auto far_end = std::make_shared<FarEnd>();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The line owns the link; this pointer is good only while the call lasts.
  PolledLink* link = nullptr;
  std::unique_ptr<HostLine> line = make_modem_line(
      [&](const LineSpec&, std::string&) -> std::unique_ptr<Link> {
        auto made = std::make_unique<PolledLink>(far_end, ends[0]);
        link = made.get();
        return made;
      },
      service_lookup(std::make_shared<const ServiceDirectory>()), [&] { return now; });
  line->set_control_lines(true, true);
  // Clear to send and ready, but without a call no carrier.
  EXPECT_EQ(line->modem_lines(), (pc::ModemLines{.cts = true, .dsr = true}));
  PollLoop idle;
  line->watch(idle);
  EXPECT_EQ(idle.watching(), 0u);
  EXPECT_EQ(line->next_timer_us(), UINT64_MAX);

  // "h:1" is an address, so the empty directory is enough to dial it.
  for (char c : std::string("ATE0DTh:1\r")) line->transmit(static_cast<uint8_t>(c));
  ASSERT_NE(link, nullptr);
  // The link's 777 comes before the modem's own limit for an answer, 30 s on from 1,000,000, and
  // the earlier of the two must win.
  EXPECT_EQ(line->next_timer_us(), 777u);
  // Makes the read end ready beforehand. The wait below has no time limit and would hang if the
  // descriptor were not watched.
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  PollLoop loop;
  line->watch(loop);
  EXPECT_EQ(loop.wait(UINT64_MAX), 1);
  EXPECT_EQ(link->reported, std::vector<short>{POLLIN});
  far_end->state = LinkState::up;
  // Wakes the link and also lets the modem see that the call is up.
  line->on_wake();
  EXPECT_EQ(link->wakes, 1);

  // Takes the echo of the typed line, so that the settle time starts from its last byte.
  while (line->receive()) {
  }
  // The first settle time brings the carrier, the second one below the result. Looking at the
  // modem lines in between is what lets the carrier rise at that moment.
  now += Modem::kCarrierSettleUs;
  EXPECT_TRUE(line->modem_lines().dcd);
  now += Modem::kCarrierSettleUs;
  std::string result;
  while (std::optional<uint8_t> byte = line->receive()) result += static_cast<char>(*byte);
  EXPECT_EQ(result, "\r\nCONNECT\r\n");  // no speed set yet
  close(ends[0]);
  close(ends[1]);
}

// A call abandoned and another dialled: the new link alone is watched, and
// the old one's descriptor reaches nobody.
TEST(ModemLineTest, OnlyTheCurrentLinkIsWatched) {
  uint64_t now = 1'000'000;
  auto far_end = std::make_shared<FarEnd>();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // After the first call is abandoned its pointer may no longer be valid; only the number of
  // entries and the second link are used.
  std::vector<PolledLink*> links;
  std::unique_ptr<HostLine> line = make_modem_line(
      [&](const LineSpec&, std::string&) -> std::unique_ptr<Link> {
        auto made = std::make_unique<PolledLink>(far_end, ends[0]);
        links.push_back(made.get());
        return made;
      },
      service_lookup(std::make_shared<const ServiceDirectory>()), [&] { return now; });
  line->set_control_lines(true, true);
  for (char c : std::string("ATE0DTh:1\r")) line->transmit(static_cast<uint8_t>(c));
  line->transmit('x');  // a key abandons the call
  // Accepted at once, without any time passing after the abandoned call.
  for (char c : std::string("ATDTh:1\r")) line->transmit(static_cast<uint8_t>(c));
  ASSERT_EQ(links.size(), 2u);
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  PollLoop loop;
  line->watch(loop);
  // Both links were given the same pipe, so the count shows that only one of them registered, and
  // the report below shows which.
  EXPECT_EQ(loop.watching(), 1u);
  EXPECT_EQ(loop.wait(UINT64_MAX), 1);
  EXPECT_EQ(links[1]->reported, std::vector<short>{POLLIN});
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace host
