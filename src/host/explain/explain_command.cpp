#include "host/explain/explain_command.h"

#include <cstdio>
#include <map>
#include <stdexcept>

#include "host/files/page_files.h"
#include "host/render/page_player.h"
#include "host/terminal/notice.h"

namespace host {
namespace {

constexpr int kAllExplained = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadRequest = 2;

// The line rate does not matter: the player's clock is virtual.
constexpr uint32_t kExplainBps = 1200;

}  // namespace

std::vector<ExplainedItem> explain_stream(std::string_view bytes, pc::Adapter adapter) {
  std::vector<ExplainedItem> items;
  // Bytes the line did not pass on as sent, by offset: the 8th bit of a
  // byte does not cross a line of 7 data bits.
  std::map<uint64_t, uint8_t> sent_otherwise;
  PagePlayer player(adapter, kExplainBps);
  ReceivedExplainer explainer([&](const ExplainedItem& item) {
    items.push_back(item);
    std::string sent;
    for (auto at = sent_otherwise.lower_bound(item.offset);
         at != sent_otherwise.end() && at->first < item.offset + item.bytes.size(); ++at) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", at->second);
      sent += hex;
    }
    if (!sent.empty()) items.back().words += " (sent as" + sent + ": the line has 7 data bits)";
  });
  ProgramTap tap(
      pc::Machine::current(),
      [&](const ReceivedStep& step) {
        if (step.offset < bytes.size() && static_cast<uint8_t>(bytes[step.offset]) != step.byte) {
          sent_otherwise[step.offset] = static_cast<uint8_t>(bytes[step.offset]);
        }
        explainer.step(step);
      },
      [](std::span<const uint8_t>) {});
  player.send(bytes);
  player.run();
  tap.look();
  explainer.end();
  return items;
}

int explain_pages(const std::vector<std::string>& inputs, pc::Adapter adapter, std::FILE* out) {
  if (inputs.empty()) {
    std::fprintf(stderr, "kap: --explain: no page to explain (kap --explain PAGE...)\n");
    return kBadRequest;
  }
  size_t failed = 0;
  bool first = true;
  for (const PageFile& file : page_files(inputs)) {
    std::string bytes;
    std::string error = file.error;
    std::vector<ExplainedItem> items;
    if (error.empty() && read_page(file.path, bytes, error)) {
      try {
        items = explain_stream(bytes, adapter);
      } catch (const std::runtime_error& failure) {
        error = failure.what();
      }
    }
    if (!error.empty()) {
      print_message(file.path + ": " + error);
      ++failed;
      continue;
    }
    const std::string name = sanitize_notice(file.path, file.path.size());
    std::fprintf(out, "%s%s: %zu bytes\n", first ? "" : "\n", name.c_str(), bytes.size());
    first = false;
    for (const ExplainedItem& item : items) std::fprintf(out, "%s\n", format_item(item).c_str());
  }
  return failed == 0 ? kAllExplained : kSomeFailed;
}

}  // namespace host
