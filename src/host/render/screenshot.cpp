#include "host/render/screenshot.h"

#include <ctime>
#include <filesystem>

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

}  // namespace

std::string save_screenshot(const pc::VideoView& view, const std::string& folder) {
  const ScreenShot shot = take_screen_shot(view);
  const std::filesystem::path dir(folder);
  std::string stem = time_stamp();
  std::error_code ignored;
  for (unsigned n = 2; std::filesystem::exists(dir / (stem + ".png"), ignored) ||
                       std::filesystem::exists(dir / (stem + ".txt"), ignored);
       ++n) {
    stem = time_stamp() + "-" + std::to_string(n);
  }
  std::string error;
  const std::string png = stem + ".png";
  const std::string txt = stem + ".txt";
  if (!write_screen((dir / png).string(), OutputFormat::png, shot, 1, png, error) ||
      !write_screen((dir / txt).string(), OutputFormat::txt, shot, 1, txt, error)) {
    return "Screen not saved: " + error;
  }
  return "Screen saved as " + png + " and " + txt;
}

bool screenshot_key(const pc::PcKey& key, pc::Machine& machine) {
  if (key.scan != scan::kF12 || key.ascii != 0) return false;
  post_notice(save_screenshot(machine.video(), "."));
  return true;
}

}  // namespace host
