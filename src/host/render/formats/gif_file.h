// An animated GIF (giflib) made in memory frame by frame: each frame only
// the part that changed, shown until the next one comes; the last one held,
// then the animation starts again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/render/formats/raster.h"

struct GifFileType;

namespace host {

class AnimatedGif {
 public:
  AnimatedGif() = default;
  ~AnimatedGif();
  AnimatedGif(const AnimatedGif&) = delete;
  AnimatedGif& operator=(const AnimatedGif&) = delete;

  // Starts a new file, forgetting any before.
  bool open(unsigned width, unsigned height, std::string& error);
  // The picture as it is from `at_cs` (hundredths of a second from the
  // start) on; a picture like the one before adds nothing.
  bool add(const Picture& picture, uint64_t at_cs, std::string& error);
  // Writes the last frame, held `hold_cs`, and ends the file.
  bool finish(unsigned hold_cs, std::string& error);
  // The whole file, once finished.
  const std::string& bytes() const { return bytes_; }

 private:
  bool write_frame(const Picture& picture, uint64_t delay_cs, std::string& error);
  bool failed(int code, std::string& error);
  static int append(GifFileType* gif, const uint8_t* data, int size);

  GifFileType* gif_ = nullptr;
  std::optional<Picture> shown_;    // the last frame written
  std::optional<Picture> pending_;  // the frame whose time on screen is not known yet
  uint64_t pending_at_cs_ = 0;
  std::string bytes_;
};

}  // namespace host
