#include "host/lines/net/stream_link.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "host/loop/clock.h"
#include "host/terminal/notice.h"
#include "program/minitel.h"

namespace host {
namespace {

// How long a line that goes waits for the far end's answer to its goodbye.
constexpr uint64_t kGoodbyeWaitUs = 1'000'000;

class StreamLink : public Link {
 public:
  StreamLink(TransportFactory transport, CodecFactory codec, DtrPolicy dtr)
      : make_transport_(std::move(transport)), make_codec_(std::move(codec)), dtr_policy_(dtr) {
    connect();
  }
  ~StreamLink() override { say_goodbye(); }

  LinkState link_state() const override {
    if (!transport_) return LinkState::closed;
    const LinkState state = transport_->state();
    if (state != LinkState::up) return state;
    switch (codec_->state()) {
      case Codec::State::opening:
        return LinkState::connecting;
      case Codec::State::open:
        return LinkState::up;
      case Codec::State::refused:
        return LinkState::refused;
      case Codec::State::closed:
        return LinkState::closed;
    }
    return LinkState::closed;
  }

  std::string failure() const override {
    if (!transport_) return hung_up_ ? "" : "the line is closed";
    // What the service said as it went says more than the closed socket.
    if (const std::string said = codec_->failure(); !said.empty()) return said;
    return transport_->error();
  }

  void transmit(uint8_t byte) override {
    const bool asks_for_connection =
        last_transmitted_ == minitel::kSep && byte == minitel::kConnexionFin;
    last_transmitted_ = byte;
    if (link_state() != LinkState::up) {
      if (asks_for_connection && dtr_policy_ == DtrPolicy::hangs_up &&
          link_state() != LinkState::connecting) {
        connect();
      }
      return;
    }
    std::vector<uint8_t> out;
    codec_->encode(byte, now_us(), out);
    send(out);
  }

  std::optional<uint8_t> receive() override { return take_oldest(received_); }

  void set_control_lines(bool dtr, bool rts) override {
    if (dtr_policy_ == DtrPolicy::hangs_up && dtr_ && !dtr && transport_) {
      transport_.reset();
      hung_up_ = true;
    }
    dtr_ = dtr;
    rts_ = rts;
    if (transport_) tell_codec();
  }

  void set_format(const pc::LineFormat& format) override {
    format_ = format;
    if (transport_) tell_codec();
  }

  pc::ModemLines modem_lines() override {
    const bool up = link_state() == LinkState::up;
    if (!up) return {};
    if (const std::optional<pc::ModemLines> reported = codec_->modem_lines()) return *reported;
    return {.cts = true, .dsr = true, .ri = false, .dcd = true};
  }

  void watch(PollLoop& loop) override {
    if (!transport_) return;
    const pollfd watched = transport_->descriptor(wants_more(received_));
    if (watched.fd >= 0) {
      loop.watch(watched.fd, watched.events, [this](short revents) { serve(revents); });
    }
  }

  // Served once a wake-up: by the descriptor's handler, or here for the
  // timers when the descriptor had nothing to report.
  void on_wake() override {
    if (!served_) serve(0);
    served_ = false;
  }

  uint64_t next_timer_us() const override {
    if (!transport_) return UINT64_MAX;
    const uint64_t codec_timer =
        transport_->state() == LinkState::up ? codec_->next_timer_us() : UINT64_MAX;
    return std::min(transport_->next_timer_us(), codec_timer);
  }

 private:
  void serve(short revents) {
    served_ = true;
    if (!transport_) return;
    std::vector<uint8_t> incoming;
    transport_->service(revents, room_for_more(received_), incoming);
    std::vector<uint8_t> reply;
    if (!started_ && transport_->state() == LinkState::up) {
      started_ = true;
      codec_->start(reply);
      codec_->set_format(format_, reply);
      codec_->set_control_lines(dtr_, rts_, reply);
    }
    if (!incoming.empty()) codec_->decode(incoming, received_, reply);
    if (transport_->state() == LinkState::up && now_us() >= codec_->next_timer_us()) {
      codec_->on_timer(now_us(), reply);
    }
    send(reply);
    tell_the_user();
  }

  // The codec hears of the UART's settings once the far end is there.
  void tell_codec() {
    if (!started_) return;
    std::vector<uint8_t> out;
    codec_->set_format(format_, out);
    codec_->set_control_lines(dtr_, rts_, out);
    send(out);
  }

  void connect() {
    codec_ = make_codec_();
    started_ = false;
    hung_up_ = false;
    transport_ = make_transport_();
  }

  // A direct line has no modem to say why it is down: the notice does.
  void tell_the_user() {
    const LinkState state = link_state();
    const bool failed = state != LinkState::up && state != LinkState::connecting;
    if (dtr_policy_ == DtrPolicy::hangs_up && failed && !told_) {
      post_notice(sanitize_notice(failure()) + " - F10 (CONNEXION/FIN) calls again");
    }
    told_ = failed;
  }

  void send(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) transport_->send(bytes);
  }

  // The line goes (the program ends): the far end hears the codec's goodbye,
  // and its answer is waited for a moment, so that closing the connection
  // does not cut the goodbye off.
  void say_goodbye() {
    if (!transport_ || !started_ || transport_->state() != LinkState::up) return;
    std::vector<uint8_t> out;
    codec_->close(out);
    send(out);
    const uint64_t until_us = now_us() + kGoodbyeWaitUs;
    while (codec_->awaits_close() && transport_->state() == LinkState::up && now_us() < until_us) {
      pollfd watched = transport_->descriptor(true);
      if (watched.fd < 0) return;
      const uint64_t left_ms = (until_us - now_us()) / 1000 + 1;
      if (poll(&watched, 1, static_cast<int>(left_ms)) < 0 && errno != EINTR) return;
      std::vector<uint8_t> incoming;
      transport_->service(watched.revents, kHeldCapacity, incoming);
      std::deque<uint8_t> unwanted;
      std::vector<uint8_t> reply;
      codec_->decode(incoming, unwanted, reply);
      send(reply);
    }
  }

  TransportFactory make_transport_;
  CodecFactory make_codec_;
  DtrPolicy dtr_policy_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<Codec> codec_;
  std::deque<uint8_t> received_;
  pc::LineFormat format_;
  bool started_ = false;
  bool served_ = false;  // this wake-up, by the descriptor's handler
  bool hung_up_ = false;
  bool told_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  uint8_t last_transmitted_ = 0;
};

}  // namespace

std::unique_ptr<Link> make_stream_link(TransportFactory transport, CodecFactory codec,
                                       DtrPolicy dtr) {
  return std::make_unique<StreamLink>(std::move(transport), std::move(codec), dtr);
}

}  // namespace host
