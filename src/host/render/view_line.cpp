/*
 * Plays a list of page files as if a remote service were sending them. show() loads one page into
 * a buffer that receive() hands out byte by byte, while transmit() watches what the terminal sends
 * for the function keys that choose another page. Notices tell the page's place, and the timer
 * calls bring that line back after another notice. The class needs at least one page, which
 * make_view_line() makes sure of.
 */
#include "host/render/view_line.h"

#include <algorithm>
#include <filesystem>

#include "host/loop/clock.h"
#include "host/render/screenshot.h"
#include "host/terminal/keys/key_layout.h"
#include "host/terminal/notice.h"
#include "program/minitel.h"

namespace host {
namespace {

class ViewLine : public HostLine {
 public:
  explicit ViewLine(std::vector<PageFile> pages) : pages_(std::move(pages)) { show(0); }

  void transmit(uint8_t byte) override {
    // A function key comes as two bytes, kSep and then its code, so each byte is judged by the one
    // before it and a code without kSep does nothing. On page 1 of 3, kSep and kSuite move
    // current_ from 0 to 1.
    const bool after_sep = last_sent_ == minitel::kSep;
    last_sent_ = byte;
    if (!after_sep) return;
    const size_t last = pages_.size() - 1;
    switch (byte) {
      case minitel::kSuite:
        if (current_ < last)
          show(current_ + 1);
        else
          post_notice(position() + "  (the last page)");
        break;
      case minitel::kRetour:
        if (current_ > 0)
          show(current_ - 1);
        else
          post_notice(position() + "  (the first page)");
        break;
      case minitel::kSommaire:
        show(0);
        break;
      case minitel::kRepetition:
        show(current_);
        break;
      default:
        break;
    }
  }
  std::optional<uint8_t> receive() override {
    // An empty buffer is not the end of the line: the next show() fills it again.
    if (next_ == bytes_.size()) return std::nullopt;
    return static_cast<uint8_t>(bytes_[next_++]);
  }
  void set_control_lines(bool, bool) override {}
  void set_format(const pc::LineFormat&) override {}
  pc::ModemLines modem_lines() override { return {.cts = true, .dsr = true, .dcd = true}; }
  // The page's place comes back once another notice has had its time.
  void on_wake() override {
    if (current_notice(now_us()).empty()) post_notice(place_);
  }
  // Asks to be woken when the present notice runs out, which is when on_wake() can post the place
  // again.
  uint64_t next_timer_us() const override { return notice_ends_us(now_us()); }

 private:
  std::string position() const {
    const std::string name = std::filesystem::path(pages_[current_].path).filename().string();
    return sanitize_notice(name, 120) + "  " + std::to_string(current_ + 1) + "/" +
           std::to_string(pages_.size());
  }

  void show(size_t page) {
    current_ = page;
    // What is still unsent of the page before is dropped, so a key pressed in mid-page changes
    // pages without sending the rest.
    bytes_.clear();
    next_ = 0;
    std::string error = pages_[page].error;
    if (error.empty()) read_page(pages_[page].path, bytes_, error);
    place_ = position() + "  (Down: next, Up: back, Home: first, q: quit)";
    post_notice(error.empty() ? place_ : position() + "  cannot read it: " + error);
  }

  std::vector<PageFile> pages_;
  size_t current_ = 0;
  std::string bytes_;
  size_t next_ = 0;
  uint8_t last_sent_ = 0;
  std::string place_;
};

constexpr uint8_t kEsc = 0x1B;

}  // namespace

bool view_key(const pc::PcKey& key, pc::Machine& machine, const pc::VideoView& screen) {
  // With Alt held, q does not leave; every key that does not leave is offered to the screenshot
  // handler.
  if (key.alt || (key.ascii != 'q' && key.ascii != 'Q' && key.ascii != kEsc)) {
    return screenshot_key(key, screen);
  }
  machine.press_key(alt_key('x'));
  return true;
}

std::unique_ptr<HostLine> make_view_line(std::vector<PageFile> pages, std::string& error) {
  if (pages.empty()) {
    error = "--view: no page to show (kap --view PAGE...)";
    return nullptr;
  }
  // Pages that cannot be had are said when they come up, unless none can.
  const auto usable = [](const PageFile& page) { return page.error.empty(); };
  if (std::none_of(pages.begin(), pages.end(), usable)) {
    error = "--view: " + pages.front().path + ": " + pages.front().error;
    return nullptr;
  }
  return std::make_unique<ViewLine>(std::move(pages));
}

}  // namespace host
