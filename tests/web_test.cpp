// The web viewers' pieces at their edges: the request heads and WebSocket
// frames that anyone may send (every stream also fed split at every
// position), the screen as a page rebuilds it from the messages, the keys a
// page sends, the tokens and the listening socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/keys/key_layout.h"
#include "host/web/access_token.h"
#include "host/web/http/http_request.h"
#include "host/web/http/ws_endpoint.h"
#include "host/web/listen_address.h"
#include "host/web/page/web_page.h"
#include "host/web/page_keys.h"
#include "host/web/screen_stream.h"
#include "host/websocket/ws_frame.h"

namespace host {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- requests

TEST(HttpRequest, ABrowsersRequestHead) {
  const std::string head =
      "GET /abc HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: keep-alive, Upgrade\r\n"
      "UPGRADE:  websocket \r\n\r\n";
  // The bytes after the head are passed in the same buffer, so `used` has to stop at the blank
  // line and leave them for the frame reader.
  const std::string more = "\x81\x80";  // a frame that follows
  HttpRequest request;
  size_t used = 0;
  ASSERT_EQ(parse_request_head(head + more, request, used), HeadStatus::complete);
  EXPECT_EQ(used, head.size());
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/abc");
  EXPECT_EQ(request.header("host"), "127.0.0.1:8080");
  EXPECT_EQ(request.header("upgrade"), "websocket");
  EXPECT_TRUE(request.header_lists("connection", "upgrade"));
  // The header was sent as "UPGRADE:  websocket ", so this passes only if name and value are
  // compared without regard to case and the blanks around the value are dropped.
  EXPECT_TRUE(request.header_lists("upgrade", "WebSocket"));
  EXPECT_FALSE(request.header_lists("connection", "close"));
  EXPECT_EQ(request.header("origin"), "");
  // Cut anywhere before its blank line, it is not yet whole.
  for (size_t cut = 0; cut < head.size(); ++cut) {
    // The cut at 0 is included, so an empty buffer counts as incomplete and not as malformed.
    EXPECT_EQ(parse_request_head(head.substr(0, cut), request, used), HeadStatus::incomplete)
        << cut;
  }
}

TEST(HttpRequest, WhatIsNotPlainHttpIsRefused) {
  const struct {
    const char* name;
    // A std::string and not a pointer, because the case with a NUL needs its length given; built
    // from a bare pointer, that head would end at the NUL.
    std::string head;
  } cases[] = {
      {"no version", "GET /\r\n\r\n"},
      {"another protocol", "GET / HTTP/2\r\n\r\n"},
      {"two spaces", "GET  / HTTP/1.1\r\n\r\n"},
      {"a header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n"},
      {"a folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n"},
      {"a control character in a value", "GET / HTTP/1.1\r\nA: b\x1b[2J\r\n\r\n"},
      {"a byte beyond ASCII in a value", "GET / HTTP/1.1\r\nA: \xc3\xa9\r\n\r\n"},
      {"a NUL in the target", std::string("GET /\0 HTTP/1.1\r\n\r\n", 20)},
      {"a space in a header name", "GET / HTTP/1.1\r\nA b: c\r\n\r\n"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    size_t used = 0;
    EXPECT_EQ(parse_request_head(c.head, request, used), HeadStatus::malformed) << c.name;
  }
}

TEST(HttpRequest, AHeadIsBounded) {
  // The filler lines are well formed and no blank line ever comes, so without a bound the answer
  // would stay "incomplete" and a reader would go on collecting.
  std::string head = "GET / HTTP/1.1\r\n";
  while (head.size() < kMaxRequestHead) head += "X-Filler: 0123456789012345678901234567\r\n";
  HttpRequest request;
  size_t used = 0;
  EXPECT_EQ(parse_request_head(head, request, used), HeadStatus::too_large);
  // Many short headers are refused before the end too.
  std::string many = "GET / HTTP/1.1\r\n";
  // These come to 600 bytes of well-formed, complete headers, and the answer expected is
  // malformed, not too_large.
  for (int i = 0; i < 100; ++i) many += "A: b\r\n";
  EXPECT_EQ(parse_request_head(many + "\r\n", request, used), HeadStatus::malformed);
}

// ----------------------------------------------------------------- sockets

// A frame as a browser sends it: final unless said, masked.
Bytes client_frame(uint8_t opcode, std::string_view payload, bool fin = true) {
  // A fixed mask gives the same bytes on each run, so a failure at some split can be repeated.
  static const uint8_t mask[4] = {0x37, 0xfa, 0x21, 0x3d};
  Bytes frame;
  // This writes only the header with the mask in it; the payload has to be masked by the loop
  // below, with the same four bytes.
  ws::append_frame_header(opcode, payload.size(), mask, frame);
  // The top bit of the first byte marks the last frame of a message: a text frame's 0x81 becomes
  // 0x01.
  if (!fin) frame[0] &= 0x7F;
  for (size_t i = 0; i < payload.size(); ++i) {
    // Payload byte i is XORed with mask byte i % 4, counted from the start of the payload: 'a'
    // (0x61) goes out first as 0x61 ^ 0x37 = 0x56.
    frame.push_back(static_cast<uint8_t>(payload[i]) ^ mask[i % 4]);
  }
  return frame;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An empty mask makes an unmasked frame. The tests use it for the replies they expect, and once as
// input, since a browser's frame must not look like this.
Bytes server_frame(uint8_t opcode, Bytes payload) {
  Bytes frame;
  ws::append_frame_header(opcode, payload.size(), {}, frame);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

struct Read {
  // Each entry is the payload behind "t:" for text or "b:" for binary, so that a message of the
  // wrong kind fails the comparison too.
  std::vector<std::string> texts;
  Bytes reply;
  bool open;
  bool finished;
};

// Feeds `in` to a fresh endpoint in two reads split at `split`.
Read read_split(const Bytes& in, size_t split, size_t max_message = 64) {
  // The default limit of 64 is what the cases with 65 bytes and with 40 + 40 bytes are made to
  // exceed.
  WsEndpoint endpoint(max_message);
  std::vector<WsEndpoint::Message> messages;
  Read out;
  // Both reads add to the same messages and reply. A split inside a header or payload therefore
  // works only if the endpoint keeps the unfinished part between the calls.
  endpoint.read(std::span(in).first(split), messages, out.reply);
  endpoint.read(std::span(in).subspan(split), messages, out.reply);
  for (const WsEndpoint::Message& message : messages) {
    out.texts.push_back((message.text ? "t:" : "b:") + message.payload);
  }
  out.open = endpoint.open();
  out.finished = endpoint.finished();
  return out;
}

Bytes close_frame(uint16_t code) {
  // The code goes high byte first: 1001 is 0x03E9 and becomes 03 E9.
  return server_frame(ws::kClose, {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)});
}

// One input stream and all that must come of it: the messages delivered, the exact bytes sent
// back, and whether the connection is over.
struct SocketCase {
  const char* name;
  Bytes in;
  std::vector<std::string> texts;
  Bytes reply;
  bool finished;
};

// In the refused cases no message is delivered and the reply is a single close frame: 1002 for a
// broken framing rule, 1007 for text that is not valid UTF-8, 1009 for a message over the limit.
// The long ping has 126 bytes because control frames may carry at most 125. The two fragments of
// 40 bytes are each within 64 and fail only as a sum, so the limit has to hold for the joined
// message.
const SocketCase kSocketCases[] = {
    {"a text message", client_frame(ws::kText, "kEnter"), {"t:kEnter"}, {}, false},
    {"a binary message", client_frame(ws::kBinary, "\xff"), {"b:\xff"}, {}, false},
    {"a message in three frames, a ping between",
     joined({client_frame(ws::kText, "ab", false), client_frame(ws::kPing, "hi"),
             client_frame(ws::kContinuation, "c", false), client_frame(ws::kContinuation, "d")}),
     {"t:abcd"},
     server_frame(ws::kPong, {'h', 'i'}),
     false},
    {"an empty message", client_frame(ws::kText, ""), {"t:"}, {}, false},
    {"the browser closes: its code goes back",
     joined({client_frame(ws::kClose, "\x03\xe9"), client_frame(ws::kText, "late")}),
     {},
     close_frame(1001),
     true},
    {"a close without a code",
     client_frame(ws::kClose, ""),
     {},
     server_frame(ws::kClose, {}),
     true},
    {"an unmasked frame", server_frame(ws::kText, {'a'}), {}, close_frame(1002), true},
    {"reserved bits",
     [] {
       Bytes frame = client_frame(ws::kText, "a");
       // Sets one of the three reserved bits, turning 0x81 into 0xC1; they may be used only by an
       // extension both sides agreed on.
       frame[0] |= 0x40;
       return frame;
     }(),
     {},
     close_frame(1002),
     true},
    {"an unknown opcode", client_frame(0x3, "a"), {}, close_frame(1002), true},
    {"a fragmented ping", client_frame(ws::kPing, "a", false), {}, close_frame(1002), true},
    {"a long ping", client_frame(ws::kPing, std::string(126, 'p')), {}, close_frame(1002), true},
    {"a close code of one byte", client_frame(ws::kClose, "\x03"), {}, close_frame(1002), true},
    {"a continuation of nothing",
     client_frame(ws::kContinuation, "a"),
     {},
     close_frame(1002),
     true},
    {"a message inside a message",
     joined({client_frame(ws::kText, "a", false), client_frame(ws::kText, "b")}),
     {},
     close_frame(1002),
     true},
    {"text that is not UTF-8", client_frame(ws::kText, "\xc3("), {}, close_frame(1007), true},
    {"a surrogate in UTF-8", client_frame(ws::kText, "\xed\xa0\x80"), {}, close_frame(1007), true},
    {"an overlong encoding", client_frame(ws::kText, "\xc0\xaf"), {}, close_frame(1007), true},
    {"a message too long",
     client_frame(ws::kText, std::string(65, 'x')),
     {},
     close_frame(1009),
     true},
    {"too long in its fragments",
     joined({client_frame(ws::kText, std::string(40, 'x'), false),
             client_frame(ws::kContinuation, std::string(40, 'x'))}),
     {},
     close_frame(1009),
     true},
};

TEST(WsEndpoint, FramesAtEverySplit) {
  for (const SocketCase& c : kSocketCases) {
    // Both ends are included, so one of the two reads is empty at split 0 and at the full size; an
    // empty read must change nothing.
    for (size_t split = 0; split <= c.in.size(); ++split) {
      const Read got = read_split(c.in, split);
      EXPECT_EQ(got.texts, c.texts) << c.name << ", split at " << split;
      EXPECT_EQ(got.reply, c.reply) << c.name << ", split at " << split;
      EXPECT_EQ(got.finished, c.finished) << c.name << ", split at " << split;
    }
  }
}

TEST(WsEndpoint, AHugeLengthIsRefusedBeforeItsPayload) {
  WsEndpoint endpoint(16384);
  std::vector<WsEndpoint::Message> messages;
  Bytes reply;
  // The length field is 2^32, whose low 32 bits are all zero: cut to 32 bits it would pass for an
  // empty message. No payload follows, so the refusal has to come from the header alone.
  const uint8_t header[] = {0x81, 0xFF, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4};  // 4 GB, masked
  endpoint.read(header, messages, reply);
  EXPECT_TRUE(endpoint.finished());
  EXPECT_EQ(reply, close_frame(1009));
}

TEST(WsEndpoint, TheServersCloseAndWhatItSends) {
  WsEndpoint endpoint(64);
  Bytes out;
  // 126 is the shortest payload that no longer fits the 7-bit length: the marker 126 is followed
  // by the length in two bytes, which makes a header of 4.
  endpoint.send_binary(Bytes(126, 7), out);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0x82, 126, 0, 126}));
  EXPECT_EQ(out.size(), 4u + 126u);
  out.clear();
  // 65536 is the first length beyond two bytes, so the marker 127 and eight bytes follow, a header
  // of 10.
  endpoint.send_binary(Bytes(65536, 7), out);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), (Bytes{0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}));
  out.clear();
  endpoint.close(WsEndpoint::kGoingAway, out);
  EXPECT_EQ(out, close_frame(1001));
  EXPECT_FALSE(endpoint.open());
  // Closing takes both sides: after its own close the endpoint is no longer open, but it is
  // finished only when the browser's close arrives.
  EXPECT_FALSE(endpoint.finished());
  // Nothing more goes out, and what the browser still sends is not acted on.
  out.clear();
  endpoint.send_binary(Bytes{1}, out);
  std::vector<WsEndpoint::Message> messages;
  endpoint.read(client_frame(ws::kText, "tX"), messages, out);
  endpoint.read(client_frame(ws::kPing, ""), messages, out);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(out.empty());
  endpoint.read(client_frame(ws::kClose, "\x03\xe9"), messages, out);
  EXPECT_TRUE(endpoint.finished());
  // The browser's close is the answer to the one already sent, so it is not answered again.
  EXPECT_TRUE(out.empty());
}

TEST(WsFrame, TheAcceptKeyOfTheStandardsExample) {
  EXPECT_EQ(ws::accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// ------------------------------------------------------------------ screen

// The screen as a page rebuilds it from the messages.
struct Page {
  unsigned columns = 0;
  Bytes cells;
  uint16_t cursor = 0;
  uint8_t shape = 0;
  // Lets a test measure the cost of one update as the difference between two readings.
  size_t screen_bytes = 0;  // bytes of the 'S' messages, their frames' headers included

  // Applies one message by its first byte, 'L' or 'S'; others are ignored. An 'L' has to come
  // before the first 'S', as it sets the size of the cells. A failed ASSERT leaves only this
  // function, and the calling test runs on.
  void take(const Bytes& message) {
    if (message[0] == 'L') {
      columns = message[1];
      // A new layout drops all the old cells. Zero is not what a blank cell of FakeScreen holds ('
      // ' and 0x07), so a cell that is never sent shows up in same_cells.
      cells.assign(25 * columns * 2, 0);
      ASSERT_EQ(message.size(), 2u + 256 * 7);
    } else if (message[0] == 'S') {
      // A server's frame header is 2 bytes up to a payload of 125 and 4 from there to 65535.
      screen_bytes += message.size() + (message.size() < 126 ? 2 : 4);
      // Row * columns + column, high byte first; 0xFFFF stands for a hidden cursor.
      cursor = static_cast<uint16_t>(message[1] << 8 | message[2]);
      shape = message[3];
      size_t cell = 0;
      // The rest is a list of ops that walk the screen from cell 0. Cells that are skipped keep
      // what earlier messages put there, so no message may be lost or taken out of order.
      for (size_t at = 4; at < message.size();) {
        const uint8_t op = message[at++];
        // A run: op + 1 characters sharing one attribute. 02 07 'a' 'b' 'c' writes three cells in
        // attribute 0x07.
        if (op < 0x80) {
          const uint8_t attr = message[at++];
          for (int n = 0; n <= op; ++n, ++cell) {
            ASSERT_LT(cell, 25u * columns);
            cells[cell * 2] = message[at++];
            cells[cell * 2 + 1] = attr;
          }
        } else if (op < 0xC0) {
          // A short skip in one byte, over 1 to 64 cells: 0x89 passes 10.
          cell += (op & 0x3F) + 1;
        } else {
          // A long skip in two bytes, with 14 bits for the count less one: C3 78 is 0x378 + 1 =
          // 889 cells, the way from behind cell 10 to cell 900.
          cell += ((op & 0x3F) << 8 | message[at++]) + 1;
        }
      }
    }
  }
};

struct FakeScreen {
  // Has room for 80 columns from the start, so a test can switch the view from 40 to 80 without
  // moving the buffer.
  Bytes cells = Bytes(25 * 80 * 2, 0);
  pc::VideoView view{};

  FakeScreen() {
    for (size_t cell = 0; cell < cells.size() / 2; ++cell) {
      cells[cell * 2] = ' ';
      cells[cell * 2 + 1] = 0x07;
    }
    view.adapter = pc::Adapter::vga;
    view.mode = 1;
    view.columns = 40;
    // The view points into `cells`, so that vector must not be resized, and a copied FakeScreen
    // would still show the cells of the first.
    view.cells = cells.data();
    view.cursor_visible = true;
    view.cursor_start_line = 6;
    view.cursor_end_line = 7;
    // Entries 0 to 7 hold their own number, and 8 to 15 hold 56 to 63.
    for (uint8_t i = 0; i < 16; ++i) view.palette[i] = i < 8 ? i : static_cast<uint8_t>(i + 48);
    view.changes = 1;
  }
  void put(size_t cell, uint8_t ch, uint8_t attr) {
    cells[cell * 2] = ch;
    cells[cell * 2 + 1] = attr;
    // Counts each edit. A test that sets fields of the view directly has to raise the count
    // itself.
    ++view.changes;
  }
};

void send(ScreenStream& stream, const FakeScreen& screen, Page& page) {
  std::vector<Bytes> messages;
  stream.update(screen.view, messages);
  for (const Bytes& message : messages) page.take(message);
}

bool same_cells(const FakeScreen& screen, const Page& page) {
  // The screen's buffer is always 80 columns wide, so only the part the current mode shows is
  // compared, and the page must have exactly that size.
  const size_t size = 25u * screen.view.columns * 2;
  return page.cells.size() == size &&
         std::equal(page.cells.begin(), page.cells.end(), screen.cells.begin());
}

TEST(ScreenStream, ThePageFollowsEveryChange) {
  FakeScreen screen;
  ScreenStream stream;
  Page page;
  // The fixed seed repeats the same drawing, so the step named in a failure can be reached again.
  std::mt19937 random(20);
  for (int step = 0; step < 400; ++step) {
    // Runs and scattered cells, in few attributes, as pages are drawn.
    const size_t count = random() % 3 == 0 ? random() % 200 : random() % 4;
    size_t cell = random() % 1000;
    const auto attr = static_cast<uint8_t>(random() % 3 == 0 ? random() : 0x07);
    // One step in four passes over a cell, which leaves gaps of one inside the runs; the position
    // wraps at 1000, the 25 * 40 cells of the screen.
    for (size_t n = 0; n < count; ++n, cell = (cell + 1 + (random() % 4 == 0)) % 1000) {
      // About one cell in eight takes another attribute and so breaks up a run.
      screen.put(cell, static_cast<uint8_t>(random()), random() % 8 == 0 ? 0x1E : attr);
    }
    screen.view.cursor_row = static_cast<uint8_t>(random() % 25);
    screen.view.cursor_col = static_cast<uint8_t>(random() % 40);
    // Some steps draw no cell at all and only move the cursor, so the count is raised here and not
    // left to put().
    ++screen.view.changes;
    send(stream, screen, page);
    // Later messages build on this state, so the test stops at the first difference; going on
    // would only repeat it.
    ASSERT_TRUE(same_cells(screen, page)) << "step " << step;
    EXPECT_EQ(page.cursor, screen.view.cursor_row * 40 + screen.view.cursor_col);
    EXPECT_TRUE(stream.up_to_date(screen.view));
  }
  // Up to date, nothing is sent.
  std::vector<Bytes> messages;
  stream.update(screen.view, messages);
  EXPECT_TRUE(messages.empty());
  // In 80 columns everything is sent again, with the looks of the new mode.
  screen.view.columns = 80;
  screen.view.mode = 3;
  ++screen.view.changes;
  send(stream, screen, page);
  EXPECT_EQ(page.columns, 80u);
  EXPECT_TRUE(same_cells(screen, page));
  screen.view.cursor_visible = false;
  ++screen.view.changes;
  send(stream, screen, page);
  EXPECT_EQ(page.cursor, 0xFFFF);
}

TEST(ScreenStream, FewBytesPerChangedCell) {
  FakeScreen screen;
  ScreenStream stream;
  Page page;
  // The first update carries the whole screen; sending it here keeps it out of the sums below.
  send(stream, screen, page);
  const struct {
    const char* name;
    std::vector<size_t> cells;
    // The first 2 is the frame header and the 4 are kind, cursor and shape. Cell 500 then takes a
    // two-byte skip and a run of 3 (op, attribute, character), 11 in all. For cells 100 and 102
    // one run of three, resending the cell between, takes 5 bytes where two runs and a skip would
    // take 7.
    size_t most_bytes;  // frame header, kind, cursor and the ops
  } cases[] = {
      {"one cell", {500}, 2 + 4 + 2 + 3},
      {"two cells far apart", {10, 900}, 2 + 4 + 1 + 3 + 2 + 3},
      {"two cells with one between", {100, 102}, 2 + 4 + 2 + 2 + 3},
      {"a row",
       [] {
         std::vector<size_t> row;
         for (size_t c = 400; c < 440; ++c) row.push_back(c);
         return row;
       }(),
       2 + 4 + 2 + 2 + 40},
  };
  for (const auto& c : cases) {
    const size_t before = page.screen_bytes;
    for (const size_t cell : c.cells) screen.put(cell, 'x', 0x07);
    send(stream, screen, page);
    EXPECT_LE(page.screen_bytes - before, c.most_bytes) << c.name;
    ASSERT_TRUE(same_cells(screen, page)) << c.name;
    // Blanks the cells again and sends that too, so each case starts from the same screen, with
    // the page in step.
    for (const size_t cell : c.cells) screen.put(cell, ' ', 0x07);
    send(stream, screen, page);
  }
}

TEST(ScreenStream, TheCursorShapeAsTheVgaStretchesIt) {
  const struct {
    // The expected lines follow from doubling the height: line n ends at 2n + 1, so 0 to 7 becomes
    // 1 to 15. Where end is just one past start, the first line is set right above the last: 6 to
    // 7 gives 14 to 15, not 13 to 15.
    uint8_t start, end, first, last;
  } cases[] = {
      {6, 7, 14, 15},     // the colour modes' underline
      {0, 7, 1, 15},      // a block
      {3, 4, 8, 9},       // two lines in the middle
      {11, 12, 11, 12},   // the monochrome mode's lines, beyond eight: as they are
      {0x26, 7, 14, 15},  // the hiding bit is the view's to say
      {7, 6, 15, 13},     // start after end: no line shows
  };
  for (const auto& c : cases) {
    const CursorLines lines = cursor_lines(c.start, c.end);
    EXPECT_EQ(lines.first, c.first) << int(c.start) << "-" << int(c.end);
    EXPECT_EQ(lines.last, c.last) << int(c.start) << "-" << int(c.end);
  }
}

TEST(ScreenStream, TheHelloCarriesTheFontAndTheTexts) {
  const Bytes hello = hello_message(true);
  // Kind and flag, then 16 bytes of font for each of 256 codes, then two bytes of text for each: 2
  // + 4096 + 512 = 4610.
  ASSERT_EQ(hello.size(), 2u + 256 * 16 + 256 * 2);
  EXPECT_EQ(hello[0], 'H');
  EXPECT_EQ(hello[1], 1);
  EXPECT_EQ(hello_message(false)[1], 0);
  const auto text = [&](uint8_t code) {
    // The texts begin behind the font, high byte first; that of 'A' (65) is at 4098 + 130 = 4228.
    return hello[2 + 256 * 16 + code * 2] << 8 | hello[2 + 256 * 16 + code * 2 + 1];
  };
  EXPECT_EQ(text('A'), 'A');
  EXPECT_EQ(text(0x82), 0xE9);    // é
  EXPECT_EQ(text(0xFE), 0x25A0);  // ■
  EXPECT_EQ(text(0x00), ' ');
  EXPECT_EQ(text(0xFF), ' ');  // shown blank: a space in the text
}

// -------------------------------------------------------------------- keys

TEST(PageKeys, MessagesAsTheTerminalsKeys) {
  // The first letter picks the kind: k a named key, t typed text, p pasted text, a with Alt, c
  // with Ctrl. Text arrives as UTF-8 and becomes the screen's codes, é being 0x82; a character
  // without a code is left out and the rest is kept. Pasted keys carry `true` as their second
  // value. Messages that fit no kind or name give no keys.
  const struct {
    const char* message;
    std::vector<Keystroke> keys;
  } cases[] = {
      {"kEnter", {{ascii_key('\r')}}},
      {"kBackspace", {{ascii_key('\b')}}},
      {"kArrowDown", {{extended_key(scan::kDown)}}},
      {"kF1", {{extended_key(scan::kF1)}}},
      {"kF10", {{extended_key(scan::kF10)}}},
      {"kDelete", {{extended_key(scan::kDelete)}}},
      {"tAz", {{ascii_key('A')}, {ascii_key('z')}}},
      {"t\xc3\xa9\xc3\xa7", {{pc::PcKey{.ascii = 0x82}}, {pc::PcKey{.ascii = 0x87}}}},
      {"p1\r2", {{ascii_key('1'), true}, {ascii_key('\r'), true}, {ascii_key('2'), true}}},
      {"t\xe2\x82\xac\xf0\x9f\x98\x80x", {{ascii_key('x')}}},  // € and an emoji have no code
      {"ax", {{alt_key('x')}}},
      {"a7", {{alt_key('7')}}},
      {"cc", {{ascii_key(0x03)}}},
      {"cj", {{ascii_key(0x0A)}}},
      {"kNoSuchKey", {}},
      {"kenter", {{ascii_key('\r')}}},  // names in any case, as a script writes them
      {"aX", {}},
      {"axy", {}},
      {"c[", {}},
      {"x", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<Keystroke> keys;
    keys_from_page(c.message, keys);
    EXPECT_EQ(keys, c.keys) << c.message;
  }
}

// ------------------------------------------------------------------ tokens

TEST(AccessToken, OneHundredTwentyEightRandomBitsInTheUrlsAlphabet) {
  const std::string a = make_access_token();
  const std::string b = make_access_token();
  // Each character carries 6 bits, so 22 are needed for 128; 21 would hold only 126.
  ASSERT_EQ(a.size(), 22u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  })) << a;
  EXPECT_TRUE(token_matches(a, a));
  EXPECT_FALSE(token_matches(b, a));
  // A token that is short by one character or has one too many fails, so a matching beginning is
  // not enough.
  EXPECT_FALSE(token_matches(a.substr(0, 21), a));
  EXPECT_FALSE(token_matches(a + "x", a));
  EXPECT_FALSE(token_matches("", ""));  // no token, no way in
}

// ------------------------------------------------------------------ socket

TEST(ListenAddress, ThisMachineAloneByDefault) {
  std::string error;
  const std::optional<Listener> listener = listen_at(ListenAddress{}, error);
  ASSERT_TRUE(listener) << error;
  EXPECT_TRUE(listener->loopback);
  EXPECT_TRUE(listener->url_authority.starts_with("127.0.0.1:")) << listener->url_authority;
  // Port 0 only asks the system to choose one; the address shown has to name the port really
  // bound.
  EXPECT_NE(listener->url_authority, "127.0.0.1:0");
  // The socket stays open until its descriptor is closed, which each test here does by hand.
  close(listener->fd);

  const std::optional<Listener> everywhere =
      listen_at({.host = "0.0.0.0", .port = 0, .host_written = true}, error);
  ASSERT_TRUE(everywhere) << error;
  EXPECT_FALSE(everywhere->loopback);
  close(everywhere->fd);

  // Names under .invalid are reserved and never resolve, so this fails on any network.
  EXPECT_FALSE(listen_at({.host = "no.such.host.invalid", .port = 0}, error));
  EXPECT_NE(error.find("no.such.host.invalid"), std::string::npos) << error;
}

TEST(ListenAddress, APortInUseSaysSo) {
  std::string error;
  const std::optional<Listener> first = listen_at(ListenAddress{}, error);
  ASSERT_TRUE(first) << error;
  ListenAddress same;
  same.port = static_cast<uint16_t>(std::stoi(first->url_authority.substr(10)));
  EXPECT_FALSE(listen_at(same, error));
  // The system's own text for EADDRINUSE, with nothing added around it.
  EXPECT_EQ(error, "Address already in use");
  close(first->fd);
}

// -------------------------------------------------------------------- page

TEST(WebPage, ItsScriptAndStyleAreTheOnlyOnesAllowed) {
  const WebPage& page = web_page();
  EXPECT_EQ(page.html.find("<!--"), std::string::npos) << "every mark is replaced";
  EXPECT_NE(page.html.find("<script>'use strict';"), std::string::npos);
  // The policy admits an inline script by the hash of its exact text, so the hash has to be taken
  // from the script as it finally stands in the page.
  EXPECT_TRUE(page.content_security_policy.starts_with("default-src 'self'; script-src 'sha256-"));
  // Nothing is fetched from elsewhere.
  for (const char* outside : {"http://", "https://", "src=", "href=", "@import", "url("}) {
    // A plain search through the whole page, script included: even a comment or an assignment in
    // the script that contains one of these strings fails here.
    EXPECT_EQ(page.html.find(outside), std::string::npos) << outside;
  }
}

}  // namespace
}  // namespace host
