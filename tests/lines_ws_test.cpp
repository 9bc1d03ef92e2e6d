// The WebSocket codec at its edges, without a socket: what it makes of an
// answer that is no HTTP, how it says goodbye and hears the far end's, and
// when it gives a silent call up for dead.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/lines/line_spec.h"
#include "host/lines/net/stream_link.h"
#include "host/lines/net/ws/ws_codec.h"
#include "host/lines/net/ws/ws_url.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The handshake example of RFC 6455, section 1.3.
constexpr char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr char kAnswer[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
constexpr uint64_t kSecond = 1'000'000;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A frame as a server sends it: unmasked, short.
Bytes server_frame(uint8_t opcode, const Bytes& payload) {
  Bytes frame = {static_cast<uint8_t>(0x80 | opcode), static_cast<uint8_t>(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

struct ClientFrame {
  uint8_t opcode;
  Bytes payload;
};

// The frames a client sent, unmasked; every one must be masked.
std::vector<ClientFrame> client_frames(const Bytes& out) {
  std::vector<ClientFrame> frames;
  size_t at = 0;
  while (at + 6 <= out.size()) {
    EXPECT_NE(out[at + 1] & 0x80, 0) << "an unmasked frame";
    const size_t length = out[at + 1] & 0x7F;
    EXPECT_LT(length, 126u);
    const uint8_t* mask = &out[at + 2];
    ClientFrame frame{static_cast<uint8_t>(out[at] & 0x0F), {}};
    for (size_t i = 0; i < length && at + 6 + i < out.size(); ++i) {
      frame.payload.push_back(out[at + 6 + i] ^ mask[i % 4]);
    }
    frames.push_back(frame);
    at += 6 + length;
  }
  EXPECT_EQ(at, out.size()) << "a frame cut short";
  return frames;
}

class CodecRun {
 public:
  explicit CodecRun(uint16_t ping_seconds = 0) {
    host::WsUrl url;
    url.host = "127.0.0.1";
    url.port = 8080;
    url.path = "/";
    host::LineSpec line_spec;
    line_spec.target = "ws://127.0.0.1:8080/";
    line_spec.ping_seconds = ping_seconds;
    codec_ = host::make_ws_codec(url, line_spec, kKey);
    Bytes request;
    codec_->start(request);
  }

  // What `in` gives: the codec's answer to it.
  Bytes feed(const Bytes& in) {
    Bytes reply;
    codec_->decode(in, data_, reply);
    return reply;
  }
  Bytes open() { return feed(bytes(kAnswer)); }
  Bytes tick(uint64_t now_us) {
    Bytes out;
    codec_->on_timer(now_us, out);
    return out;
  }

  host::Codec& operator*() { return *codec_; }
  host::Codec* operator->() { return codec_.get(); }
  const std::deque<uint8_t>& data() const { return data_; }

 private:
  std::unique_ptr<host::Codec> codec_;
  std::deque<uint8_t> data_;
};

TEST(WsCodec, AnAnswerThatIsNoHttpIsRefusedAtOnceWithWhatItSaid) {
  const std::string banner = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
  // However it comes in, the first byte that no HTTP answer begins with ends it.
  for (size_t split = 1; split <= banner.size(); ++split) {
    CodecRun codec;
    codec.feed(bytes(banner.substr(0, split)));
    EXPECT_EQ(codec->state(), host::Codec::State::refused) << split;
    codec.feed(bytes(banner.substr(split)));
    EXPECT_EQ(codec->state(), host::Codec::State::refused) << split;
  }
  CodecRun whole;
  whole.feed(bytes(banner));
  EXPECT_EQ(whole->failure(), "the service does not speak HTTP: 'SSH-2.0-OpenSSH_9.2p1 Debian-2'");
  // An answer that begins as HTTP is read to its end.
  CodecRun http;
  http.feed(bytes("HTTP/1.1 4"));
  EXPECT_EQ(http->state(), host::Codec::State::opening);
  http.feed(bytes("04 Not Found\r\n\r\n"));
  EXPECT_EQ(http->failure(), "the service refused the WebSocket: HTTP 404 Not Found");
}

TEST(WsCodec, HangingUpSaysCloseOnceAndWaitsForTheAnswer) {
  CodecRun codec;
  codec.open();
  EXPECT_FALSE(codec->awaits_close());
  Bytes out;
  codec->close(out);
  codec->close(out);
  const std::vector<ClientFrame> frames = client_frames(out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, 0x8);
  EXPECT_EQ(frames[0].payload, (Bytes{0x03, 0xE8}));  // 1000, normal closure
  EXPECT_TRUE(codec->awaits_close());
  // Data still on its way is no answer; the far end's Close is, and gets none.
  EXPECT_EQ(codec.feed(server_frame(0x2, bytes("late"))), Bytes{});
  EXPECT_TRUE(codec->awaits_close());
  EXPECT_EQ(codec.feed(server_frame(0x8, {0x03, 0xE8})), Bytes{});
  EXPECT_FALSE(codec->awaits_close());
  EXPECT_EQ(codec->state(), host::Codec::State::closed);
  // Before the handshake there is nobody to say it to.
  CodecRun opening;
  Bytes none;
  opening->close(none);
  EXPECT_EQ(none, Bytes{});
  EXPECT_FALSE(opening->awaits_close());
}

TEST(WsCodec, TheFarEndsCloseIsAnsweredWithItsCodeAndItsUtf8ReasonKept) {
  struct Case {
    std::string reason;
    std::string told;  // what the failure holds
  };
  const Case cases[] = {
      {"ferm\u00e9 \u00e0 cl\u00e9",
       "the service closed the connection (4000: ferm\u00e9 \u00e0 cl\u00e9)"},
      {"\x1b[2Jbye\x07", "[2Jbye"},
      {"", "the service closed the connection (4000)"},
  };
  for (const Case& c : cases) {
    CodecRun codec;
    codec.open();
    Bytes payload = {0x0F, 0xA0};  // 4000
    payload.insert(payload.end(), c.reason.begin(), c.reason.end());
    const std::vector<ClientFrame> answer = client_frames(codec.feed(server_frame(0x8, payload)));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].opcode, 0x8);
    EXPECT_EQ(answer[0].payload, (Bytes{0x0F, 0xA0}));
    EXPECT_EQ(codec->state(), host::Codec::State::closed);
    EXPECT_NE(codec->failure().find(c.told), std::string::npos) << codec->failure();
    // Nothing in it can drive the user's terminal.
    for (const char ch : codec->failure()) EXPECT_FALSE(ch >= 0 && ch < 0x20) << codec->failure();
    EXPECT_FALSE(codec->awaits_close());
  }
}

// With ping=2: pings every 2 s while anything comes back; two intervals of
// silence and the call is dead.
TEST(WsCodec, KeepAliveGivesUpACallThatSaysNothingForTwoIntervals) {
  CodecRun codec(2);
  codec.open();
  const uint64_t start = 10 * kSecond;
  EXPECT_EQ(codec.tick(start), Bytes{});  // starts the clock
  EXPECT_EQ(codec->next_timer_us(), start + 2 * kSecond);
  const auto pings = [](const Bytes& out) {
    const std::vector<ClientFrame> frames = client_frames(out);
    return frames.size() == 1 && frames[0].opcode == 0x9;
  };
  // A pong, data, or a far end held back by a full line: all are signs of life.
  EXPECT_TRUE(pings(codec.tick(start + 2 * kSecond)));
  codec.feed(server_frame(0xA, {}));
  EXPECT_TRUE(pings(codec.tick(start + 4 * kSecond)));
  EXPECT_TRUE(pings(codec.tick(start + 6 * kSecond)));
  codec.feed(server_frame(0x2, bytes("page")));
  EXPECT_TRUE(pings(codec.tick(start + 8 * kSecond)));
  EXPECT_TRUE(pings(codec.tick(start + 10 * kSecond)));
  codec->far_end_held_back();
  EXPECT_TRUE(pings(codec.tick(start + 12 * kSecond)));
  EXPECT_EQ(codec->state(), host::Codec::State::open);
  // Then nothing for two intervals.
  EXPECT_TRUE(pings(codec.tick(start + 14 * kSecond)));
  EXPECT_EQ(codec.tick(start + 16 * kSecond), Bytes{});
  EXPECT_EQ(codec->state(), host::Codec::State::closed);
  EXPECT_EQ(codec->failure(), "no answer for 4 s");
  EXPECT_EQ(codec->next_timer_us(), UINT64_MAX);
  EXPECT_EQ(std::string(codec.data().begin(), codec.data().end()), "page");
}

TEST(WsCodec, WithoutKeepAliveASilentCallIsLeftAlone) {
  CodecRun codec;
  codec.open();
  EXPECT_EQ(codec->next_timer_us(), UINT64_MAX);
  for (uint64_t now = 0; now < 100 * kSecond; now += 10 * kSecond) codec.tick(now);
  EXPECT_EQ(codec->state(), host::Codec::State::open);
}

}  // namespace
