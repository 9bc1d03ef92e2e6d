// The demo service as a link: always up until the user says goodbye or
// chooses a service in its directory, then closed once the last page has
// gone out, passing the user on to the service chosen.
#include "host/services/demo/demo_link.h"

#include <deque>
#include <memory>

#include "host/services/demo/demo_service.h"

namespace host {
namespace {

class DemoLink final : public Link {
 public:
  explicit DemoLink(demo::Directory directory)
      : pages_(demo::compile_built_in_pages()), service_(pages_, std::move(directory)) {}

  LinkState link_state() const override {
    return service_.finished() && pending_.empty() ? LinkState::closed : LinkState::up;
  }

  void transmit(uint8_t byte) override {
    service_.from_terminal(byte);
    std::string out = service_.take_output();
    pending_.insert(pending_.end(), out.begin(), out.end());
  }

  std::optional<uint8_t> receive() override { return take_oldest(pending_); }

  std::string next_call() const override { return service_.next_call(); }

  void set_control_lines(bool, bool) override {}
  void set_format(const pc::LineFormat&) override {}
  pc::ModemLines modem_lines() override {
    bool up = link_state() == LinkState::up;
    return {.cts = true, .dsr = true, .ri = false, .dcd = up};
  }

 private:
  demo::PageBook pages_;
  demo::DemoService service_;
  std::deque<uint8_t> pending_;
};

}  // namespace

std::unique_ptr<Link> make_demo_link(const ServiceDirectory& services, bool dialled) {
  // The demo does not list itself.
  demo::Directory directory{{}, dialled};
  for (const Service& service : services.services()) {
    if (service.line_spec.target != "demo") {
      directory.entries.push_back({service.name, service.description});
    }
  }
  return std::make_unique<DemoLink>(std::move(directory));
}

}  // namespace host
