#include "host/lines/record/recording_line.h"

#include "host/lines/record/recorder.h"
#include "host/loop/clock.h"

namespace host {
namespace {

// Passes everything through and hands each byte the UART takes to the
// recorder, which writes its chunks from this line's timer.
template <class Base>
class Recording : public Base {
 public:
  Recording(std::unique_ptr<Base> inner, std::shared_ptr<Recorder> recorder)
      : inner_(std::move(inner)), recorder_(std::move(recorder)) {}
  // A link the modem drops takes its last chunk with it to the file.
  ~Recording() override { recorder_->flush(); }

  std::optional<uint8_t> receive() override {
    const std::optional<uint8_t> byte = inner_->receive();
    if (byte) recorder_->add(*byte, now_us());
    return byte;
  }
  uint8_t last_errors() override { return inner_->last_errors(); }
  void transmit(uint8_t byte) override { inner_->transmit(byte); }
  void set_control_lines(bool dtr, bool rts) override { inner_->set_control_lines(dtr, rts); }
  // The program sets its port up only once its command line is good: the
  // recording (and the emptying of an older one) starts there.
  void set_format(const pc::LineFormat& format) override {
    recorder_->begin(now_us());
    inner_->set_format(format);
  }
  void set_break(bool on) override { inner_->set_break(on); }
  pc::ModemLines modem_lines() override { return inner_->modem_lines(); }
  void watch(PollLoop& loop) override { inner_->watch(loop); }
  void on_wake() override {
    inner_->on_wake();
    recorder_->tick(now_us());
  }
  uint64_t next_timer_us() const override {
    return std::min(inner_->next_timer_us(), recorder_->next_tick_us());
  }
  void hang_up() override { inner_->hang_up(); }
  bool settled() const override { return inner_->settled(); }

 protected:
  std::unique_ptr<Base> inner_;
  std::shared_ptr<Recorder> recorder_;
};

// Made when the modem dials, which is when the call starts.
class RecordingLink final : public Recording<Link> {
 public:
  RecordingLink(std::unique_ptr<Link> inner, std::shared_ptr<Recorder> recorder)
      : Recording(std::move(inner), std::move(recorder)) {
    recorder_->begin(now_us());
  }
  LinkState link_state() const override { return inner_->link_state(); }
  std::string failure() const override { return inner_->failure(); }
  std::string next_call() const override { return inner_->next_call(); }
};

}  // namespace

std::unique_ptr<HostLine> make_recording_line(std::unique_ptr<HostLine> inner,
                                              std::shared_ptr<Recorder> recorder) {
  return std::make_unique<Recording<HostLine>>(std::move(inner), std::move(recorder));
}

std::unique_ptr<Link> make_recording_link(std::unique_ptr<Link> inner,
                                          std::shared_ptr<Recorder> recorder) {
  return std::make_unique<RecordingLink>(std::move(inner), std::move(recorder));
}

}  // namespace host
