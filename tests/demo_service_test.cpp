// The demo service's behaviour as a terminal sees it: the connection report
// starts it, keys arrive as Minitel codes, pages and echoes go back.
#include "host/services/demo/demo_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/services/demo/demo_link.h"

namespace demo {
namespace {

// Minitel keyboard codes, as the terminal sends them.
const std::string kConnected = "\x13\x53";
const std::string kEnvoi = "\x13\x41";
const std::string kRetour = "\x13\x42";
const std::string kRepetition = "\x13\x43";
const std::string kGuide = "\x13\x44";
const std::string kAnnulation = "\x13\x45";
const std::string kSommaire = "\x13\x46";
const std::string kCorrection = "\x13\x47";
const std::string kSuite = "\x13\x48";
const std::string kFin = "\x13\x49";
// Sent when the roll page is left. The sequence that starts roll mode has 69 where this one has
// 6A.
const std::string kStopRoll = "\x1B\x3A\x6A\x43";
// A message on row 0, and its removal: US to row 0, text, LF back.
const std::string kMessageStart = "\x1F\x40\x41";
// Blanks the message: one space, then REP (12) with 63, which repeats it 63h - 40h = 35 times, so
// 36 cells are cleared from column 1 on. LF then takes the cursor back to where it was before row
// 0.
const std::string kMessageClear = "\x1F\x40\x41 \x12\x63\x0A";

class DemoServiceTest : public ::testing::Test {
 protected:
  // Without a directory argument, the service here runs on its built-in pages alone.
  DemoServiceTest() : pages_(compile_built_in_pages()), service_(pages_) {}

  // Feeds the bytes one at a time, as a line would, and empties the output afterwards. A call
  // whose result is ignored therefore still keeps its bytes out of the next comparison.
  std::string send(std::string_view bytes) {
    for (char c : bytes) service_.from_terminal(static_cast<uint8_t>(c));
    return service_.take_output();
  }
  // Expected pages come from the same compiled book the service uses, so a change to a page's
  // drawing does not break the navigation tests.
  const std::string& page_bytes(const std::string& name) { return pages_.at(name).bytes; }
  // Brings the service to the menu and drains the welcome page. It returns void because ASSERT_EQ
  // cannot be used in a function that returns a value.
  void start() { ASSERT_EQ(send(kConnected), page_bytes("sommaire")); }

  // Must stay declared before service_: members are built in declaration order, and service_ is
  // constructed from this book.
  PageBook pages_;
  DemoService service_;
};

TEST_F(DemoServiceTest, SaysNothingBeforeTheConnectionReport) {
  // The string ends in a lone 13, the first half of the connection report. The service has to
  // remember it across calls for the 53 below to complete the code.
  EXPECT_EQ(send("ATDT 3615\r1" + kEnvoi + kSommaire + "\x13"), "");
  EXPECT_EQ(service_.current_page(), "");
  EXPECT_EQ(send("\x53"), page_bytes("sommaire"));  // SEP split from its code
  EXPECT_EQ(service_.current_page(), "sommaire");
}

TEST_F(DemoServiceTest, WelcomePageIsTheMenuWithItsField) {
  start();
  const Page& menu = pages_.at("sommaire");
  ASSERT_TRUE(menu.field);
  EXPECT_EQ(menu.field->at, (Position{24, 15}));
  EXPECT_EQ(menu.field->length, 2);
  EXPECT_NE(menu.bytes.find("3615 KAP"), std::string::npos);
}

TEST_F(DemoServiceTest, EchoesTypedCharactersInTheField) {
  start();
  // US takes row and column with 40h added: 58 is row 24 and 4F is column 15, the field's first
  // cell. The second character goes to 50, column 16. The literals are split because a digit right
  // after \x4F would be read as part of the escape.
  EXPECT_EQ(send("1"),
            "\x1F\x58\x4F"
            "1");
  EXPECT_EQ(send("2"),
            "\x1F\x58\x50"
            "2");
  EXPECT_EQ(send("3"), "");  // the field is full
  EXPECT_EQ(service_.field_text(), "12");
}

TEST_F(DemoServiceTest, EchoesTypedAccentedLetters) {
  start();
  // An accented letter arrives as three bytes (19, the accent, the letter) but fills one cell, so
  // the next one is echoed at column 16, not 18.
  EXPECT_EQ(send("\x19\x42"
                 "e"),
            "\x1F\x58\x4F\x19\x42"
            "e");
  EXPECT_EQ(send("\x19\x4B"
                 "c"),
            "\x1F\x58\x50\x19\x4B"
            "c");
  // One Correction removes all three bytes of the last letter; removing a single byte would leave
  // a broken sequence in the field text.
  EXPECT_EQ(send(kCorrection), "\x1F\x58\x50.\x1F\x58\x50");
  EXPECT_EQ(service_.field_text(),
            "\x19\x42"
            "e");
}

TEST_F(DemoServiceTest, CorrectionErasesTheLastCharacter) {
  start();
  send("12");
  // The cursor goes to the erased cell, a dot is drawn over it, and the cursor is put back there
  // because drawing moved it on. In an empty field the key sends nothing.
  EXPECT_EQ(send(kCorrection), "\x1F\x58\x50.\x1F\x58\x50");
  EXPECT_EQ(service_.field_text(), "1");
  EXPECT_EQ(send(kCorrection), "\x1F\x58\x4F.\x1F\x58\x4F");
  EXPECT_EQ(send(kCorrection), "");
  EXPECT_EQ(service_.field_text(), "");
}

TEST_F(DemoServiceTest, AnnulationClearsTheField) {
  start();
  send("12");
  // A dot, then REP with 41 for one more, redraws both cells of the two-character field. The
  // cursor then returns to column 15, where the 6 typed below appears.
  EXPECT_EQ(send(kAnnulation), "\x1F\x58\x4F.\x12\x41\x1F\x58\x4F");
  EXPECT_EQ(service_.field_text(), "");
  EXPECT_EQ(send("6"),
            "\x1F\x58\x4F"
            "6");
}

// Keys pressed one after another, and the page on screen after each.
struct Step {
  std::string keys;
  const char* page;
};

TEST_F(DemoServiceTest, NavigatesLikeAService) {
  // Each step starts from the page the one before it left, so order matters. Retour from the guide
  // leads back to the page it was opened from, even after a Repetition. The unknown choice 9 must
  // also empty the field, or the later 5 would be read as 95.
  const Step steps[] = {
      {"1" + kEnvoi, "couleurs-1"},
      {kSuite, "couleurs-2"},
      {kSuite, "couleurs-2"},  // the last page: a message, no page
      {kRetour, "couleurs-1"},
      {kRetour, "sommaire"},
      {kGuide, "guide"},
      {kRetour, "sommaire"},
      {"3" + kEnvoi, "tailles-1"},
      {kSuite, "tailles-2"},
      {kGuide, "guide"},
      {kRepetition, "guide"},
      {kRetour, "tailles-2"},
      {kSommaire, "sommaire"},
      {"2" + kEnvoi, "mosaiques"},
      {kSuite, "mosaiques"},
      {kSommaire, "sommaire"},
      {"4" + kEnvoi, "accents"},
      {kEnvoi, "accents"},  // no field here: a message
      {kSommaire, "sommaire"},
      {"9" + kEnvoi, "sommaire"},
      {kEnvoi, "sommaire"},
      {kRetour, "sommaire"},
      {"5" + kEnvoi, "defilement"},
      {kSommaire, "sommaire"},
      {"6" + kEnvoi, "identification"},
  };
  start();
  for (const Step& step : steps) {
    send(step.keys);
    EXPECT_EQ(service_.current_page(), step.page) << "after step to " << step.page;
  }
}

TEST_F(DemoServiceTest, ChoiceShowsThePageAndTheFieldStartsEmpty) {
  start();
  send("1");
  EXPECT_EQ(send(kEnvoi), page_bytes("couleurs-1"));
  EXPECT_EQ(service_.field_text(), "");
}

TEST_F(DemoServiceTest, RepetitionRedrawsThePage) {
  start();
  send("1" + kEnvoi);
  EXPECT_EQ(send(kRepetition), page_bytes("couleurs-1"));
}

TEST_F(DemoServiceTest, MessagesGoOnRowZeroAndComeBackWithLineFeed) {
  start();
  // Envoi opens couleurs-1 and the first Suite reaches couleurs-2, the last page, so the next
  // Suite can only give the message.
  send("1" + kEnvoi + kSuite);
  std::string out = send(kSuite);
  ASSERT_EQ(out.substr(0, 3), kMessageStart);
  EXPECT_NE(out.find("Derni\x19\x41"
                     "ere page"),
            std::string::npos);
  EXPECT_EQ(out.back(), '\x0A');
  // The next key takes the message away first.
  EXPECT_EQ(send(kRetour), kMessageClear + page_bytes("couleurs-1"));
}

TEST_F(DemoServiceTest, UnknownChoiceClearsTheFieldAndSaysSo) {
  start();
  send("9");
  std::string out = send(kEnvoi);
  // These are the first eight of the nine bytes Annulation sends, so the field is wiped before the
  // message is written.
  EXPECT_EQ(out.substr(0, 8), "\x1F\x58\x4F.\x12\x41\x1F\x58");
  EXPECT_NE(out.find("Choix inconnu"), std::string::npos);
  EXPECT_EQ(service_.field_text(), "");
}

TEST_F(DemoServiceTest, LeavingTheRollPageStopsRollMode) {
  start();
  std::string roll = send("5" + kEnvoi);
  EXPECT_NE(roll.find("\x1B\x3A\x69\x43"), std::string::npos);
  EXPECT_EQ(send(kSommaire), kStopRoll + page_bytes("sommaire"));
  // The stop sequence goes out once, on leaving; redrawing the menu does not repeat it.
  EXPECT_EQ(send(kRepetition), page_bytes("sommaire"));
}

TEST_F(DemoServiceTest, IdentificationPageShowsTheTerminalsAnswer) {
  start();
  std::string page = send("6" + kEnvoi);
  // The page itself carries the request for identification, so the terminal answers as soon as it
  // is shown.
  EXPECT_NE(page.find("\x1B\x39\x7B"), std::string::npos);
  const Page& identification = pages_.at("identification");
  ASSERT_EQ(identification.identification, (Position{13, 4}));
  // The answer is framed by 01 and 04. Its inner bytes 42 72 30 appear as text at row 13, column 4
  // (4D, 44), and the whole frame in hex one row below.
  EXPECT_EQ(send("\x01\x42\x72\x30\x04"),
            "\x1F\x4D\x44"
            "Br0"
            "\x1F\x4E\x44"
            "01 42 72 30 04");
  // Asked once per showing of the page.
  EXPECT_EQ(send("\x01\x42\x72\x30\x04"), "");
}

TEST_F(DemoServiceTest, IdentificationShowsControlBytesAsDots) {
  start();
  send("6" + kEnvoi);
  // 1B and 7F would act as controls if echoed, so the text line shows a dot for each, while the
  // hex line keeps their values.
  EXPECT_EQ(send("\x01\x1B\x7F\x04"),
            "\x1F\x4D\x44..\x1F\x4E\x44"
            "01 1B 7F 04");
}

TEST_F(DemoServiceTest, AnswerWithoutItsEndIsDropped) {
  start();
  send("6" + kEnvoi);
  send(
      "\x01"
      "ABCDEFGHIJ");
  // The unfinished answer must not swallow the key that follows, nor add anything to the page it
  // brings.
  EXPECT_EQ(send(kSommaire), page_bytes("sommaire"));
}

TEST_F(DemoServiceTest, AnswerOnlyCountsWhenAsked) {
  start();
  // On the menu no answer is awaited, so 01 is dropped and the 1 after it counts as typed input.
  EXPECT_EQ(send("\x01"
                 "1"),
            "\x1F\x58\x4F"
            "1");
}

TEST_F(DemoServiceTest, FinSaysGoodbyeAndHangsUp) {
  start();
  send("1" + kEnvoi);
  EXPECT_FALSE(service_.finished());
  EXPECT_EQ(send(kFin), page_bytes("fin"));
  EXPECT_TRUE(service_.finished());
  // Once finished, the service ignores even a connection report, which would otherwise start it
  // over.
  EXPECT_EQ(send("1" + kEnvoi + kConnected), "");
}

TEST_F(DemoServiceTest, ConnectionReportStartsOver) {
  start();
  send("1" + kEnvoi + "12");
  EXPECT_EQ(send(kConnected), page_bytes("sommaire"));
  EXPECT_EQ(service_.field_text(), "");
}

TEST_F(DemoServiceTest, UnknownCodesAreIgnored) {
  start();
  // The second byte of each pair has to be dropped with its prefix: 50, 5A and 3D are printable
  // and would otherwise be echoed in the field as P, Z and =.
  EXPECT_EQ(send("\x13\x50\x13\x5A\x17\x3D\x0D\x0A\x07"), "");
  EXPECT_EQ(service_.current_page(), "sommaire");
}

// The directory, with more services than one page holds.
Directory many_services(bool can_dial) {
  Directory directory{{}, can_dial};
  directory.entries.push_back({"3611", "L'annuaire"});
  // Counting from 2 makes each name match its place in the list, since 3611 is entry 1: typing 3
  // should find svc3.
  for (int i = 2; i <= 20; ++i) {
    directory.entries.push_back({"svc" + std::to_string(i), "Service " + std::to_string(i)});
  }
  return directory;
}

class DemoDirectoryTest : public ::testing::Test {
 protected:
  // Connects at once and discards the menu, so each test begins there. The default argument lets
  // the test macro build the fixture without arguments.
  explicit DemoDirectoryTest(bool can_dial = true)
      : pages_(compile_built_in_pages()), service_(pages_, many_services(can_dial)) {
    send(kConnected);
  }
  std::string send(std::string_view bytes) {
    for (char c : bytes) service_.from_terminal(static_cast<uint8_t>(c));
    return service_.take_output();
  }
  const std::string& page_bytes_of(const std::string& name) { return pages_.at(name).bytes; }

  PageBook pages_;
  DemoService service_;
};

TEST_F(DemoDirectoryTest, ListsTheServicesOnPagesTurnedWithSuiteAndRetour) {
  send("7");
  std::string first = send(kEnvoi);
  EXPECT_EQ(service_.current_page(), "annuaire");
  // Twenty entries at fourteen a page make two pages: svc14 closes the first and svc15 to svc20
  // fill the second.
  EXPECT_NE(first.find("1/2"), std::string::npos);
  EXPECT_NE(first.find("3611"), std::string::npos);
  EXPECT_NE(first.find("svc14"), std::string::npos);
  EXPECT_EQ(first.find("svc15"), std::string::npos);
  std::string second = send(kSuite);
  EXPECT_NE(second.find("2/2"), std::string::npos);
  EXPECT_NE(second.find("svc15"), std::string::npos);
  EXPECT_NE(second.find("svc20"), std::string::npos);
  EXPECT_NE(send(kSuite).find("Derni"), std::string::npos);
  EXPECT_EQ(send(kRepetition), kMessageClear + second);
  // Retour turns back through the directory's own pages first, and leaves for the menu only from
  // the first one.
  EXPECT_EQ(send(kRetour), first);
  EXPECT_EQ(send(kRetour), page_bytes_of("sommaire"));
}

TEST_F(DemoDirectoryTest, NameOrNumberAndEnvoiEndTheCallForThatService) {
  struct Case {
    std::string typed;
    std::string dialled;
  };
  // Names match in either case, and a number selects by place. 3611 is far beyond the 20 places,
  // so it is found as a name; 20 is reached although it is listed on the second page.
  for (const Case& c :
       {Case{"SVC3", "svc3"}, Case{"3", "svc3"}, Case{"3611", "3611"}, Case{"20", "svc20"}}) {
    // A fresh service for each case, as one that has ended its call takes no more input.
    DemoService service(pages_, many_services(true));
    for (char b : kConnected + "7" + kEnvoi + c.typed + kEnvoi) {
      service.from_terminal(static_cast<uint8_t>(b));
    }
    EXPECT_TRUE(service.finished()) << c.typed;
    EXPECT_EQ(service.next_call(), c.dialled) << c.typed;
    EXPECT_NE(service.take_output().rfind("Le modem appelle " + c.dialled), std::string::npos);
  }
}

TEST_F(DemoDirectoryTest, UnknownServiceIsSaidAndTheCallGoesOn) {
  send("7" + kEnvoi);
  // 21 and 0 lie just outside the places 1 to 20. The field is emptied after each refusal, so the
  // next try does not join the last one.
  for (std::string typed : {"nope", "21", "0", ""}) {
    std::string out = send(typed + kEnvoi);
    EXPECT_FALSE(service_.finished()) << typed;
    EXPECT_NE(out.find(typed.empty() ? "Tapez un nom" : "Service inconnu"), std::string::npos)
        << typed;
    EXPECT_EQ(service_.field_text(), "");
  }
  EXPECT_EQ(service_.next_call(), "");
}

class DemoDirectoryWithoutModemTest : public DemoDirectoryTest {
 protected:
  DemoDirectoryWithoutModemTest() : DemoDirectoryTest(false) {}
};

TEST_F(DemoDirectoryWithoutModemTest, SaysHowToDialTheService) {
  send("7" + kEnvoi);
  std::string out = send("svc9" + kEnvoi);
  EXPECT_NE(out.find("ATDT svc9"), std::string::npos);
  EXPECT_FALSE(service_.finished());
  EXPECT_EQ(service_.next_call(), "");
}

TEST(DemoDirectoryPageTest, EveryPageCompilesWhateverTheEntriesHold) {
  Directory directory{{}, true};
  // An empty directory still has one page, and that page must compile too.
  EXPECT_EQ(directory_page_count(directory), 1u);
  std::string error;
  EXPECT_TRUE(compile_page(directory_page_source(directory, 0), error)) << error;
  for (int i = 0; i < 29; ++i) {
    // The longest name, a long description with signs the terminal cannot
    // draw, braces that would be attribute tags and a '@' that begins it.
    directory.entries.push_back(
        {"abcdefghijklmnop", "@fg red {size double} ~ \x01 ç " + std::string(60, 'x')});
  }
  // Two full pages of fourteen leave one entry over, which needs a third page.
  ASSERT_EQ(directory_page_count(directory), 3u);
  for (size_t page = 0; page < 3; ++page) {
    std::optional<Page> compiled = compile_page(directory_page_source(directory, page), error);
    ASSERT_TRUE(compiled) << error;
    // The field is 16 long, just enough for the 16-letter name above.
    EXPECT_EQ(compiled->field, (InputField{{22, 17}, 16}));
  }
}

TEST(DemoLinkTest, IsUpUntilTheGoodbyeHasGoneOut) {
  std::unique_ptr<host::Link> link = host::make_demo_link({}, true);
  EXPECT_EQ(link->link_state(), host::LinkState::up);
  EXPECT_TRUE(link->modem_lines().dcd);
  EXPECT_FALSE(link->receive());
  // Both keys are sent before anything is read, so the welcome page and the goodbye are still
  // queued when the service has finished.
  for (char c : kConnected + kFin) link->transmit(static_cast<uint8_t>(c));
  size_t received = 0;
  for (;;) {
    // Read before receive(), because taking the last byte may itself close the link. As long as a
    // byte is waiting, the link has to report up.
    host::LinkState before = link->link_state();
    if (!link->receive()) break;
    EXPECT_EQ(before, host::LinkState::up);
    ++received;
  }
  PageBook pages = compile_built_in_pages();
  // The sum of both pages shows that closing cut nothing off the goodbye.
  EXPECT_EQ(received, pages.at("sommaire").bytes.size() + pages.at("fin").bytes.size());
  EXPECT_EQ(link->link_state(), host::LinkState::closed);
  EXPECT_FALSE(link->modem_lines().dcd);
}

}  // namespace
}  // namespace demo
