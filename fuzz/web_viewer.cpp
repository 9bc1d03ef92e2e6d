// What anyone who reaches the web viewers' port may send, of any bytes: a
// request head, then (as a socket) frames of keys. The head is judged the
// same at every cut of the stream and never beyond its bound; the socket
// gives the same messages, answers and end however the stream is cut, no
// more message bytes than it got, an answer no longer than a pong or a close
// for what it got, and nothing once it is finished; every text message is
// valid UTF-8, and turns into no more keys than it has bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/web/http/http_request.h"
#include "host/web/http/ws_endpoint.h"
#include "host/web/page_keys.h"
#include "require.h"

namespace {

constexpr size_t kMaxMessage = 256;

struct Run {
  host::WsEndpoint endpoint{kMaxMessage};
  std::vector<host::WsEndpoint::Message> messages;
  std::vector<uint8_t> reply;
};

void check_head(std::string_view stream) {
  host::HttpRequest request;
  size_t used = 0;
  const host::HeadStatus whole = host::parse_request_head(stream, request, used);
  if (whole == host::HeadStatus::complete) {
    fuzz::require(used <= stream.size() && used <= host::kMaxRequestHead, "the head is bounded");
    fuzz::require(stream.substr(used - 4, 4) == "\r\n\r\n", "the head ends in a blank line");
  }
  // Any shorter part of a stream whose head is whole is not yet whole.
  for (size_t cut = 0; whole == host::HeadStatus::complete && cut < used; cut += 7) {
    host::HttpRequest part;
    size_t part_used = 0;
    const host::HeadStatus status =
        host::parse_request_head(stream.substr(0, cut), part, part_used);
    fuzz::require(status == host::HeadStatus::incomplete || status == host::HeadStatus::malformed,
                  "a head is whole only with its blank line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<uint8_t> stream;
  while (input.remaining_bytes() > 0) {
    chunks.push_back(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 64)));
    stream.insert(stream.end(), chunks.back().begin(), chunks.back().end());
  }
  check_head({reinterpret_cast<const char*>(stream.data()), stream.size()});

  Run whole;
  whole.endpoint.read(stream, whole.messages, whole.reply);
  Run cut;
  size_t received = 0;
  for (const auto& chunk : chunks) {
    const bool was_finished = cut.endpoint.finished();
    const size_t messages_before = cut.messages.size();
    const size_t reply_before = cut.reply.size();
    cut.endpoint.read(chunk, cut.messages, cut.reply);
    received += chunk.size();
    fuzz::require(!was_finished ||
                      (cut.messages.size() == messages_before && cut.reply.size() == reply_before),
                  "nothing once finished");
    fuzz::require(cut.reply.size() <= received + 16, "no more answer than was asked");
  }
  size_t message_bytes = 0;
  for (const auto& message : cut.messages) message_bytes += message.payload.size();
  fuzz::require(message_bytes <= received, "no more message bytes than were received");
  fuzz::require(whole.reply == cut.reply, "the same answers however the stream is cut");
  fuzz::require(whole.endpoint.finished() == cut.endpoint.finished(),
                "the same end however the stream is cut");
  fuzz::require(whole.messages.size() == cut.messages.size(),
                "the same messages however the stream is cut");
  for (size_t i = 0; i < cut.messages.size(); ++i) {
    const host::WsEndpoint::Message& message = cut.messages[i];
    fuzz::require(
        message.payload == whole.messages[i].payload && message.text == whole.messages[i].text,
        "the same messages however the stream is cut");
    fuzz::require(message.payload.size() <= kMaxMessage, "messages are bounded");
    if (!message.text) continue;
    fuzz::require(host::valid_utf8(message.payload), "text is UTF-8");
    std::vector<host::Keystroke> keys;
    host::keys_from_page(message.payload, keys);
    fuzz::require(keys.size() <= message.payload.size(), "no more keys than bytes");
  }
  return 0;
}
