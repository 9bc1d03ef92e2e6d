/*
 * Renders pages to image or text files and turns the results into messages and an exit status.
 * render_pages() checks the request, lists the pages and fixes each one's target before it starts
 * the jobs. Each job plays its page in a PagePlayer, encodes the screen and writes the file, then
 * answers with a one-letter outcome and a message. The report callback prints those messages,
 * keeps the tally and moves the progress line.
 */
#include "host/render/render_command.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

#include "host/files/output_file.h"
#include "host/files/page_files.h"
#include "host/render/formats/gif_file.h"
#include "host/render/formats/output_formats.h"
#include "host/render/formats/raster.h"
#include "host/render/page_player.h"
#include "host/terminal/notice.h"
#include "host/workers/worker_pool.h"

namespace host {
namespace {

// Exit statuses: 1 means the run finished with something failed, kept or passed over, 2 that it
// stopped before rendering.
constexpr int kAllRendered = 0;
constexpr int kSomeNotRendered = 1;
constexpr int kBadRequest = 2;

// Still screens are drawn at the program's own default speed: the clock is
// virtual, so the speed costs no time.
constexpr uint32_t kStillBps = 1200;
// An animation's frames, in line time, and how long its last one stays.
constexpr uint64_t kFrameUs = 50'000;
// In hundredths of a second: 400 is four seconds.
constexpr unsigned kFinalHoldCs = 400;
// More inputs than this get a progress line (on a terminal).
constexpr size_t kQuietBatch = 5;

// What became of one page, as a worker reports it: the outcome's letter,
// then the message for the user.
enum class Outcome : char { rendered = 'r', failed = 'f', kept = 'k' };

// A rendered page is just "r"; a failure is "f" followed directly by its message, which the reader
// gets back by cutting the first character.
std::string report(Outcome outcome, const std::string& message = {}) {
  return static_cast<char>(outcome) + message;
}

// The counter is rewritten in place after a carriage return, with no newline. Call clear() before
// printing anything else, or the message lands on the same line. When stderr is not a terminal
// nothing is written, escape codes included.
class Progress {
 public:
  explicit Progress(size_t total)
      : total_(total), shown_(total > kQuietBatch && isatty(STDERR_FILENO)) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void step(size_t done) {
    if (!shown_) return;
    std::fprintf(stderr, "\rkap: rendered %zu of %zu", done, total_);
    on_screen_ = true;
  }
  void clear() {
    if (on_screen_) std::fputs("\r\x1b[K", stderr);
    on_screen_ = false;
  }

 private:
  size_t total_;
  bool shown_;
  bool on_screen_ = false;
};

struct Target {
  std::string path;
  OutputFormat format;
};

// One worker's renderer: its picture and buffers serve page after page.
class PageRenderer {
 public:
  explicit PageRenderer(const RenderRequest& request) : request_(request) {}

  // Failures come back as a report rather than an exception for the errors caught here, so one bad
  // page does not end the batch. Errors about the page name the input, errors about writing name
  // the target.
  std::string render(const PageFile& input, const Target& target) {
    if (!input.error.empty()) return report(Outcome::failed, input.path + ": " + input.error);
    // Checked before the page is played to save the work. write_whole_file() is told about
    // overwriting too, since a file may appear while the page renders.
    if (!request_.overwrite && something_at(target.path)) return kept(target);
    std::string error;
    if (!read_page(input.path, page_, error))
      return report(Outcome::failed, input.path + ": cannot read it: " + error);
    // PagePlayer throws runtime_error when the program does not start or stops reading the page.
    try {
      const bool made =
          target.format == OutputFormat::gif ? animate(error) : still(input, target, error);
      if (!made) return report(Outcome::failed, target.path + ": cannot write it: " + error);
    } catch (const std::runtime_error& failure) {
      return report(Outcome::failed, input.path + ": " + failure.what());
    } catch (const std::bad_alloc&) {
      return report(Outcome::failed, input.path + ": out of memory");
    }
    // The two paths leave their result in different buffers; this must pick the one just filled.
    const std::string& bytes = target.format == OutputFormat::gif ? gif_.bytes() : encoder_.bytes();
    switch (write_whole_file(target.path, bytes, request_.overwrite, error)) {
      case WriteOutcome::written:
        return report(Outcome::rendered);
      case WriteOutcome::kept:
        return kept(target);
      case WriteOutcome::failed:
        break;
    }
    return report(Outcome::failed, target.path + ": cannot write it: " + error);
  }

 private:
  static std::string kept(const Target& target) {
    return report(Outcome::kept,
                  target.path + ": kept: a file is there already (--overwrite replaces it)");
  }

  ScreenShot shot(const PagePlayer& player) const {
    return take_screen_shot(request_.status ? player.video() : player.page_video());
  }

  bool still(const PageFile& input, const Target& target, std::string& error) {
    // A new player for each page, so no screen state carries over from the page before. It is gone
    // on return, which matters because only one player may live at a time.
    PagePlayer player(request_.adapter, kStillBps);
    player.send(page_);
    // No time limit: it runs until the whole page is drawn.
    player.run();
    const std::string title = std::filesystem::path(input.path).filename().string();
    return encoder_.encode(target.format, shot(player), request_.scale, title, error);
  }

  // Samples the screen at fixed steps of line time, so the speed in `gif_bps` decides how many
  // frames a page takes. The first frame is the screen before the page's bytes are taken.
  bool animate(std::string& error) {
    PagePlayer player(request_.adapter, request_.gif_bps);
    player.send(page_);
    rasterize(shot(player), request_.scale, frame_);
    if (!gif_.open(frame_.width, frame_.height, error) || !gif_.add(frame_, 0, error)) return false;
    uint64_t at_us = 0;
    while (!player.drawn()) {
      at_us += kFrameUs;
      player.run(at_us);
      rasterize(shot(player), request_.scale, frame_);
      // Microseconds to hundredths of a second, counted from the start: the frames after the first
      // get 5, 10, 15 and so on.
      if (!gif_.add(frame_, at_us / 10'000, error)) return false;
    }
    return gif_.finish(kFinalHoldCs, error);
  }

  // Held by reference, so the request must outlive the renderer.
  const RenderRequest& request_;
  std::string page_;
  StillEncoder encoder_;
  Picture frame_;
  AnimatedGif gif_;
};

// Where each input's screen goes, never twice to the same file.
class FolderNames {
 public:
  FolderNames(std::filesystem::path folder, std::string ext)
      : folder_(std::move(folder)), ext_(std::move(ext)) {}
  // With "png", a/page.vdt gives page.png and b/page.vdt then gives page-2.png. Only names handed
  // out in this run are compared; files already in the folder are dealt with when writing.
  std::string next(const std::string& input) {
    const std::string name = output_name(input, ext_);
    std::string unique = name;
    const std::string stem = name.substr(0, name.size() - ext_.size() - 1);
    for (unsigned n = 2; !used_.insert(unique).second; ++n)
      unique = stem + "-" + std::to_string(n) + "." + ext_;
    return (folder_ / unique).string();
  }

 private:
  std::filesystem::path folder_;
  std::string ext_;
  std::set<std::string> used_;
};

// A trailing slash counts as a folder even when nothing is there yet; render_pages() then creates
// it.
bool is_folder(const std::string& out) {
  std::error_code ignored;
  return out.ends_with("/") || std::filesystem::is_directory(out, ignored);
}

// `pages` includes the failed and kept ones; what was walked past is counted apart, as it is no
// page.
struct Tally {
  size_t pages = 0;
  size_t failed = 0;
  size_t kept = 0;
  size_t walked_past = 0;  // what a folder walk could not go into
};

}  // namespace

std::string output_name(const std::string& input, const std::string& ext) {
  std::filesystem::path name = std::filesystem::path(input).filename();
  std::string lower = name.extension().string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only these two extensions are replaced, in either case: A.VDT becomes A.png, but a.txt becomes
  // a.txt.png.
  if (lower == ".vdt" || lower == ".vtx") name.replace_extension();
  return name.string() + "." + ext;
}

int render_pages(const RenderRequest& request, const std::vector<std::string>& inputs) {
  if (inputs.empty()) {
    print_message("--render=" + request.out + ": no page to render (kap --render=OUT PAGE...)");
    return kBadRequest;
  }
  const bool folder = is_folder(request.out);
  const std::string ext = request.format.empty() ? "png" : request.format;
  // A folder takes its format from the request, png by default; a single file takes it from its
  // own name.
  std::optional<OutputFormat> format =
      folder ? format_for_extension(ext) : format_for_path(request.out);
  if (!format) {
    print_message((folder ? "--format=" + ext : request.out) +
                  ": unknown format; the formats are " + kFormatNames);
    return kBadRequest;
  }
  // A folder rendered into itself, or again, gives no pages from its renders.
  const std::vector<PageFile> files = page_files(inputs, has_format_extension);
  // Counted after folders are expanded, so a single input folder can also need a folder for its
  // output.
  if (!folder && files.size() > 1) {
    print_message("--render=" + request.out + ": several pages need a folder (end OUT with /)");
    return kBadRequest;
  }
  if (folder) {
    std::error_code error;
    // Made only after the request has passed the checks above; a folder that exists already is no
    // error.
    std::filesystem::create_directories(request.out, error);
    if (error) {
      print_message(request.out + ": cannot make the folder: " + error.message());
      return kBadRequest;
    }
  }
  // Parallel to `files`, index for index. Names are settled before the jobs start, so they do not
  // depend on which page finishes first.
  std::vector<Target> targets;
  FolderNames names(request.out, ext);
  for (const PageFile& file : files)
    targets.push_back({folder && !file.walked_past ? names.next(file.path) : request.out, *format});

  const OutputSignalGuard signals;
  PageRenderer renderer(request);
  Progress progress(files.size());
  Tally tally;
  Jobs jobs;
  jobs.count = files.size();
  jobs.run = [&](size_t job) { return renderer.render(files[job], targets[job]); };
  // Builds the same kind of report as render(), so a lost job is printed and counted like any
  // other failure.
  jobs.lost = [&](size_t job, std::string_view how) {
    return report(Outcome::failed,
                  files[job].path + ": the renderer stopped (" + std::string(how) + ")");
  };
  jobs.report = [&](size_t job, std::string_view result) {
    const auto outcome = static_cast<Outcome>(result.empty() ? 'f' : result.front());
    if (outcome != Outcome::rendered) {
      progress.clear();
      print_message(std::string(result.substr(1)));
    }
    if (files[job].walked_past) {
      ++tally.walked_past;
    } else {
      ++tally.pages;
      if (outcome == Outcome::failed) ++tally.failed;
      if (outcome == Outcome::kept) ++tally.kept;
    }
    // `job + 1` equals the number done only when results are reported in input order.
    progress.step(job + 1);
  };
  // Zero jobs asks for as many workers as there are processors available.
  const unsigned workers = request.jobs != 0 ? request.jobs : available_processors();
  run_jobs(jobs, workers);
  progress.clear();
  // A single page has had its own message already, so the totals are for several.
  if (tally.failed > 0 && files.size() > 1)
    print_message(std::to_string(tally.failed) + " of " + std::to_string(tally.pages) +
                  " pages not rendered");
  if (tally.kept > 0 && files.size() > 1)
    print_message(std::to_string(tally.kept) +
                  " files kept as they were (--overwrite replaces them)");
  const bool all = tally.failed == 0 && tally.kept == 0 && tally.walked_past == 0;
  return all ? kAllRendered : kSomeNotRendered;
}

}  // namespace host
