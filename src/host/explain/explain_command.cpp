/*
 * Plays pages through a terminal and prints what each item of their bytes did. explain_pages makes
 * each file a job; the job runs explain_stream and returns one string, a letter for the outcome
 * followed by the text. The report callback reads that letter to choose between output and error
 * message, and counts the failures that decide the exit status.
 */
#include "host/explain/explain_command.h"

#include <cstdio>
#include <map>
#include <stdexcept>

#include "host/files/page_files.h"
#include "host/render/formats/output_formats.h"
#include "host/render/page_player.h"
#include "host/terminal/notice.h"
#include "host/workers/worker_pool.h"

namespace host {
namespace {

constexpr int kAllExplained = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadRequest = 2;

// The line rate does not matter: the player's clock is virtual.
constexpr uint32_t kExplainBps = 1200;

// A worker's report: one of these letters, then the page's lines or why
// there are none.
constexpr char kExplained = 'x';
constexpr char kNotExplained = 'e';

std::string report_of(char outcome, std::string_view text) {
  return std::string(1, outcome) + std::string(text);
}

}  // namespace

// The items are collected by callbacks while the player runs. The callbacks hold references to
// `items` and `sent_otherwise`, which are declared first and so outlive the explainer and the tap.
std::vector<ExplainedItem> explain_stream(std::string_view bytes, pc::Adapter adapter) {
  std::vector<ExplainedItem> items;
  // Bytes the line did not pass on as sent, by offset: the 8th bit of a
  // byte does not cross a line of 7 data bits.
  std::map<uint64_t, uint8_t> sent_otherwise;
  PagePlayer player(adapter, kExplainBps);
  ReceivedExplainer explainer([&](const ExplainedItem& item) {
    items.push_back(item);
    std::string sent;
    // Picks the altered bytes inside this item: one at offset 10 with 3 bytes covers 10 to 12. If
    // C1h was sent and 41h arrived, the words gain "(sent as c1: ...)".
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
        // The offset is checked first, since a step past the end of `bytes` has no sent byte to
        // compare. The difference is stored before the step is explained, because that step may
        // complete the item that looks it up.
        if (step.offset < bytes.size() && static_cast<uint8_t>(bytes[step.offset]) != step.byte) {
          sent_otherwise[step.offset] = static_cast<uint8_t>(bytes[step.offset]);
        }
        explainer.step(step);
      },
      [](std::span<const uint8_t>) {});
  player.send(bytes);
  player.run();
  // Takes a last look before the explainer is ended, so that steps it still delivers are part of
  // the result.
  tap.look();
  explainer.end();
  return items;
}

int explain_pages(const std::vector<std::string>& inputs, pc::Adapter adapter, unsigned workers,
                  std::FILE* out) {
  if (inputs.empty()) {
    print_message("--explain: no page to explain (kap --explain PAGE...)");
    return kBadRequest;
  }
  // A folder holds pages, not what renders made of them.
  const std::vector<PageFile> files = page_files(inputs, has_format_extension);
  Jobs jobs;
  jobs.count = files.size();
  jobs.run = [&](size_t job) -> std::string {
    const PageFile& file = files[job];
    std::string bytes;
    std::string error = file.error;
    // An error already found for the file skips the read and is reported as it stands.
    if (!error.empty() || !read_page(file.path, bytes, error)) {
      return report_of(kNotExplained, file.path + ": " + error);
    }
    try {
      std::string text = sanitize_notice(file.path, file.path.size()) + ": " +
                         std::to_string(bytes.size()) + " bytes\n";
      for (const ExplainedItem& item : explain_stream(bytes, adapter)) {
        text += format_item(item) + "\n";
      }
      return report_of(kExplained, text);
    } catch (const std::runtime_error& failure) {
      // A program that stops taking bytes costs this page alone: the failure becomes its report
      // and the other jobs go on.
      return report_of(kNotExplained, file.path + ": " + failure.what());
    }
  };
  // Uses the same letter as an ordinary failure, so the report callback prints and counts a lost
  // job in the same way.
  jobs.lost = [&](size_t job, std::string_view how) {
    return report_of(kNotExplained,
                     files[job].path + ": the inspector stopped (" + std::string(how) + ")");
  };
  size_t failed = 0;
  bool first = true;
  jobs.report = [&](size_t, std::string_view report) {
    // Emptiness is tested first because front() on an empty view is undefined.
    if (report.empty() || report.front() != kExplained) {
      print_message(report.empty() ? std::string_view("a page was lost") : report.substr(1));
      ++failed;
      return;
    }
    // The blank line goes between explained pages; a failed page neither prints one nor clears
    // `first`.
    if (!first) std::fputc('\n', out);
    first = false;
    // Skips the outcome letter. The length is explicit, so the text is written whole whatever
    // bytes it holds.
    std::fwrite(report.data() + 1, 1, report.size() - 1, out);
    std::fflush(out);
  };
  run_jobs(jobs, workers != 0 ? workers : available_processors());
  return failed == 0 ? kAllExplained : kSomeFailed;
}

}  // namespace host
