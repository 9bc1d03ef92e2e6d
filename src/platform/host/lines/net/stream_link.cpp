/*
 * Joins a transport, which moves bytes, to a codec, which translates them, and presents the pair
 * as a line. service() decodes arrivals into received_, which receive() empties; transmit()
 * encodes and sends at once. A null transport_ means hung up and reads as closed, while bytes
 * already in received_ can still be taken.
 */
#include "platform/host/lines/net/stream_link.h"

#include <algorithm>

namespace host {
namespace {

class StreamLink : public Link {
 public:
  StreamLink(TransportFactory transport, CodecFactory codec, DtrPolicy dtr)
      : make_transport_(std::move(transport)), make_codec_(std::move(codec)), dtr_policy_(dtr) {
    connect();
  }

  LinkState link_state() const override {
    return transport_ ? transport_->state() : LinkState::closed;
  }

  void transmit(uint8_t byte) override {
    // Bytes written while the link is not up are dropped, not kept for later.
    if (link_state() != LinkState::up) return;
    std::vector<uint8_t> out;
    codec_->encode(byte, out);
    transport_->send(out);
  }

  std::optional<uint8_t> receive() override { return take_oldest(received_); }

  void set_control_lines(bool dtr, bool) override {
    // Acts on changes of DTR only. A fall drops the transport, and a rise connects again unless a
    // connection is up or under way, as the constructor already started one.
    if (dtr_policy_ == DtrPolicy::hangs_up) {
      if (dtr_ && !dtr) {
        transport_.reset();
      } else if (!dtr_ && dtr && link_state() != LinkState::up &&
                 link_state() != LinkState::connecting) {
        connect();
      }
    }
    dtr_ = dtr;
  }

  void set_format(const pc::LineFormat&) override {}

  pc::ModemLines modem_lines() override {
    const bool up = link_state() == LinkState::up;
    return {.cts = up, .dsr = up, .ri = false, .dcd = up};
  }

  void collect_fds(std::vector<pollfd>& fds) override {
    if (transport_) {
      transport_->collect_fd(fds, wants_more(received_));
    } else {
      // poll() skips negative descriptors; the placeholder keeps this link's slot in the list when
      // there is no transport.
      fds.push_back({-1, 0, 0});
    }
  }

  void service(std::span<const pollfd> fds) override {
    if (!transport_ || fds.empty()) return;
    std::vector<uint8_t> incoming;
    transport_->service(fds[0], room_for_more(received_), incoming);
    if (incoming.empty()) return;
    std::vector<uint8_t> reply;
    codec_->decode(incoming, received_, reply);
    // The codec only writes its negotiation answers to the buffer; they reach the far end here.
    if (!reply.empty()) transport_->send(reply);
  }

  uint64_t next_timer_us() const override {
    return transport_ ? transport_->next_timer_us() : UINT64_MAX;
  }

 private:
  void connect() {
    // Each connection gets a new codec, so parser state and options already answered do not carry
    // over from the last one.
    codec_ = make_codec_();
    transport_ = make_transport_();
  }

  TransportFactory make_transport_;
  CodecFactory make_codec_;
  DtrPolicy dtr_policy_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<Codec> codec_;
  std::deque<uint8_t> received_;
  bool dtr_ = false;
};

}  // namespace

std::unique_ptr<Link> make_stream_link(TransportFactory transport, CodecFactory codec,
                                       DtrPolicy dtr) {
  return std::make_unique<StreamLink>(std::move(transport), std::move(codec), dtr);
}

}  // namespace host
