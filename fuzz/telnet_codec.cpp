// What a telnet peer sends, cut at any byte: the parser gives the same data
// and commands however the stream is cut, data escaped for telnet (and NVT
// text) comes back unchanged, and the client codec never answers with more
// than it was sent.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "host/lines/net/stream_link.h"
#include "host/lines/net/telnet/telnet.h"
#include "require.h"

namespace {

// Everything the parser reports, in order, as one list of numbers.
class Transcript : public host::telnet::Handler {
 public:
  void data(uint8_t byte) override { events.push_back(byte); }
  void negotiate(uint8_t verb, uint8_t option) override {
    events.push_back(0x1000 | verb);
    events.push_back(option);
  }
  void subnegotiation(uint8_t option, std::span<const uint8_t> value) override {
    events.push_back(0x2000 | option);
    events.insert(events.end(), value.begin(), value.end());
    events.push_back(0x3000);
  }
  std::vector<int> events;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<uint8_t> stream;
  while (input.remaining_bytes() > 0) {
    chunks.push_back(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 32)));
    stream.insert(stream.end(), chunks.back().begin(), chunks.back().end());
  }

  host::telnet::Parser at_once_parser;
  Transcript at_once;
  at_once_parser.feed(stream, at_once);
  host::telnet::Parser cut_parser;
  Transcript cut;
  for (const auto& chunk : chunks) cut_parser.feed(chunk, cut);
  fuzz::require(at_once.events == cut.events, "the same events however the stream is cut");

  std::vector<uint8_t> escaped;
  host::telnet::escape(stream, escaped);
  host::telnet::Parser data_parser;
  Transcript carried;
  data_parser.feed(escaped, carried);
  fuzz::require(carried.events == std::vector<int>(stream.begin(), stream.end()),
                "escaped data comes back unchanged");

  // NVT text, CR as CR NUL, is read back as it was.
  std::vector<uint8_t> text;
  host::telnet::put_data(stream, false, text);
  const std::unique_ptr<host::Codec> reader = host::make_telnet_client_codec();
  std::deque<uint8_t> read_back;
  std::vector<uint8_t> answer;
  reader->decode(text, read_back, answer);
  fuzz::require(std::vector<uint8_t>(read_back.begin(), read_back.end()) == stream,
                "NVT text comes back unchanged");

  const std::unique_ptr<host::Codec> codec = host::make_telnet_client_codec();
  std::deque<uint8_t> decoded;
  std::vector<uint8_t> reply;
  size_t sent = 0;
  for (const auto& chunk : chunks) {
    codec->decode(chunk, decoded, reply);
    sent += chunk.size();
    fuzz::require(reply.size() <= sent, "no more answer than was asked");
  }
  fuzz::require(decoded.size() <= stream.size(), "no more data than was sent");
  return 0;
}
