// The telnet stream and the addresses of the network lines, at their edges:
// every input is also fed split at every position, so no state is lost
// between reads.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/lines/line_spec.h"
#include "host/lines/net/address.h"
#include "host/lines/net/key_grouper.h"
#include "host/lines/net/stream_link.h"
#include "host/lines/net/telnet/telnet.h"
#include "host/lines/net/ws/ws_codec.h"
#include "host/lines/net/ws/ws_url.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds `in` to a fresh telnet client codec in two reads split at `split`.
struct Decoded {
  Bytes data;
  Bytes reply;
};
// One codec serves both reads, so whatever it holds at the end of the first must carry into the
// second. A split of 0 or of the full size makes one of the reads empty, which must change
// nothing. Replies of both reads gather in one buffer, in order.
Decoded decode_split(const Bytes& in, size_t split) {
  auto codec = host::make_telnet_client_codec();
  std::deque<uint8_t> data;
  Decoded out;
  codec->decode(std::span(in).first(split), data, out.reply);
  codec->decode(std::span(in).subspan(split), data, out.reply);
  out.data.assign(data.begin(), data.end());
  return out;
}

// One input with the data and the reply it must give. Both expectations hold for all splits of the
// input, so they cannot depend on where a read ends.
struct TelnetCase {
  const char* name;
  Bytes in;
  Bytes data;
  Bytes reply;
};

// The command bytes are 255 IAC, 254 DONT, 253 DO, 252 WONT, 251 WILL, 250 SB and 240 SE. So 255
// 253 24 asks this end to enable option 24, and 255 252 24 declines. Options 1 (echo) and 3
// (suppress go-ahead) are the two offers answered with DO.
const TelnetCase kTelnetCases[] = {
    {"plain data", {0x0C, 'A', 0x1B, 0x41}, {0x0C, 'A', 0x1B, 0x41}, {}},
    {"doubled IAC is one 0xFF of data", {'a', 255, 255, 'b'}, {'a', 255, 'b'}, {}},
    {"DO is refused with WONT", {255, 253, 24, 'x'}, {'x'}, {255, 252, 24}},
    {"WILL is refused with DONT", {255, 251, 24, 'x'}, {'x'}, {255, 254, 24}},
    {"the server may echo and suppress go-ahead",
     {255, 251, 1, 255, 251, 3, 'x'},
     {'x'},
     {255, 253, 1, 255, 253, 3}},
    {"each option is answered once",
     {255, 253, 24, 255, 253, 24, 255, 251, 1, 255, 251, 1, 255, 251, 5, 255, 251, 5},
     {},
     {255, 252, 24, 255, 253, 1, 255, 254, 5}},
    {"DONT and WONT need no answer", {255, 254, 3, 255, 252, 3, 'y'}, {'y'}, {}},
    {"subnegotiation is never shown",
     {'a', 255, 250, 24, 1, 255, 255, 2, 255, 240, 'b'},
     {'a', 'b'},
     {}},
    {"other commands are dropped", {'a', 255, 241, 255, 249, 'b'}, {'a', 'b'}, {}},
    {"the NUL of CR NUL is no data", {'a', 13, 0, 'b', 13, 13, 0}, {'a', 13, 'b', 13, 13}, {}},
    {"CR LF and a NUL elsewhere are data", {0, 13, 10, 0, 'x'}, {0, 13, 10, 0, 'x'}, {}},
};

class TelnetRefusal : public testing::TestWithParam<TelnetCase> {};

TEST_P(TelnetRefusal, StripsCommandsAndRefusesOptionsAtAnySplit) {
  const TelnetCase& c = GetParam();
  // The bound is inclusive: the last round puts the whole input in the first read. An input of
  // four bytes gives five rounds, 0 to 4.
  for (size_t split = 0; split <= c.in.size(); ++split) {
    // Each round needs a fresh codec, because a codec remembers the options it has answered and
    // would stay silent about them in the next round.
    const Decoded out = decode_split(c.in, split);
    EXPECT_EQ(out.data, c.data) << "split at " << split;
    EXPECT_EQ(out.reply, c.reply) << "split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetRefusal, testing::ValuesIn(kTelnetCases),
                         [](const auto& info) {
                           // gtest accepts only letters, digits and underscores in a parameter
                           // name, and the names must differ. "DO is refused with WONT" becomes
                           // "DO_is_refused_with_WONT", so two case names may not differ in
                           // punctuation alone.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for a negative char.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(TelnetRefusal, DoublesEveryOutgoing0xFFAndSendsACrAsCrNul) {
  auto codec = host::make_telnet_client_codec();
  Bytes out;
  // None of these bytes begins a Minitel key sequence, so each goes out without a timer and the
  // time can stay 0. The CR before the LF gets its NUL too: 13 10 leaves as 13 0 10.
  for (const uint8_t byte : Bytes{'a', 255, 255, 13, 10, 13, 'b'}) codec->encode(byte, 0, out);
  EXPECT_EQ(out, (Bytes{'a', 255, 255, 255, 255, 13, 0, 10, 13, 0, 'b'}));
}

TEST(TelnetRefusal, APeerClosingMidCommandLeavesNothingBehind) {
  // The stream ends inside IAC, inside an option, inside a subnegotiation:
  // what came before is kept and nothing after is invented.
  for (const Bytes& in :
       {Bytes{'a', 255}, Bytes{'a', 255, 253}, Bytes{'a', 255, 250, 44, 1, 255}}) {
    // Splitting at the end gives the codec the whole input and then an empty read, which must not
    // flush the unfinished command as data or as a reply.
    const Decoded out = decode_split(in, in.size());
    EXPECT_EQ(out.data, Bytes{'a'});
    EXPECT_TRUE(out.reply.empty());
  }
}

// Records what the parser reports.
class Recorder : public host::telnet::Handler {
 public:
  void data(uint8_t byte) override { data_bytes.push_back(byte); }
  // Verb and option are stored as a pair, so DO 24 is recorded as {253, 24}.
  void negotiate(uint8_t verb, uint8_t option) override { negotiations.push_back({verb, option}); }
  void subnegotiation(uint8_t option, std::span<const uint8_t> value) override {
    // The braces make a vector holding the one byte, where parentheses would make one of that many
    // zeros. With the option in front, entry[0] tells whose value follows; com_port_commands
    // relies on that.
    Bytes entry{option};
    // The value comes as a view of bytes the recorder does not own, so it is copied to outlast the
    // call.
    entry.insert(entry.end(), value.begin(), value.end());
    subnegotiations.push_back(entry);
  }
  Bytes data_bytes;
  std::vector<Bytes> negotiations;
  std::vector<Bytes> subnegotiations;
};

TEST(TelnetParser, SubnegotiationValuesKeep0xFFAtAnySplit) {
  // A server's NOTIFY-MODEMSTATE whose value is 0xFF (every line and delta).
  const Bytes in = {255, 250, 44, 107, 255, 255, 255, 240, 'z'};
  // The telling splits are 5, between the two halves of the doubled 255, and 7, between the 255
  // and the 240 that end the subnegotiation. Taking either 255 alone would end the value early or
  // lose its last byte.
  for (size_t split = 0; split <= in.size(); ++split) {
    host::telnet::Parser parser;
    Recorder recorder;
    parser.feed(std::span(in).first(split), recorder);
    parser.feed(std::span(in).subspan(split), recorder);
    // An assertion that stops the test here keeps the next line from indexing an empty vector.
    ASSERT_EQ(recorder.subnegotiations.size(), 1u) << "split at " << split;
    EXPECT_EQ(recorder.subnegotiations[0], (Bytes{44, 107, 255}));
    EXPECT_EQ(recorder.data_bytes, Bytes{'z'});
  }
}

TEST(TelnetParser, AnOverlongSubnegotiationIsCutShortNotStored) {
  Bytes in = {255, 250, 44};
  // The value is far longer than the parser keeps, while its end marker still follows. The parser
  // has to go on looking for that marker after it stops storing.
  in.insert(in.end(), 100000, 7);
  in.insert(in.end(), {255, 240, 'k'});
  host::telnet::Parser parser;
  Recorder recorder;
  parser.feed(in, recorder);
  ASSERT_EQ(recorder.subnegotiations.size(), 1u);
  // The recorder puts the option in front of the value, so 65 bytes here means at most 64 of
  // value.
  EXPECT_LE(recorder.subnegotiations[0].size(), 65u);
  // The 'k' shows that the parser found the real end: the surplus bytes did not spill into the
  // data.
  EXPECT_EQ(recorder.data_bytes, Bytes{'k'});
}

TEST(TelnetEncoding, SubnegotiationValuesAreEscaped) {
  Bytes out;
  const Bytes value = {1, 0, 0, 0xFF, 0};  // SET-BAUDRATE 65280
  host::telnet::subnegotiate(44, value, out);
  // Only the 0xFF inside the value is doubled. The 255 250 and 255 240 around it are commands and
  // must stay single, or the receiver would read them as data.
  EXPECT_EQ(out, (Bytes{255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240}));
}

// The port is expected as text, as the splitter returns it. For a refused address the host and
// port are not compared.
struct AddressCase {
  const char* text;
  bool valid;
  const char* host;
  const char* port;
};

TEST(Addresses, HostPortForms) {
  // The refused rows mark the limits: a port from 1 to 65535, digits only, a host that is not
  // empty, and brackets around an IPv6 address, since in ::1:23 nothing tells which colon begins
  // the port. The brackets are not part of the host returned.
  const AddressCase cases[] = {
      {"127.0.0.1:23", true, "127.0.0.1", "23"},
      {"minitel.example:3615", true, "minitel.example", "3615"},
      {"[::1]:8080", true, "::1", "8080"},
      {"host", false, "", ""},
      {"host:", false, "", ""},
      {":23", false, "", ""},
      {"host:0", false, "", ""},
      {"host:65536", false, "", ""},
      {"host:23x", false, "", ""},
      {"::1:23", false, "", ""},
  };
  for (const AddressCase& c : cases) {
    const auto split = host::split_host_port(c.text);
    ASSERT_EQ(split.has_value(), c.valid) << c.text;
    // A correctly refused address has no value to read, so the comparisons below are for accepted
    // ones.
    if (!split) continue;
    EXPECT_EQ(split->host, c.host);
    EXPECT_EQ(split->port, c.port);
  }
}

TEST(Addresses, WebSocketUrls) {
  std::string error;
  const auto plain = host::parse_ws_url("ws://example.org/ws?x=1", error);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->secure);
  EXPECT_EQ(plain->host, "example.org");
  EXPECT_EQ(plain->port, 80);
  EXPECT_EQ(plain->path, "/ws?x=1");
  // The Host header leaves out the port when it is the scheme's default, 80 for ws and 443 for
  // wss, even if the URL spelled it out. Another port, such as 8443, stays.
  EXPECT_EQ(plain->host_header(), "example.org");
  const auto secure = host::parse_ws_url("wss://example.org:8443", error);
  ASSERT_TRUE(secure);
  EXPECT_TRUE(secure->secure);
  EXPECT_EQ(secure->port, 8443);
  EXPECT_EQ(secure->path, "/");
  EXPECT_EQ(secure->host_header(), "example.org:8443");
  // A query without a path still needs the leading slash that a request line requires.
  EXPECT_EQ(host::parse_ws_url("ws://h?echo", error)->path, "/?echo");
  EXPECT_EQ(host::parse_ws_url("ws://[::1]:3614/", error)->host_header(), "[::1]:3614");
  EXPECT_EQ(host::parse_ws_url("wss://h:443/", error)->host_header(), "h");
  for (const char* bad :
       {"http://example.org/", "ws://", "ws://:80/", "ws://host:99999/", "ws://user@host/",
        // Whatever would reach the request line as more than a path.
        "ws://h/a b", "ws://h/a\r\nX-Injected: 1", "ws://h/\x7f", "ws://h/caf\xc3\xa9"}) {
    // Cleared for each URL, or a message left by the previous one would pass the check that this
    // refusal gives its own reason.
    error.clear();
    EXPECT_FALSE(host::parse_ws_url(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

struct SpecCase {
  const char* text;
  std::optional<host::LineSpec> expected;  // nullopt: refused
};

// Builds the expected result. The defaults are what a line without options must parse to: no
// protocol, text frames and a ping of 0 seconds.
host::LineSpec line_spec(const char* target, const char* protocol = "",
                         host::WsFrames frames = host::WsFrames::text, uint16_t ping = 0) {
  host::LineSpec result;
  result.target = target;
  result.protocol = protocol;
  result.frames = frames;
  result.ping_seconds = ping;
  return result;
}

TEST(LineSpecs, TargetsAndOptionsAreReadOrRefusedWithAReason) {
  const SpecCase cases[] = {
      {"demo", line_spec("demo")},
      {"  tcp://h:516  ", line_spec("tcp://h:516")},
      {"ws://minitel.example:3614/ws protocol=tty ping=10",
       line_spec("ws://minitel.example:3614/ws", "tty", host::WsFrames::text, 10)},
      {"wss://h/ frames=binary", line_spec("wss://h/", "", host::WsFrames::binary)},
      {"bbs.example:1651", line_spec("bbs.example:1651")},
      {"rfc2217://127.0.0.1:7000", line_spec("rfc2217://127.0.0.1:7000")},
      {"/tmp/kap-pty", line_spec("/tmp/kap-pty")},
      {"./ttyS0", line_spec("./ttyS0")},
      {"file:page.vdt", line_spec("file:page.vdt")},
      {"", std::nullopt},
      {"gopher://h:70", std::nullopt},
      {"TCP://h:1", std::nullopt},
      {"tcp://h", std::nullopt},
      {"ws://h/ protocol=", std::nullopt},
      {"ws://h/ protocol=a,b", std::nullopt},
      {"ws://h/ frames=utf8", std::nullopt},
      {"ws://h/ ping=-1", std::nullopt},
      {"ws://h/ ping=99999", std::nullopt},
      {"ws://h/ colour=blue", std::nullopt},
      {"ws://h/ protocol", std::nullopt},
      {"tcp://h:1 protocol=tty", std::nullopt},
      // A control character separates words: the rest is no option.
      {"ws://h/a\r\nX-Injected: 1", std::nullopt},
  };
  for (const SpecCase& c : cases) {
    std::string error;
    const std::optional<host::LineSpec> parsed = host::parse_line_spec(c.text, error);
    // Comparing the optionals covers both outcomes at once: two empty ones are equal, an empty and
    // a filled one are not, and two filled ones compare their specs.
    EXPECT_EQ(parsed, c.expected) << c.text;
    if (!c.expected) {
      // More than ten characters asks for a reason someone can read, without tying the test to its
      // wording.
      EXPECT_GT(error.size(), 10u) << c.text;
    }
  }
}

}  // namespace

namespace {

// The key and accept value of RFC 6455's own example.
constexpr char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
// The accept value is computed from kKey, so the two must change together; with another key the
// handshake would not match.
constexpr char kAnswer[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// Takes a codec through its handshake: start writes the request, then the canned answer is
// decoded. The line has to be a valid websocket spec, because the parse results are dereferenced
// directly. Callers check for themselves that the state became open.
std::unique_ptr<host::Codec> open_ws_codec(const char* line, std::string& request) {
  std::string error;
  host::LineSpec line_spec = *host::parse_line_spec(line, error);
  auto codec = host::make_ws_codec(*host::parse_ws_url(line_spec.target, error), line_spec, kKey);
  Bytes out;
  codec->start(out);
  // Copied before the answer is decoded, since decode is given the same buffer for its replies and
  // could add to it.
  request.assign(out.begin(), out.end());
  std::deque<uint8_t> data;
  const std::string answer = kAnswer;
  codec->decode(Bytes(answer.begin(), answer.end()), data, out);
  return codec;
}

TEST(WsCodec, TextFramesFromServicesBecomeOneByteACharacter) {
  std::string request;
  auto codec = open_ws_codec("ws://h:8080/ws?x protocol=tty", request);
  ASSERT_EQ(codec->state(), host::Codec::State::open);
  EXPECT_TRUE(request.starts_with("GET /ws?x HTTP/1.1\r\nHost: h:8080\r\n")) << request;
  EXPECT_NE(request.find("\r\nSec-WebSocket-Protocol: tty\r\n"), std::string::npos) << request;
  // In the first byte of a frame 0x80 marks the final fragment and the low bits give the kind: 0
  // continuation, 1 text, 2 binary, 9 ping. So 0x01 opens a text message that 0x80 finishes. In
  // the split character, C3 ends one fragment and A7 begins the next; together they are U+00E7,
  // handed on as the byte E7.
  const struct {
    const char* name;
    Bytes frames;
    Bytes data;
  } cases[] = {
      {"Latin-1 characters in UTF-8", {0x81, 4, 'A', 0xC3, 0xA9, 'z'}, {'A', 0xE9, 'z'}},
      {"a character split over two fragments",
       {0x01, 2, 'a', 0xC3, 0x80, 2, 0xA7, 'b'},
       {'a', 0xE7, 'b'}},
      {"bytes that are no UTF-8 pass as they are", {0x81, 3, 0xE9, 't', 0xFF}, {0xE9, 't', 0xFF}},
      {"characters beyond U+00FF are left out", {0x81, 4, 'x', 0xE2, 0x82, 0xAC}, {'x'}},
      {"binary frames as they are", {0x82, 2, 0xC3, 0xA9}, {0xC3, 0xA9}},
      {"a ping inside a fragmented message", {0x01, 1, 'p', 0x89, 0, 0x80, 1, 'q'}, {'p', 'q'}},
  };
  for (const auto& c : cases) {
    // All cases and splits run through the same open codec, so half a character or an unfinished
    // message left by one round would show up in the next.
    for (size_t split = 0; split <= c.frames.size(); ++split) {
      std::deque<uint8_t> data;
      Bytes reply;
      codec->decode(std::span(c.frames).first(split), data, reply);
      codec->decode(std::span(c.frames).subspan(split), data, reply);
      EXPECT_EQ(Bytes(data.begin(), data.end()), c.data) << c.name << " split " << split;
      ASSERT_EQ(codec->state(), host::Codec::State::open) << c.name;
    }
  }
}

TEST(WsCodec, KeepAlivePingsGoOutAtTheirInterval) {
  std::string request;
  auto codec = open_ws_codec("ws://h/ ping=10", request);
  ASSERT_EQ(codec->state(), host::Codec::State::open);
  Bytes out;
  const uint64_t start = 5'000'000;
  // The first call only tells the codec the time: it starts the interval and sends nothing.
  codec->on_timer(start, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(codec->next_timer_us(), start + 10'000'000);
  codec->on_timer(start + 10'000'000, out);
  // Two header bytes and four of masking key make the six. In the second byte 0x80 is the mask
  // bit, with a length of zero.
  ASSERT_EQ(out.size(), 6u);  // a masked ping without payload
  EXPECT_EQ(out[0], 0x89);
  EXPECT_EQ(out[1], 0x80);
  // The next ping is counted from the one just sent, ten seconds on.
  EXPECT_EQ(codec->next_timer_us(), start + 20'000'000);
}

}  // namespace

namespace {

// Keys as the UART sends them, a character time apart at 1200 bit/s 7E1.
constexpr uint64_t kCharacterUs = 8'333;
// 7E1 sends a start bit, seven data bits, parity and a stop bit, ten in all. Four such characters
// at 1200 bit/s take 40 / 1200 s, or 33,333 microseconds.
constexpr uint64_t kHoldAt1200Us = 33'333;  // four characters of ten bits

// What a KeyGrouper hands on for `typed`, one entry a piece, with time
// enough after the last byte for a held prefix to go alone.
std::vector<Bytes> grouped(const Bytes& typed) {
  host::KeyGrouper keys;
  keys.set_speed(1200);
  std::vector<Bytes> pieces;
  uint64_t now = 1'000'000;
  for (const uint8_t byte : typed) {
    // An empty result means that the byte is being held as the start of a longer key.
    if (Bytes key = keys.add(byte, now); !key.empty()) pieces.push_back(key);
    // One character time is shorter than the hold of four, so no prefix falls due while the bytes
    // keep coming.
    now += kCharacterUs;
  }
  // Asking at the deadline itself releases a held prefix, as for the lone SEP. With nothing held,
  // the deadline is UINT64_MAX and nothing comes back.
  if (Bytes rest = keys.take_due(keys.deadline_us()); !rest.empty()) pieces.push_back(rest);
  return pieces;
}

TEST(KeyGrouping, EachKeyOfTheMinitelKeyboardGoesInOnePiece) {
  Bytes pro1_answer = {0x01, 0x42, 0x43, 0x44, 0x04};
  // An answer that never ends goes at 32 bytes; what follows is letters.
  Bytes unended(34, 'x');
  // A leading 0x01 opens the answer, and no 0x04 closes it. Of the 34 bytes, 32 go as one piece
  // and the last two as single letters.
  unended[0] = 0x01;
  const Bytes first_32(unended.begin(), unended.begin() + 32);
  const struct {
    const char* name;
    Bytes typed;
    std::vector<Bytes> pieces;
  } cases[] = {
      {"letters one by one", {'a', 'b'}, {{'a'}, {'b'}}},
      {"a function key", {0x13, 0x41, 'a'}, {{0x13, 0x41}, {'a'}}},
      {"the connection report", {0x13, 0x53}, {{0x13, 0x53}}},
      {"an accented letter", {0x19, 0x42, 0x65, 'z'}, {{0x19, 0x42, 0x65}, {'z'}}},
      {"a sign of the G2 set", {0x19, 0x23, 0x19, 0x4B, 0x63}, {{0x19, 0x23}, {0x19, 0x4B, 0x63}}},
      {"a PRO1 answer", pro1_answer, {pro1_answer}},
      {"a PRO1 answer without its end", unended, {first_32, {'x'}, {'x'}}},
      {"a lone SEP", {0x13}, {{0x13}}},
  };
  for (const auto& c : cases) EXPECT_EQ(grouped(c.typed), c.pieces) << c.name;
}

TEST(KeyGrouping, APrefixWaitsFourCharacterTimesAtTheLinesSpeedAndNeverLessThan20Ms) {
  const struct {
    uint32_t baud;
    uint64_t hold_us;
  } cases[] = {{0, kHoldAt1200Us}, {300, 133'333}, {1200, kHoldAt1200Us}, {9600, 20'000}};
  // The hold is 40 bits at the line's speed, with a floor of 20 ms. At 300 baud that is 133,333
  // microseconds; at 9600 it would be 4,166, so the floor applies. A speed of 0 counts as 1200.
  for (const auto& c : cases) {
    host::KeyGrouper keys;
    keys.set_speed(c.baud);
    EXPECT_EQ(keys.deadline_us(), UINT64_MAX);
    EXPECT_TRUE(keys.add(0x19, 500).empty());
    EXPECT_TRUE(keys.add(0x41, 600).empty());  // each byte of the key starts the wait again
    // The deadline runs from the second byte at 600, not from the first at 500.
    EXPECT_EQ(keys.deadline_us(), 600 + c.hold_us) << c.baud;
    // One microsecond early yields nothing; the deadline itself is already due.
    EXPECT_TRUE(keys.take_due(600 + c.hold_us - 1).empty()) << c.baud;
    EXPECT_EQ(keys.take_due(600 + c.hold_us), (Bytes{0x19, 0x41})) << c.baud;
    EXPECT_EQ(keys.deadline_us(), UINT64_MAX);
  }
  // A key's next byte that comes after the deadline, before the line has
  // looked, still completes it.
  host::KeyGrouper keys;
  EXPECT_TRUE(keys.add(0x13, 0).empty());
  // The second byte arrives at 333,330, ten holds after the first. The grouper does not drop or
  // release a prefix by itself when a byte comes late; only take_due does that.
  EXPECT_EQ(keys.add(0x41, 10 * kHoldAt1200Us), (Bytes{0x13, 0x41}));
}

// The payload of the one masked client frame that `out` must be.
Bytes ws_payload(const Bytes& out) {
  // A masked client frame has two header bytes and four of key before the payload. Requiring the
  // length field to cover all the rest also rejects two frames in one write. The 0xEE returned
  // matches none of the expected payloads, so the comparison fails visibly.
  if (out.size() < 6 || (out[1] & 0x7F) != out.size() - 6) return {0xEE};  // not one frame
  Bytes payload;
  // The four key bytes at out[2] to out[5] repeat over the payload, and XOR with them undoes the
  // mask: out[6] pairs with out[2], out[10] with out[2] again.
  for (size_t i = 6; i < out.size(); ++i) payload.push_back(out[i] ^ out[2 + (i - 6) % 4]);
  return payload;
}

std::unique_ptr<host::Codec> open_ws(const char* line) {
  std::string request;
  return open_ws_codec(line, request);
}

// A codec with the way to read its output, so that one test can serve them all. It holds a factory
// because each test needs a codec with no key pending.
struct NetworkCodec {
  const char* name;
  std::function<std::unique_ptr<host::Codec>()> make;
  std::function<Bytes(const Bytes&)> payload;  // of one write
};

class EveryNetworkCodec : public testing::TestWithParam<NetworkCodec> {};

TEST_P(EveryNetworkCodec, SendsAKeyInOneWriteAndALoneLetterAtOnce) {
  auto codec = GetParam().make();
  const auto& payload = GetParam().payload;
  Bytes out;
  codec->set_format({.baud = 1200, .data_bits = 7, .parity = pc::Parity::even}, out);
  // Setting the format may already write something, as a network serial port has settings to pass
  // on. It is discarded so that the checks below see key bytes only.
  out.clear();
  const uint64_t t = 5'000'000;
  codec->encode(0x13, t, out);
  EXPECT_TRUE(out.empty());
  // The websocket line is opened without a ping option, so the timer reported here is that of the
  // held key.
  EXPECT_EQ(codec->next_timer_us(), t + kHoldAt1200Us);
  codec->encode(0x53, t + kCharacterUs, out);
  EXPECT_EQ(payload(out), (Bytes{0x13, 0x53}));
  out.clear();
  // 'S' is 0x53, the same byte that completed the key above. Without a SEP before it, it is an
  // ordinary letter and must not wait.
  codec->encode('S', t + 2 * kCharacterUs, out);
  EXPECT_EQ(payload(out), Bytes{'S'});
  out.clear();
  // A SEP whose code never comes goes alone once its time is up.
  codec->encode(0x13, t + 3 * kCharacterUs, out);
  const uint64_t due = codec->next_timer_us();
  EXPECT_EQ(due, t + 3 * kCharacterUs + kHoldAt1200Us);
  codec->on_timer(due - 1, out);
  EXPECT_TRUE(out.empty());
  codec->on_timer(due, out);
  EXPECT_EQ(payload(out), Bytes{0x13});
}

// Enough for codecs that add no framing: telnet escapes only 255 and CR, and neither occurs in the
// keys sent.
Bytes as_is(const Bytes& out) { return out; }

INSTANTIATE_TEST_SUITE_P(
    Codecs, EveryNetworkCodec,
    testing::Values(NetworkCodec{"raw", host::make_raw_codec, as_is},
                    NetworkCodec{"telnet", host::make_telnet_client_codec, as_is},
                    NetworkCodec{"rfc2217", host::make_rfc2217_codec, as_is},
                    NetworkCodec{"websocket", [] { return open_ws("ws://h/"); }, ws_payload}),
    [](const testing::TestParamInfo<NetworkCodec>& info) { return info.param.name; });

}  // namespace

namespace {

constexpr uint8_t kComPort = 44;

// The COM port commands in what the codec sent, each as its code and value.
std::vector<Bytes> com_port_commands(const Bytes& out) {
  host::telnet::Parser parser;
  Recorder recorder;
  parser.feed(out, recorder);
  std::vector<Bytes> commands;
  for (const Bytes& sub : recorder.subnegotiations) {
    // The recorder puts the option first, so no entry is empty. That byte is dropped and the
    // command's code becomes element 0.
    if (sub[0] == kComPort) commands.emplace_back(sub.begin() + 1, sub.end());
  }
  return commands;
}

// Wraps a command as a subnegotiation without doubling any 0xFF, so the command passed in must not
// contain one.
Bytes server_says(const Bytes& command) {
  Bytes out = {255, 250, kComPort};
  out.insert(out.end(), command.begin(), command.end());
  out.insert(out.end(), {255, 240});
  return out;
}

// The codec of a network serial port whose UART runs 1200 7E1 with DTR and
// RTS up, as the server agrees to the COM port option.
class Rfc2217Port {
 public:
  // The settings are given before the server has agreed to anything, and what is written here is
  // dropped. The codec has to remember them and send them later, which the tests check.
  Rfc2217Port() {
    Bytes out;
    codec->start(out);
    codec->set_format({.baud = 1200, .data_bits = 7, .parity = pc::Parity::even}, out);
    codec->set_control_lines(true, true, out);
  }
  Bytes hear(const Bytes& in) {
    std::deque<uint8_t> data;
    Bytes reply;
    codec->decode(in, data, reply);
    return reply;
  }
  std::unique_ptr<host::Codec> codec = host::make_rfc2217_codec();
};

const Bytes kDoComPort = {255, 253, kComPort};
// Commands 1 to 4 with a zero value ask for speed, data bits, parity and stop bits; 5 with 7 or 10
// asks for the state of DTR or RTS. The first entry, 11, is no question but a mask for modem state
// reports.
const std::vector<Bytes> kQuestions = {{11, 0xFF}, {5, 7}, {5, 10}, {1, 0, 0, 0, 0},
                                       {2, 0},     {3, 0}, {4, 0}};
// 0x04B0 is 1200, followed by 7 data bits, parity 3 for even and 1 stop bit. Control values 8 and
// 11 raise DTR and RTS.
const std::vector<Bytes> kUartSettings = {
    {1, 0, 0, 0x04, 0xB0}, {2, 7}, {3, 3}, {4, 1}, {5, 8}, {5, 11}};

struct PortServer {
  const char* name;
  std::vector<Bytes> answers;  // to the questions, in their order
  // What close must send, in this order. An answer that gives no usable state is not put back.
  std::vector<Bytes> put_back;
};

class Rfc2217PortLeftAsFound : public testing::TestWithParam<PortServer> {};

TEST_P(Rfc2217PortLeftAsFound, AsksFirstThenPutsBackWhatTheServerTold) {
  Rfc2217Port port;
  EXPECT_EQ(com_port_commands(port.hear(kDoComPort)), kQuestions);
  const std::vector<Bytes>& answers = GetParam().answers;
  // All answers but the last must draw no reply. Each server's list ends with the stop bits, the
  // last question asked, so the settings follow that answer even if the control lines were passed
  // over.
  for (size_t i = 0; i + 1 < answers.size(); ++i) {
    EXPECT_EQ(port.hear(server_says(answers[i])), Bytes{}) << "answer " << i;
  }
  // The UART's settings wait for the last answer, so that none is answered
  // with what they changed.
  EXPECT_EQ(com_port_commands(port.hear(server_says(answers.back()))), kUartSettings);
  Bytes out;
  port.codec->close(out);
  const std::vector<Bytes> put_back = com_port_commands(out);
  EXPECT_EQ(put_back, GetParam().put_back);
  // The goodbye waits for the server to answer every change of the format.
  bool format_put_back = false;
  // Code 5 sets a control line, which a server may leave unanswered; waiting for that could hold
  // up the close. Only codes 1 to 4 count.
  for (const Bytes& command : put_back) format_put_back |= command[0] != 5;
  EXPECT_EQ(port.codec->awaits_close(), format_put_back);
  // The server still owes answers to the settings sent earlier, and these come before those to the
  // values put back. The test replays both lists in the order they were sent.
  std::vector<Bytes> changes = kUartSettings;
  changes.insert(changes.end(), put_back.begin(), put_back.end());
  for (Bytes answer : changes) {
    if (answer[0] == 5) continue;
    // A server answers with the command's code plus 100, so 1 becomes 101. The loop variable is a
    // copy, which leaves the list unchanged.
    answer[0] += 100;
    port.hear(server_says(answer));
  }
  EXPECT_FALSE(port.codec->awaits_close());
}

// An answer can arrive and still tell nothing. Control values 7 and 10 only repeat the question,
// and the last server's 0 and 13, 9 data bits, parity 6 and zero stop bits name no setting, so
// none is restored. The speed bytes 0x25 0x80 are 9600, and 0x01 0xC2 0x00 are 115200.
INSTANTIATE_TEST_SUITE_P(
    Servers, Rfc2217PortLeftAsFound,
    testing::Values(
        PortServer{"tells_everything",
                   {{105, 9}, {105, 12}, {101, 0, 0, 0x25, 0x80}, {102, 8}, {103, 1}, {104, 2}},
                   {{5, 9}, {5, 12}, {1, 0, 0, 0x25, 0x80}, {2, 8}, {3, 1}, {4, 2}}},
        // pyserial's port manager does not answer for DTR and RTS.
        PortServer{"tells_the_format_only",
                   {{101, 0, 0, 0x25, 0x80}, {102, 8}, {103, 1}, {104, 1}},
                   {{1, 0, 0, 0x25, 0x80}, {2, 8}, {3, 1}, {4, 1}}},
        // ser2net over a pty answers the control lines' questions with themselves.
        PortServer{"echoes_the_control_questions",
                   {{105, 7}, {105, 10}, {101, 0, 1, 0xC2, 0}, {102, 7}, {103, 3}, {104, 1}},
                   {{1, 0, 1, 0xC2, 0}, {2, 7}, {3, 3}, {4, 1}}},
        PortServer{"tells_no_value",
                   {{105, 0}, {105, 13}, {101, 0, 0, 0, 0}, {102, 9}, {103, 6}, {104, 0}},
                   {}}),
    [](const testing::TestParamInfo<PortServer>& info) { return info.param.name; });

TEST(Rfc2217Port, AServerThatAnswersNoQuestionGetsTheSettingsLateAndIsLeftAlone) {
  Rfc2217Port port;
  port.hear(kDoComPort);
  Bytes out;
  const uint64_t t = 7'000'000;
  // Decoding carries no time, so the codec asks to be called at once and measures its wait from
  // that first call.
  ASSERT_LE(port.codec->next_timer_us(), t);
  port.codec->on_timer(t, out);  // the wait starts
  EXPECT_EQ(port.codec->next_timer_us(), t + 2'000'000);
  port.codec->on_timer(t + 1'999'999, out);
  EXPECT_EQ(out, Bytes{});
  port.codec->on_timer(t + 2'000'000, out);
  EXPECT_EQ(com_port_commands(out), kUartSettings);
  EXPECT_EQ(port.codec->next_timer_us(), UINT64_MAX);
  out.clear();
  port.codec->close(out);
  // No earlier value was told, so there is nothing to restore and no answer to wait for.
  EXPECT_EQ(out, Bytes{});
  EXPECT_FALSE(port.codec->awaits_close());
}

TEST(Rfc2217Port, CarriesACrAsItIsOnceBinaryIsAgreedEachWay) {
  Rfc2217Port port;
  const auto send_cr = [&] {
    Bytes out;
    port.codec->encode(13, 0, out);
    return out;
  };
  const auto receive_cr_nul = [&] {
    std::deque<uint8_t> data;
    Bytes reply;
    port.codec->decode(Bytes{13, 0}, data, reply);
    return Bytes(data.begin(), data.end());
  };
  EXPECT_EQ(send_cr(), (Bytes{13, 0}));
  EXPECT_EQ(receive_cr_nul(), Bytes{13});
  port.hear({255, 253, 0});  // DO BINARY: this end sends bytes as they are
  EXPECT_EQ(send_cr(), Bytes{13});
  // DO covers only what this end sends. The incoming direction still drops the NUL until the
  // server announces WILL.
  EXPECT_EQ(receive_cr_nul(), Bytes{13});
  port.hear({255, 251, 0});  // WILL BINARY: so does the server
  EXPECT_EQ(receive_cr_nul(), (Bytes{13, 0}));
  // DONT and WONT for option 0 withdraw both directions in one read, and the CR NUL rule has to
  // return for each.
  port.hear({255, 254, 0, 255, 252, 0});
  EXPECT_EQ(send_cr(), (Bytes{13, 0}));
  EXPECT_EQ(receive_cr_nul(), Bytes{13});
}

}  // namespace
