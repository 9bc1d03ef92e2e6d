/*
 * Saves the visible screen as a pair of files, PNG and text, when F12 is pressed. The key handler
 * calls save_screenshot(), which freezes the screen once, finds a free stem and puts both formats
 * through save(). The sentence that comes back is posted as a notice, whether the saving worked or
 * not.
 */
#include "host/render/screenshot.h"

#include <ctime>
#include <filesystem>

#include "host/files/output_file.h"
#include "host/render/formats/output_formats.h"
#include "host/terminal/keys/key_layout.h"
#include "host/terminal/notice.h"

namespace host {
namespace {

std::string time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "kap-%Y%m%d-%H%M%S", &local);
  return text;
}

// Empty when saved, else why not.
std::string save(const ScreenShot& shot, const std::string& path, OutputFormat format) {
  StillEncoder encoder;
  std::string error;
  const std::string name = std::filesystem::path(path).filename().string();
  if (!encoder.encode(format, shot, 1, name, error)) return error;
  // With false a file already there is not replaced, so one that appeared after the names were
  // checked is kept and reported.
  switch (write_whole_file(path, encoder.bytes(), false, error)) {
    case WriteOutcome::written:
      return {};
    case WriteOutcome::kept:
      return name + " is there already";
    case WriteOutcome::failed:
      break;
  }
  return error;
}

}  // namespace

std::string save_screenshot(const pc::VideoView& view, const std::string& folder) {
  const ScreenShot shot = take_screen_shot(view);
  const std::filesystem::path dir(folder);
  std::string stem = time_stamp();
  // Both names must be free, so that the pair shares one stem. The clock is read again at each
  // try, so the number may follow a later second.
  for (unsigned n = 2; something_at((dir / (stem + ".png")).string()) ||
                       something_at((dir / (stem + ".txt")).string());
       ++n) {
    stem = time_stamp() + "-" + std::to_string(n);
  }
  std::error_code ignored;
  const std::string png = stem + ".png";
  const std::string txt = stem + ".txt";
  // Both files, or neither.
  const std::string failure = save(shot, (dir / png).string(), OutputFormat::png);
  if (!failure.empty()) return "Screen not saved: " + failure;
  const std::string second = save(shot, (dir / txt).string(), OutputFormat::txt);
  if (!second.empty()) {
    // The PNG is already written and would otherwise be left without its text. An error in
    // removing it is dropped, since the text file's failure is the one to report.
    std::filesystem::remove(dir / png, ignored);
    return "Screen not saved: " + second;
  }
  return "Screen saved as " + png + " and " + txt;
}

bool screenshot_key(const pc::PcKey& key, const pc::VideoView& screen) {
  if (key.scan != scan::kF12 || key.ascii != 0) return false;
  post_notice(save_screenshot(screen, "."));
  return true;
}

}  // namespace host
