// What a WebSocket service sends, of any bytes, after (or in place of) the
// answer to the handshake: the codec decodes the same data, answers and state
// however the stream is cut, passes on no more data than it got, answers no
// more than a pong or a close for what it got, passes nothing on once the
// connection has failed or closed, and masks every frame it sends. The first
// byte picks the line's options and whether a good handshake answer comes
// first.
#include "host/lines/net/ws/ws_codec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "require.h"

namespace {

// The handshake example of RFC 6455, section 1.3.
constexpr char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr char kAnswer[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";

struct Run {
  std::unique_ptr<host::Codec> codec;
  std::deque<uint8_t> data;
  std::vector<uint8_t> reply;
};

Run start(const host::WsUrl& url, const host::LineSpec& line_spec) {
  Run run{host::make_ws_codec(url, line_spec, kKey), {}, {}};
  std::vector<uint8_t> request;
  run.codec->start(request);
  return run;
}

bool closed(const host::Codec& codec) {
  return codec.state() == host::Codec::State::refused ||
         codec.state() == host::Codec::State::closed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  FuzzedDataProvider input(data + 1, size - 1);
  host::WsUrl url;
  url.host = "127.0.0.1";
  url.port = 8080;
  url.path = "/ws";
  host::LineSpec line_spec;
  line_spec.target = "ws://127.0.0.1:8080/ws";
  line_spec.frames = (choice & 2) != 0 ? host::WsFrames::binary : host::WsFrames::text;
  if ((choice & 4) != 0) line_spec.protocol = "tty";

  std::vector<std::vector<uint8_t>> chunks;
  if ((choice & 1) != 0) {
    std::string answer = kAnswer;
    if ((choice & 8) != 0) answer += "Sec-WebSocket-Protocol: tty\r\n";
    answer += "\r\n";
    chunks.emplace_back(answer.begin(), answer.end());
  }
  std::vector<uint8_t> stream;
  while (input.remaining_bytes() > 0) {
    chunks.push_back(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 64)));
  }
  for (const auto& chunk : chunks) stream.insert(stream.end(), chunk.begin(), chunk.end());

  Run whole = start(url, line_spec);
  whole.codec->decode(stream, whole.data, whole.reply);

  Run cut = start(url, line_spec);
  size_t received = 0;
  for (const auto& chunk : chunks) {
    const bool was_closed = closed(*cut.codec);
    const size_t data_before = cut.data.size();
    cut.codec->decode(chunk, cut.data, cut.reply);
    received += chunk.size();
    fuzz::require(!was_closed || cut.data.size() == data_before, "nothing passes after the end");
    fuzz::require(cut.data.size() <= received, "no more data than was received");
    fuzz::require(cut.reply.size() <= 3 * received + 16, "no more answer than was asked");
  }
  fuzz::require(whole.data == cut.data, "the same data however the stream is cut");
  // Each answer has a fresh mask: only its length can be compared.
  fuzz::require(whole.reply.size() == cut.reply.size(),
                "the same answers however the stream is cut");
  fuzz::require(whole.codec->state() == cut.codec->state(),
                "the same state however the stream is cut");

  if (cut.codec->state() == host::Codec::State::open) {
    std::vector<uint8_t> out;
    cut.codec->encode('A', 0, out);
    fuzz::require(out.size() >= 2 && (out[1] & 0x80) != 0, "a frame to the service is masked");
  }
  return 0;
}
