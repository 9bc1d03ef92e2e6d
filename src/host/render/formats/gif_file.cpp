/*
 * Encodes a run of pictures as a looping GIF held in a string, with giflib writing through a
 * callback. open() writes the header, the 64-colour palette and the loop extension, and must
 * succeed before add() and finish(). A frame's delay goes out ahead of its pixels, so add() keeps
 * each picture back until a different one arrives and gives the time between them. finish() writes
 * the one still waiting and closes the file.
 */
#include "host/render/formats/gif_file.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <new>

namespace host {
namespace {

constexpr int kEgaColours = 64;
constexpr int kColourBits = 6;
// The delay field of a GIF frame has 16 bits, so a frame lasts at most 655.35 seconds.
constexpr uint64_t kLongestDelayCs = 65535;
// The application extension that makes the animation loop, for ever.
constexpr char kLoopApplication[] = "NETSCAPE2.0";
constexpr GifByteType kLoopForever[] = {1, 0, 0};

struct Box {
  unsigned left, top, right, bottom;  // right and bottom excluded
};

// The smallest box around every pixel that differs; empty when none does.
Box changed_box(const Picture& before, const Picture& after) {
  // Starts inside out, so that any differing row shrinks or grows it correctly. With changes at x
  // 5 to 7 in row 10 and x 3 in row 12, it ends as {3, 10, 8, 13}.
  Box box{after.width, after.height, 0, 0};
  for (unsigned y = 0; y < after.height; ++y) {
    const uint8_t* a = &before.pixels[static_cast<size_t>(y) * after.width];
    const uint8_t* b = &after.pixels[static_cast<size_t>(y) * after.width];
    if (std::equal(a, a + after.width, b)) continue;
    // The row is known to differ somewhere, which is what stops both scans below inside it.
    unsigned first = 0;
    while (a[first] == b[first]) ++first;
    unsigned last = after.width;
    while (a[last - 1] == b[last - 1]) --last;
    box = {std::min(box.left, first), std::min(box.top, y), std::max(box.right, last), y + 1};
  }
  return box;
}

}  // namespace

AnimatedGif::~AnimatedGif() {
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

// In memory giflib runs short of nothing but memory; its other codes would
// be a mistake of ours.
bool AnimatedGif::failed(int code, std::string& error) {
  const bool memory = code == E_GIF_ERR_WRITE_FAILED || code == E_GIF_ERR_NOT_ENOUGH_MEM;
  const char* text = memory ? nullptr : GifErrorString(code);
  error = text != nullptr ? std::string("cannot make the GIF: ") + text : "out of memory";
  return false;
}

// The exception must not unwind through giflib's C code, so it becomes a short count, which giflib
// reports as a failed write and failed() words as "out of memory".
int AnimatedGif::append(GifFileType* gif, const uint8_t* data, int size) {
  try {
    static_cast<AnimatedGif*>(gif->UserData)
        ->bytes_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    return size;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool AnimatedGif::open(unsigned width, unsigned height, std::string& error) {
  // Closing may still write through append(), so it comes before bytes_ is cleared.
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  bytes_.clear();
  shown_.reset();
  pending_.reset();
  pending_at_cs_ = 0;
  int code = 0;
  gif_ = EGifOpen(this, append, &code);
  if (gif_ == nullptr) return failed(code, error);
  std::array<GifColorType, kEgaColours> colours{};
  // Entry n is the colour of EGA value n, so pixel values serve as palette indexes unchanged.
  for (int value = 0; value < kEgaColours; ++value) {
    const Rgb rgb = ega_rgb(static_cast<uint8_t>(value));
    colours[value] = {rgb.r, rgb.g, rgb.b};
  }
  ColorMapObject* map = GifMakeMapObject(kEgaColours, colours.data());
  // Selects GIF89a, which has the extensions; the version is written with the screen descriptor,
  // so it is set first.
  EGifSetGifVersion(gif_, true);
  const bool written =
      EGifPutScreenDesc(gif_, static_cast<int>(width), static_cast<int>(height), kColourBits, 0,
                        map) == GIF_OK &&
      EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
      EGifPutExtensionBlock(gif_, sizeof kLoopApplication - 1, kLoopApplication) == GIF_OK &&
      EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) == GIF_OK &&
      EGifPutExtensionTrailer(gif_) == GIF_OK;
  // giflib keeps its own copy of the map, so this one is freed whether or not the writes
  // succeeded.
  GifFreeMapObject(map);
  return written || failed(gif_->Error, error);
}

bool AnimatedGif::add(const Picture& picture, uint64_t at_cs, std::string& error) {
  // pending_at_cs_ stays at the first of equal pictures: the same picture at 0 and 10, then
  // another at 30, gives one frame of 30.
  if (pending_ && pending_->pixels == picture.pixels) return true;
  // `at_cs` must not go backwards: the unsigned difference would wrap round and be cut to the
  // longest delay.
  if (pending_ && !write_frame(*pending_, at_cs - pending_at_cs_, error)) return false;
  pending_ = picture;
  pending_at_cs_ = at_cs;
  return true;
}

bool AnimatedGif::finish(unsigned hold_cs, std::string& error) {
  if (pending_ && !write_frame(*pending_, hold_cs, error)) return false;
  int code = 0;
  GifFileType* gif = gif_;
  // Cleared before closing, so that neither the destructor nor open() closes the same handle
  // again.
  gif_ = nullptr;
  return EGifCloseFile(gif, &code) == GIF_OK || failed(code, error);
}

bool AnimatedGif::write_frame(const Picture& picture, uint64_t delay_cs, std::string& error) {
  Box box{0, 0, picture.width, picture.height};
  if (shown_) box = changed_box(*shown_, picture);
  // Nothing changed (the first frame came back): a one-pixel frame carries the delay.
  if (box.right <= box.left) box = {0, 0, 1, 1};
  GraphicsControlBlock control{};
  // Each frame stays in place under the next, which is what lets a later one hold just its changed
  // box.
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = static_cast<int>(std::min(delay_cs, kLongestDelayCs));
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_OK ||
      EGifPutImageDesc(gif_, static_cast<int>(box.left), static_cast<int>(box.top),
                       static_cast<int>(box.right - box.left),
                       static_cast<int>(box.bottom - box.top), false, nullptr) != GIF_OK) {
    return failed(gif_->Error, error);
  }
  std::vector<GifPixelType> line(box.right - box.left);
  for (unsigned y = box.top; y < box.bottom; ++y) {
    const uint8_t* row = &picture.pixels[static_cast<size_t>(y) * picture.width];
    std::copy(row + box.left, row + box.right, line.begin());
    if (EGifPutLine(gif_, line.data(), static_cast<int>(line.size())) != GIF_OK)
      return failed(gif_->Error, error);
  }
  shown_ = picture;
  return true;
}

}  // namespace host
