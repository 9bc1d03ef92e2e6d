#include "host/lines/net/stream_link.h"

#include <algorithm>

#include "host/loop/clock.h"
#include "host/terminal/notice.h"
#include "program/minitel.h"

namespace host {
namespace {

class StreamLink : public Link {
 public:
  StreamLink(std::string name, TransportFactory transport, CodecFactory codec, DtrPolicy dtr)
      : name_(std::move(name)),
        make_transport_(std::move(transport)),
        make_codec_(std::move(codec)),
        dtr_policy_(dtr) {
    connect();
  }
  // A link dropped before it has settled still gives the far end the time
  // left to answer its goodbye.
  ~StreamLink() override {
    hang_up();
    while (!settled()) {
      PollLoop loop;
      watch(loop);
      loop.wait(next_timer_us());
      on_wake();
    }
  }

  LinkState link_state() const override {
    if (hung_up_) return LinkState::closed;
    const LinkState state = ended_ ? *ended_ : call_state();
    // What the far end sent before the call ended is delivered first.
    if (ended_ && !received_.empty()) return LinkState::up;
    return state;
  }

  std::string failure() const override { return hung_up_ ? std::string() : failure_; }

  void transmit(uint8_t byte) override {
    const bool asks_for_connection =
        last_transmitted_ == minitel::kSep && byte == minitel::kConnexionFin;
    last_transmitted_ = byte;
    const LinkState state = link_state();
    if (state != LinkState::up) {
      if (asks_for_connection && direct() && state != LinkState::connecting) connect();
      return;
    }
    if (ended_) return;  // only the call's last bytes are still coming in
    std::vector<uint8_t> out;
    codec_->encode(byte, now_us(), out);
    send(out);
  }

  std::optional<uint8_t> receive() override {
    const std::optional<uint8_t> byte = take_oldest(received_);
    // The end of a call shows once its last byte has been taken.
    if (received_.empty()) tell_the_user();
    return byte;
  }

  void set_control_lines(bool dtr, bool rts) override {
    if (dtr_policy_ == DtrPolicy::hangs_up && dtr_ && !dtr) hang_up();
    dtr_ = dtr;
    rts_ = rts;
    tell_codec();
  }

  void set_format(const pc::LineFormat& format) override {
    format_ = format;
    tell_codec();
  }

  pc::ModemLines modem_lines() override {
    if (link_state() != LinkState::up) return {};
    if (const std::optional<pc::ModemLines> reported = codec_->modem_lines()) return *reported;
    return {.cts = true, .dsr = true, .ri = false, .dcd = true};
  }

  void watch(PollLoop& loop) override {
    announce_call();
    if (!transport_) return;
    const pollfd watched =
        transport_->descriptor(closing_ || wants_more(received_, kReadAheadLowWater));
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
    uint64_t next = transport_->next_timer_us();
    if (closing_) return std::min(next, closing_until_us_);
    if (call_state() == LinkState::connecting) next = std::min(next, answer_deadline_us_);
    if (transport_->state() == LinkState::up) next = std::min(next, codec_->next_timer_us());
    return next;
  }

  void hang_up() override {
    if (hung_up_) return;
    hung_up_ = true;
    received_.clear();
    take_down_calling_notice();
    end_call();
  }

  bool settled() const override { return !closing_; }

 private:
  bool direct() const { return dtr_policy_ != DtrPolicy::ignored; }

  // How the call under way is going, from its transport and codec.
  LinkState call_state() const {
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

  void serve(short revents) {
    served_ = true;
    if (!transport_) return;
    std::vector<uint8_t> incoming;
    const size_t room =
        closing_ ? kReadAheadCapacity : room_for_more(received_, kReadAheadCapacity);
    transport_->service(revents, room, incoming);
    std::vector<uint8_t> reply;
    if (!started_ && transport_->state() == LinkState::up) {
      started_ = true;
      codec_->start(reply);
      codec_->set_format(format_, reply);
      codec_->set_control_lines(dtr_, rts_, reply);
    }
    if (!incoming.empty()) {
      // Once hung up, the far end is heard only for its goodbye.
      std::deque<uint8_t> unwanted;
      codec_->decode(incoming, closing_ ? unwanted : received_, reply);
    }
    if (!closing_ && !wants_more(received_, kReadAheadLowWater)) codec_->far_end_held_back();
    if (transport_->state() == LinkState::up && now_us() >= codec_->next_timer_us()) {
      codec_->on_timer(now_us(), reply);
    }
    send(reply);
    if (closing_) return finish_closing();
    note_the_end();
    tell_the_user();
  }

  // A call that failed or ended is over for this link from now on, with
  // its reason: it lets the connection go.
  void note_the_end() {
    if (ended_) return;
    LinkState state = call_state();
    if (state == LinkState::connecting && now_us() >= answer_deadline_us_) {
      state = LinkState::timed_out;
      failure_ = "no answer from " + name_ + " (timed out)";
    } else if (state == LinkState::connecting || state == LinkState::up) {
      return;
    } else {
      // What the service said as it went says more than the closed socket.
      failure_ = codec_->failure();
      if (failure_.empty()) failure_ = transport_->error();
    }
    ended_ = state;
    end_call();
  }

  // Says goodbye if the codec has one to say, and lets the connection go
  // once its answer has come, or kHangUpWaitUs from now.
  void end_call() {
    if (!transport_) return;
    std::vector<uint8_t> out;
    if (started_ && transport_->state() == LinkState::up) codec_->close(out);
    send(out);
    closing_ = true;
    closing_until_us_ = now_us() + kHangUpWaitUs;
    finish_closing();
  }

  void finish_closing() {
    const bool waiting =
        transport_->state() == LinkState::up && (codec_->awaits_close() || transport_->sending());
    if (waiting && now_us() < closing_until_us_) return;
    transport_.reset();
    closing_ = false;
  }

  // The codec hears of the UART's settings once the far end is there.
  void tell_codec() {
    if (!started_ || !transport_ || closing_ || ended_) return;
    std::vector<uint8_t> out;
    codec_->set_format(format_, out);
    codec_->set_control_lines(dtr_, rts_, out);
    send(out);
  }

  void connect() {
    transport_.reset();  // one still saying goodbye goes at once
    closing_ = false;
    hung_up_ = false;
    ended_.reset();
    failure_.clear();
    received_.clear();
    told_ = false;
    started_ = false;
    codec_ = make_codec_();
    answer_deadline_us_ = now_us() + kAnswerWaitUs;
    transport_ = make_transport_();
    if (direct()) {
      calling_notice_ = "calling " + name_ + " ...";
      to_announce_ = true;
    }
  }

  // Said once the loop runs, so that it joins what else is shown then (the
  // notice the program starts with); not for a call that is already over.
  void announce_call() {
    if (!to_announce_) return;
    to_announce_ = false;
    if (link_state() == LinkState::connecting) {
      add_notice_line(calling_notice_);
    } else {
      calling_notice_.clear();
    }
  }

  // A direct line has no modem to say how the call goes: the notice does.
  void tell_the_user() {
    if (!direct()) return;
    const LinkState state = link_state();
    if (state == LinkState::up) take_down_calling_notice();
    const bool failed = state != LinkState::up && state != LinkState::connecting && !hung_up_;
    if (failed && !told_) {
      to_announce_ = false;
      calling_notice_.clear();
      post_notice(failure() + " - F10 (CONNEXION/FIN) calls again");
    }
    told_ = failed;
  }

  void take_down_calling_notice() {
    if (!to_announce_ && !calling_notice_.empty()) withdraw_notice(calling_notice_);
    to_announce_ = false;
    calling_notice_.clear();
  }

  void send(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) transport_->send(bytes);
  }

  std::string name_;
  TransportFactory make_transport_;
  CodecFactory make_codec_;
  DtrPolicy dtr_policy_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<Codec> codec_;
  std::deque<uint8_t> received_;
  pc::LineFormat format_;
  uint64_t answer_deadline_us_ = 0;
  // Set once the call has failed or ended (hung up or not), with why.
  std::optional<LinkState> ended_;
  std::string failure_;
  // The connection is kept until the far end has answered the goodbye.
  bool closing_ = false;
  uint64_t closing_until_us_ = 0;
  std::string calling_notice_;  // while it may still be shown
  bool to_announce_ = false;    // the call's notice is still to be shown
  bool started_ = false;
  bool served_ = false;  // this wake-up, by the descriptor's handler
  bool hung_up_ = false;
  bool told_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  uint8_t last_transmitted_ = 0;
};

}  // namespace

std::unique_ptr<Link> make_stream_link(std::string name, TransportFactory transport,
                                       CodecFactory codec, DtrPolicy dtr) {
  return std::make_unique<StreamLink>(std::move(name), std::move(transport), std::move(codec), dtr);
}

}  // namespace host
