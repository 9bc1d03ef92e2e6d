#include "host/render/render_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

#include "host/render/formats/gif_file.h"
#include "host/render/formats/output_formats.h"
#include "host/render/formats/raster.h"
#include "host/render/page_files.h"
#include "host/render/page_player.h"
#include "host/terminal/notice.h"

namespace host {
namespace {

constexpr int kAllRendered = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadRequest = 2;

// Still screens are drawn at the program's own default speed: the clock is
// virtual, so the speed costs no time.
constexpr uint32_t kStillBps = 1200;
// An animation's frames, in line time, and how long its last one stays.
constexpr uint64_t kFrameUs = 50'000;
constexpr unsigned kFinalHoldCs = 400;
// More inputs than this get a progress line (on a terminal).
constexpr size_t kQuietBatch = 5;

struct Target {
  std::string path;
  OutputFormat format;
};

class Progress {
 public:
  explicit Progress(size_t total)
      : total_(total), shown_(total > kQuietBatch && isatty(STDERR_FILENO)) {}
  ~Progress() { clear(); }
  void step(size_t done) {
    if (shown_) std::fprintf(stderr, "\rkap: rendered %zu of %zu", done, total_);
  }
  void clear() {
    if (shown_) std::fputs("\r\x1b[K", stderr);
  }

 private:
  size_t total_;
  bool shown_;
};

bool render_gif(const std::string& bytes, const RenderRequest& request, const std::string& path,
                std::string& error) {
  PagePlayer player(request.adapter, request.gif_bps);
  player.send(bytes);
  AnimatedGif gif;
  const Picture first = rasterize(take_screen_shot(player.video()), request.scale);
  if (!gif.open(path, first.width, first.height, error) || !gif.add(first, 0, error)) return false;
  uint64_t at_us = 0;
  while (!player.drawn()) {
    at_us += kFrameUs;
    player.run(at_us);
    const Picture frame = rasterize(take_screen_shot(player.video()), request.scale);
    if (!gif.add(frame, at_us / 10'000, error)) return false;
  }
  return gif.finish(kFinalHoldCs, error);
}

// False with the message for the user in `message`.
bool render_one(const std::string& input, const Target& target, const RenderRequest& request,
                std::string& message) {
  std::string bytes;
  std::string error;
  if (!read_page(input, bytes, error)) {
    message = input + ": cannot read it: " + error;
    return false;
  }
  bool written = false;
  try {
    if (target.format == OutputFormat::gif) {
      written = render_gif(bytes, request, target.path, error);
    } else {
      PagePlayer player(request.adapter, kStillBps);
      player.send(bytes);
      player.run();
      const std::string title = std::filesystem::path(input).filename().string();
      written = write_screen(target.path, target.format, take_screen_shot(player.video()),
                             request.scale, title, error);
    }
  } catch (const std::runtime_error& failure) {
    message = input + ": " + failure.what();
    return false;
  } catch (const std::bad_alloc&) {
    message = input + ": out of memory";  // the other pages may still fit
    return false;
  }
  if (!written) message = target.path + ": cannot write it: " + error;
  return written;
}

// Where each input's screen goes, never twice to the same file.
class FolderNames {
 public:
  FolderNames(std::filesystem::path folder, std::string ext)
      : folder_(std::move(folder)), ext_(std::move(ext)) {}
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

bool is_folder(const std::string& out) {
  std::error_code ignored;
  return out.ends_with("/") || std::filesystem::is_directory(out, ignored);
}

}  // namespace

std::string output_name(const std::string& input, const std::string& ext) {
  std::filesystem::path name = std::filesystem::path(input).filename();
  std::string lower = name.extension().string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
  std::optional<OutputFormat> format =
      folder ? format_for_extension(ext) : format_for_path(request.out);
  if (!format) {
    print_message((folder ? "--format=" + ext : request.out) +
                  ": unknown format; the formats are " + kFormatNames);
    return kBadRequest;
  }
  const std::vector<PageFile> files = page_files(inputs);
  if (!folder && files.size() > 1) {
    print_message("--render=" + request.out + ": several pages need a folder (end OUT with /)");
    return kBadRequest;
  }
  if (folder) {
    std::error_code error;
    std::filesystem::create_directories(request.out, error);
    if (error) {
      print_message(request.out + ": cannot make the folder: " + error.message());
      return kBadRequest;
    }
  }
  FolderNames names(request.out, ext);
  Progress progress(files.size());
  size_t failed = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const PageFile& file = files[i];
    const Target target{folder ? names.next(file.path) : request.out, *format};
    progress.step(i);
    std::string message = file.path + ": " + file.error;
    if (!file.error.empty() || !render_one(file.path, target, request, message)) {
      progress.clear();
      print_message(message);
      ++failed;
    }
  }
  progress.clear();
  if (failed > 0 && files.size() > 1)
    std::fprintf(stderr, "kap: %zu of %zu pages not rendered\n", failed, files.size());
  return failed == 0 ? kAllRendered : kSomeFailed;
}

}  // namespace host
