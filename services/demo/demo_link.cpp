// The demo service as a link: always up until the user says goodbye, then
// closed once the goodbye page has gone out.
#include "services/demo/demo_link.h"

#include <deque>
#include <memory>

#include "services/demo/demo_service.h"

namespace host {
namespace {

class DemoLink final : public Link {
 public:
  DemoLink() : pages_(demo::compile_built_in_pages()), service_(pages_) {}

  LinkState link_state() const override {
    return service_.finished() && pending_.empty() ? LinkState::closed : LinkState::up;
  }

  void transmit(uint8_t byte) override {
    service_.from_terminal(byte);
    std::string out = service_.take_output();
    pending_.insert(pending_.end(), out.begin(), out.end());
  }

  std::optional<uint8_t> receive() override { return take_oldest(pending_); }

  void set_control_lines(bool, bool) override {}
  void set_format(const pc::LineFormat&) override {}
  pc::ModemLines modem_lines() override {
    bool up = link_state() == LinkState::up;
    return {.cts = true, .dsr = true, .ri = false, .dcd = up};
  }
  void collect_fds(std::vector<pollfd>&) override {}
  void service(std::span<const pollfd>) override {}

 private:
  demo::PageBook pages_;
  demo::DemoService service_;
  std::deque<uint8_t> pending_;
};

}  // namespace

std::unique_ptr<Link> make_demo_link() { return std::make_unique<DemoLink>(); }

}  // namespace host
