// Pages rendered without a terminal: the selected pages against golden
// files in every format (pictures compared by their decoded pixels), the
// animation against the picture it ends on, the whole archive in one batch,
// and the inputs and outputs that cannot be used.
//
// The golden files in tests/golden/render/ are rewritten, not compared, when
// the environment holds KAP_UPDATE_GOLDEN=1; look at them before committing.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/render/formats/output_formats.h"
#include "host/render/formats/vga_font.h"
#include "host/render/render_command.h"
#include "host/render/screen_shot.h"
#include "host/terminal/draw/cell_look.h"
#include "support/page_corpus.h"

namespace {

namespace fs = std::filesystem;

// Both roots are macros set by the build. The golden folder lies in the source tree, so an update
// run changes files under tests/golden/render itself.
const fs::path kSelectedDir = fs::path(KAP_PAGES_DIR) / "selected";
const fs::path kGoldenDir = fs::path(KAP_SOURCE_DIR) / "tests/golden/render";

// Only the exact value 1 turns updating on. Unset, empty, "0" or "true" all leave the golden files
// to be compared.
bool updating_golden() {
  const char* update = std::getenv("KAP_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

// A file that cannot be opened reads as an empty string, so a caller that must tell missing from
// empty asks fs::exists first, as the golden test does.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Each test declares its folder first, so it outlives the other locals and is removed with
// everything in it even when an ASSERT returns early.
class TempDir {
 public:
  TempDir() {
    std::string name = (fs::temp_directory_path() / "kap-render-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, which is why it gets the string's
    // own buffer. path_ is set only once the folder exists, and a throw here means the destructor
    // never runs.
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Rendered {
  int status;
  std::string messages;  // standard error
};

// The capture works on the standard error descriptor, so it also holds what worker threads print.
// Googletest allows one capture at a time: calls must not nest, and each must be closed by
// fetching its text.
Rendered render(const host::RenderRequest& request, const std::vector<std::string>& inputs) {
  testing::internal::CaptureStderr();
  const int status = host::render_pages(request, inputs);
  return {status, testing::internal::GetCapturedStderr()};
}

// Pixels are packed row after row with no padding: pixel (x, y) starts at (y * width + x) * 3. A
// picture that could not be decoded stays 0 by 0 with no bytes, and two such pictures compare
// equal.
struct RgbImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgb;
  bool operator==(const RgbImage&) const = default;
};

// Uses libpng's simplified reading: begin fills in the size from the header, then finish converts
// and reads the pixels. Either step failing gives an empty image, not a partly filled one.
RgbImage decode_png(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  RgbImage decoded;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return decoded;
  // Set between begin and finish, this makes libpng deliver 8-bit RGB whatever the file stores,
  // palette or not. PNG_IMAGE_SIZE depends on the format, so the buffer can only be sized after
  // it.
  image.format = PNG_FORMAT_RGB;
  decoded.width = image.width;
  decoded.height = image.height;
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) == 0) return {};
  return decoded;
}

// The animation's frames drawn one over the other, and each frame's delay.
struct Animation {
  // The canvas as it stands once the last frame has been painted.
  RgbImage last;
  // One entry per frame in frame order, in hundredths of a second.
  std::vector<int> delays_cs;
};

// Reads the whole file into memory, then paints each frame onto a canvas of the full screen size.
// A file that cannot be opened or read gives no delays, which callers notice by the frame count or
// the picture.
Animation decode_gif(const fs::path& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  Animation animation;
  if (gif == nullptr) return animation;
  if (DGifSlurp(gif) == GIF_OK) {
    RgbImage& canvas = animation.last;
    canvas.width = static_cast<unsigned>(gif->SWidth);
    canvas.height = static_cast<unsigned>(gif->SHeight);
    // The canvas starts black. Frames are painted in order and a smaller one changes only its own
    // rectangle; every pixel in it overwrites, as transparency and disposal are not applied.
    canvas.rgb.assign(static_cast<size_t>(canvas.width) * canvas.height * 3, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& frame = gif->SavedImages[i];
      // A frame's own colour table goes before the one shared by the file.
      const ColorMapObject* map =
          frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
      for (int y = 0; y < frame.ImageDesc.Height; ++y) {
        for (int x = 0; x < frame.ImageDesc.Width; ++x) {
          // The raster holds one palette index per pixel and its rows are as wide as the frame,
          // not the canvas.
          const GifColorType colour = map->Colors[frame.RasterBits[y * frame.ImageDesc.Width + x]];
          // Moves from frame to canvas coordinates. On a canvas 720 wide, the first pixel of a
          // frame at Left 8, Top 16 lands at byte (16 * 720 + 8) * 3 = 34584.
          uint8_t* out =
              &canvas
                   .rgb[((frame.ImageDesc.Top + y) * canvas.width + frame.ImageDesc.Left + x) * 3];
          out[0] = colour.Red;
          out[1] = colour.Green;
          out[2] = colour.Blue;
        }
      }
      // A frame without a graphics control block counts as delay 0, so delays_cs still gets one
      // entry for it and its indexes stay those of the frames.
      GraphicsControlBlock control{};
      DGifSavedExtensionToGCB(gif, i, &control);
      animation.delays_cs.push_back(control.DelayTime);
    }
  }
  // Closing frees the saved frames and colour tables, so it comes after everything needed has been
  // copied out.
  DGifCloseFile(gif, &error);
  return animation;
}

// Pages with colours, mosaic graphics, accents and blinking between them.
constexpr const char* kGoldenPages[] = {
    "cquest__images-videotex__E.METEO1",
    "cquest__E.ARBO2",
    "cquest__E.EMS.SUIOBJ",
};
// Each name is also the extension given to the output file. The golden test sets no format in its
// request, so the extension alone has to choose it.
constexpr const char* kStillFormats[] = {"png", "txt", "ans", "html"};

// Codes 0 and 0xFF are not asked about. The checks on A and B catch a table that claims its glyphs
// but returns blank rows, or the same rows for different codes.
TEST(RenderFont, HasEveryGlyphOfTheCodePage) {
  for (unsigned code = 1; code < 0xFF; ++code) {
    EXPECT_TRUE(host::vga_font_has(static_cast<uint8_t>(code))) << "code " << code;
  }
  const host::GlyphRows& a = host::vga_glyph('A');
  // Counts the empty rows: 16 of them would mean that no pixel of the letter is set.
  EXPECT_NE(std::count(a.begin(), a.end(), 0), 16) << "A is blank";
  EXPECT_NE(host::vga_glyph('A'), host::vga_glyph('B'));
}

// Every attribute gets the colours the terminal shows it in, through the
// same palette registers, brown or yellow as register 6 says.
TEST(RenderColours, AreTheLiveScreensColours) {
  // With 0x3E, register 6 holds the same colour as register 14, so a lookup that took colour 6 for
  // granted instead of reading the register would fail one of the two rounds.
  for (const uint8_t colour6 : {uint8_t{0x14}, uint8_t{0x3E}}) {
    host::ScreenShot shot;
    shot.mode = 1;
    shot.palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, colour6, 0x07,
                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,    0x3F};
    // cell_look takes a plain array, so the palette is copied over; both sides must see the same
    // registers for the comparison to mean anything.
    uint8_t registers[16];
    std::copy(shot.palette.begin(), shot.palette.end(), registers);
    for (unsigned attr = 0; attr < 256; ++attr) {
      const host::CellColours colours = host::cell_colours(shot, static_cast<uint8_t>(attr));
      const host::CellLook look = host::cell_look(static_cast<uint8_t>(attr), false, registers,
                                                  host::ColourDepth::indexed256);
      // cell_colours gives palette register values and cell_look gives indexes of the 256-colour
      // terminal, so the former go through indexed_colour before they are compared.
      EXPECT_EQ(host::indexed_colour(colours.fg), look.fg) << "attribute " << attr;
      EXPECT_EQ(host::indexed_colour(colours.bg), look.bg) << "attribute " << attr;
      EXPECT_EQ(colours.blink, look.blink) << "attribute " << attr;
    }
  }
}

// The monochrome attributes mean what they mean on the terminal: reverse,
// hidden, underlined, bright.
TEST(RenderColours, MonochromeAttributesAsTheTerminalShowsThem) {
  host::ScreenShot shot;
  shot.mode = 7;
  // The monochrome look is asked for by the true argument below; the registers are there only to
  // fill the parameter.
  const uint8_t unused[16] = {};
  for (unsigned attr = 0; attr < 256; ++attr) {
    const host::CellColours colours = host::cell_colours(shot, static_cast<uint8_t>(attr));
    const host::CellLook look =
        host::cell_look(static_cast<uint8_t>(attr), true, unused, host::ColourDepth::indexed256);
    // The two sides say the same thing differently: reverse in the look shows as a lit background
    // in the colours, and hidden as text in its background's own colour.
    EXPECT_EQ(look.reverse, colours.bg != 0) << "attribute " << attr;
    EXPECT_EQ(look.hidden, colours.fg == colours.bg) << "attribute " << attr;
    EXPECT_EQ(look.underline, colours.underline) << "attribute " << attr;
    // Brightness is compared only for visible text on a dark background, where 0x3F in the
    // foreground stands for bold.
    if (!look.reverse && !look.hidden) {
      EXPECT_EQ(look.bold, colours.fg == 0x3F) << "attribute " << attr;
    }
  }
}

// Names match whole: a shortened "pn" and a longer "html5" are both unknown, as is an empty
// extension. For a path, only the extension after the last dot counts, and a path without one has
// no format.
TEST(RenderFormats, AreKnownByTheirNamesInAnyCase) {
  using host::OutputFormat;
  const std::pair<const char*, std::optional<OutputFormat>> cases[] = {
      {"png", OutputFormat::png},  {"GIF", OutputFormat::gif}, {"html", OutputFormat::html},
      {"Htm", OutputFormat::html}, {"txt", OutputFormat::txt}, {"ANS", OutputFormat::ans},
      {"", std::nullopt},          {"jpg", std::nullopt},      {"pn", std::nullopt},
      {"html5", std::nullopt},
  };
  for (auto [ext, format] : cases) EXPECT_EQ(host::format_for_extension(ext), format) << ext;
  EXPECT_EQ(host::format_for_path("out/page.HTM"), OutputFormat::html);
  EXPECT_EQ(host::format_for_path("out/page"), std::nullopt);
  EXPECT_STREQ(host::kFormatNames, "png, gif, html, txt or ans");
}

// Only a final .vdt or .vtx, in either case, gives way to the new extension. Archive names have
// dots of their own, so treating any last part as an extension would turn E.GILBERT1 into E.png.
TEST(RenderNames, KeepArchiveNamesAndReplaceVideotexExtensions) {
  struct Case {
    const char* input;
    const char* ext;
    const char* name;
  };
  const Case cases[] = {
      {"pages/E.GILBERT1", "png", "E.GILBERT1.png"},
      {"/a/b/page.vdt", "txt", "page.txt"},
      {"PAGE.VTX", "gif", "PAGE.gif"},
      {"meteo.vdt.bak", "png", "meteo.vdt.bak.png"},
      {"notes.txt", "txt", "notes.txt.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::output_name(c.input, c.ext), c.name) << c.input;
}

TEST(RenderGolden, SelectedPagesInEveryStillFormat) {
  TempDir out;
  for (const char* page : kGoldenPages) {
    for (const char* format : kStillFormats) {
      SCOPED_TRACE(std::string(page) + "." + format);
      const fs::path rendered = out.path() / (std::string(page) + "." + format);
      const Rendered result = render({.out = rendered.string()},
                                     {(kSelectedDir / (std::string(page) + ".vdt")).string()});
      ASSERT_EQ(result.status, 0) << result.messages;
      const fs::path golden = kGoldenDir / rendered.filename();
      // An update run copies the fresh render over the golden file and compares nothing, so its
      // passing says only that every page rendered with status 0.
      if (updating_golden()) {
        fs::copy_file(rendered, golden, fs::copy_options::overwrite_existing);
        continue;
      }
      ASSERT_TRUE(fs::exists(golden)) << golden << " is missing";
      // The same picture can be compressed into different bytes, so PNG files are compared by
      // pixels. The size is checked too, because two files that both fail to decode would compare
      // equal at 0 by 0.
      if (std::string(format) == "png") {
        const RgbImage picture = decode_png(rendered);
        EXPECT_EQ(picture.width, 720u);
        EXPECT_EQ(picture.height, 400u);
        EXPECT_TRUE(picture == decode_png(golden)) << "the pixels differ from " << golden;
      } else {
        EXPECT_EQ(read_bytes(rendered), read_bytes(golden));
      }
    }
  }
}

TEST(RenderGolden, ScaleRepeatsEveryPixel) {
  TempDir out;
  const std::string page = (kSelectedDir / (std::string(kGoldenPages[0]) + ".vdt")).string();
  ASSERT_EQ(render({.out = (out.path() / "1.png").string()}, {page}).status, 0);
  ASSERT_EQ(render({.out = (out.path() / "3.png").string(), .scale = 3}, {page}).status, 0);
  const RgbImage one = decode_png(out.path() / "1.png");
  const RgbImage three = decode_png(out.path() / "3.png");
  // Both sizes are asserted before the loops, which index the two buffers without any further
  // check.
  ASSERT_EQ(three.width, one.width * 3);
  ASSERT_EQ(three.height, one.height * 3);
  // The steps 7 and 5 share no factor with 3, so the samples still reach every position within a 3
  // by 3 block. The sample at x 5, y 7 must equal pixel (1, 2) of the unscaled picture.
  for (unsigned y = 0; y < three.height; y += 7) {
    for (unsigned x = 0; x < three.width; x += 5) {
      for (unsigned c = 0; c < 3; ++c) {
        ASSERT_EQ(three.rgb[(y * three.width + x) * 3 + c],
                  one.rgb[((y / 3) * one.width + x / 3) * 3 + c])
            << x << "," << y;
      }
    }
  }
}

// The animation paints the page at the line rate and ends on the very
// picture the still rendering gives.
TEST(RenderAnimation, PaintsAtTheLineRateAndEndsOnTheFinalScreen) {
  TempDir out;
  const std::string page = (kSelectedDir / (std::string(kGoldenPages[0]) + ".vdt")).string();
  ASSERT_EQ(render({.out = (out.path() / "page.png").string()}, {page}).status, 0);
  const Rendered result =
      render({.out = (out.path() / "page.gif").string(), .gif_bps = 1200}, {page});
  ASSERT_EQ(result.status, 0) << result.messages;
  const Animation animation = decode_gif(out.path() / "page.gif");
  EXPECT_TRUE(animation.last == decode_png(out.path() / "page.png"));
  // 590 bytes at 120 bytes a second: about five seconds of line time.
  ASSERT_GT(animation.delays_cs.size(), 20u);
  int line_time_cs = 0;
  // The last frame is left out of the sum, since its delay is the hold at the end and not time on
  // the line.
  for (size_t i = 0; i + 1 < animation.delays_cs.size(); ++i) {
    // Frames fall on steps of 50 ms, and none may have a zero delay, which viewers would not show
    // at a dependable pace.
    EXPECT_EQ(animation.delays_cs[i] % 5, 0) << "frame " << i;
    EXPECT_GT(animation.delays_cs[i], 0) << "frame " << i;
    line_time_cs += animation.delays_cs[i];
  }
  // 590 / 120 is 4.92 seconds, or about 492 hundredths; the bounds leave room for rounding to
  // whole frames.
  EXPECT_GE(line_time_cs, 450);
  EXPECT_LE(line_time_cs, 600);
  EXPECT_GE(animation.delays_cs.back(), 100) << "the last frame is held";
}

// The bell holds the decoder for half a second of line time, frames and
// all, and the animation still ends on the page's last screen.
TEST(RenderAnimation, ABellHoldsThePageAndTheAnimationGoesOn) {
  TempDir out;
  const fs::path page = out.path() / "bel.vdt";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before
  // render reads them. H and W are not hexadecimal digits, so each escape ends where it should.
  std::ofstream(page, std::ios::binary) << "\x0cHELLO\x07WORLD";
  ASSERT_EQ(render({.out = (out.path() / "bel.png").string()}, {page.string()}).status, 0);
  const Rendered result =
      render({.out = (out.path() / "bel.gif").string(), .gif_bps = 1200}, {page.string()});
  ASSERT_EQ(result.status, 0) << result.messages;
  const Animation animation = decode_gif(out.path() / "bel.gif");
  EXPECT_TRUE(animation.last == decode_png(out.path() / "bel.png"));
  // 12 bytes at 120 bytes a second, and the bell's 500 ms.
  int line_time_cs = 0;
  for (size_t i = 0; i + 1 < animation.delays_cs.size(); ++i) {
    line_time_cs += animation.delays_cs[i];
  }
  // 12 bytes take 10 hundredths and the bell 50, so about 60 is expected. Without the bell's hold
  // the sum would stay near 10 and miss the lower bound.
  EXPECT_GE(line_time_cs, 55);
  EXPECT_LE(line_time_cs, 70);
}

// Sorted by name, so two folders compare equal whatever order the system lists them in. It looks
// at one level only, which suits the flat output of a batch.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = read_bytes(entry.path());
  return files;
}

// Every page of the archive in one batch, named by its folder: one file
// each, names that clash (the same page name in two folders) kept apart, no
// failure; with several workers the very same files.
TEST(RenderBatch, WholeArchiveToTextOnOneWorkerAndOnSeveral) {
  TempDir dir;
  std::vector<std::string> inputs;
  for (const page_corpus::Page& page : page_corpus::archive_pages()) {
    // The page's name can include its archive folder, so the parent is created first.
    const fs::path path = dir.path() / "pages" / page.name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << page.bytes;
    inputs.push_back(path.string());
  }
  // Pins the size of the archive, so an empty or partly loaded one cannot pass. It has to change
  // when pages are added or removed.
  ASSERT_EQ(inputs.size(), 6686u);
  const fs::path one = dir.path() / "one";
  // The slash at the end makes the output a folder, which the render creates itself. The input is
  // the pages folder, so finding the files in its subfolders is tested too.
  const Rendered result = render({.out = one.string() + "/", .format = "txt", .jobs = 1},
                                 {(dir.path() / "pages").string()});
  EXPECT_EQ(result.status, 0) << result.messages;
  const std::map<std::string, std::string> files = folder_files(one);
  // Two pages given the same output name would leave fewer files than inputs.
  EXPECT_EQ(files.size(), inputs.size());
  const fs::path several = dir.path() / "several";
  EXPECT_EQ(render({.out = several.string() + "/", .format = "txt", .jobs = 4},
                   {(dir.path() / "pages").string()})
                .status,
            0);
  EXPECT_TRUE(folder_files(several) == files);
}

// Pages that fail and pages that render, in every format: the same files,
// the same messages in the same order, whatever the number of workers.
TEST(RenderBatch, SeveralWorkersGiveWhatOneGives) {
  TempDir dir;
  std::vector<std::string> inputs;
  for (const page_corpus::Page& page : page_corpus::selected_pages()) {
    const fs::path path = dir.path() / "pages" / page.name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << page.bytes;
    inputs.push_back(path.string());
    // Each page is followed by an input that does not exist, so failures fall between successes
    // and their messages can come out of order if workers report as they finish.
    inputs.push_back((dir.path() / ("missing-" + page.name)).string());
  }
  for (const char* format : {"png", "gif", "html", "txt", "ans"}) {
    SCOPED_TRACE(format);
    std::map<std::string, std::string> first_files;
    std::string first_messages;
    // One worker must stay first in the list: its files and messages are what the later rounds are
    // compared with.
    for (const unsigned jobs : {1u, 3u, 8u}) {
      const fs::path out = dir.path() / (std::string(format) + std::to_string(jobs));
      const Rendered result = render(
          {.out = out.string() + "/", .format = format, .gif_bps = 9600, .jobs = jobs}, inputs);
      EXPECT_EQ(result.status, 1);
      std::string messages = result.messages;
      // Each round writes to a folder of its own, such as png1 or png3, so its path is replaced by
      // a fixed word before messages are compared. The loop ends because that word does not
      // contain the path.
      for (size_t at; (at = messages.find(out.string())) != std::string::npos;)
        messages.replace(at, out.string().size(), "OUT");
      const std::map<std::string, std::string> files = folder_files(out);
      if (jobs == 1) {
        first_files = files;
        first_messages = messages;
        // Half of the inputs are the missing ones, and those leave no file.
        EXPECT_EQ(files.size(), inputs.size() / 2);
      } else {
        EXPECT_TRUE(files == first_files) << jobs << " workers";
        EXPECT_EQ(messages, first_messages) << jobs << " workers";
      }
    }
  }
}

// A folder rendered into itself: its renders are not pages, and the user's
// own a.txt is nobody's render to replace; a second run keeps what the
// first wrote unless told to replace it.
TEST(RenderOutputs, FilesThereAreKeptAndRendersAreNotPages) {
  TempDir dir;
  const fs::path pages = dir.path() / "pages";
  const std::string page = read_bytes(kSelectedDir / (std::string(kGoldenPages[0]) + ".vdt"));
  fs::create_directories(pages);
  std::ofstream(pages / "a.vdt", std::ios::binary) << page;
  std::ofstream(pages / "b.vdt", std::ios::binary) << page;
  std::ofstream(pages / "a.txt", std::ios::binary) << "my notes";

  const Rendered first = render({.out = pages.string() + "/", .format = "txt"}, {pages.string()});
  EXPECT_EQ(first.status, 1);
  // Only a.txt is in the way on the first run, so the count is 1, and keeping a file is enough to
  // make the status 1 although b.txt was written.
  EXPECT_EQ(first.messages, "kap: " + (pages / "a.txt").string() +
                                ": kept: a file is there already (--overwrite replaces it)\n"
                                "kap: 1 files kept as they were (--overwrite replaces them)\n");
  EXPECT_EQ(read_bytes(pages / "a.txt"), "my notes");
  const std::string b_text = read_bytes(pages / "b.txt");
  EXPECT_NE(b_text.find("OBSERVATIONS"), std::string::npos) << b_text;

  const Rendered again = render({.out = pages.string() + "/", .format = "txt"}, {pages.string()});
  EXPECT_EQ(again.status, 1);
  // Still a.vdt, b.vdt, a.txt and b.txt. Had the text files been taken for pages, the folder would
  // have grown.
  EXPECT_EQ(folder_files(pages).size(), 4u) << "no a.txt.txt, no b.txt.txt";

  const Rendered replaced =
      render({.out = pages.string() + "/", .format = "txt", .overwrite = true}, {pages.string()});
  EXPECT_EQ(replaced.status, 0) << replaced.messages;
  // Both pages hold the same bytes, so the replaced a.txt must read exactly as b.txt did on the
  // first run.
  EXPECT_EQ(read_bytes(pages / "a.txt"), b_text);
  EXPECT_EQ(folder_files(pages).size(), 4u);
}

// The connection mark is the terminal's: a render leaves it out, and shows
// what the page put in its cell, unless the mark is asked for.
TEST(RenderOutputs, TheConnectionMarkOnlyWhenAskedFor) {
  TempDir dir;
  const fs::path page = dir.path() / "row0.vdt";
  // Row 0 from column 30 on, then back to the page.
  std::ofstream(page, std::ios::binary) << "\x0c\x1f\x40\x5f"
                                           "ABCDEFGHIJ"
                                           "\x0a"
                                           "PAGE";
  for (const bool status : {false, true}) {
    const fs::path out = dir.path() / (status ? "with.txt" : "without.txt");
    ASSERT_EQ(render({.out = out.string(), .status = status}, {page.string()}).status, 0);
    const std::string text = read_bytes(out);
    // Ten letters from column 30 fill the row up to column 39. The mark takes column 38, so its C
    // stands where the page put I, and J after it is untouched.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              std::string(30, ' ') + (status ? "ABCDEFGHCJ" : "ABCDEFGHIJ"));
  }
}

// At the file size limit (a full disk does the same) no format leaves a
// file cut short, and the reason is said in the system's plain words.
TEST(RenderOutputs, AFullDiskLeavesNoFileCutShort) {
  TempDir dir;
  const std::string page = (kSelectedDir / (std::string(kGoldenPages[0]) + ".vdt")).string();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again
  // afterwards. Going past the limit also raises SIGXFSZ, which ends a process by default, so the
  // write can only fail with an error if that signal is ignored or handled.
  small.rlim_cur = 200;
  for (const char* format : {"png", "gif", "html", "txt", "ans"}) {
    SCOPED_TRACE(format);
    const fs::path out = dir.path() / (std::string("page.") + format);
    // The limit covers the whole process, so it is in force only around the render and lifted
    // before a failed check could print. The captured standard error is a file as well, so the
    // message has to fit within 200 bytes.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Rendered result = render({.out = out.string()}, {page});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.messages, "kap: " + out.string() + ": cannot write it: File too large\n");
  }
  // Checked after all formats: neither a page file nor any temporary one may remain in the folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(RenderBadInput, IsNamedAndTheRestIsStillRendered) {
  TempDir dir;
  const std::string good = (kSelectedDir / (std::string(kGoldenPages[0]) + ".vdt")).string();
  const std::string missing = (dir.path() / "E.MISSING").string();
  // A plain file where a folder is needed makes the write fail for every user, whereas permission
  // bits would not stop root.
  const fs::path not_a_folder = dir.path() / "plain-file";
  std::ofstream(not_a_folder) << "x";

  // The missing page comes first, so the good one shows that the batch goes on after a failure.
  // With no format given, a batch writes PNG.
  const Rendered batch = render({.out = (dir.path() / "out").string() + "/"}, {missing, good});
  EXPECT_EQ(batch.status, 1);
  EXPECT_NE(batch.messages.find(missing), std::string::npos) << batch.messages;
  EXPECT_TRUE(fs::exists(dir.path() / "out" / (std::string(kGoldenPages[0]) + ".png")));

  struct Case {
    std::string out;
    std::vector<std::string> inputs;
    int status;
    std::string named;  // what the message must name
  };
  const std::string unwritable = (not_a_folder / "page.png").string();
  // Status 1 is for a file that failed; status 2 is for a request that is refused as such: an
  // unknown format, or one output file for two inputs or for none.
  const Case cases[] = {
      {unwritable, {good}, 1, unwritable},
      {(dir.path() / "page.jpg").string(), {good}, 2, "page.jpg"},
      {(dir.path() / "out").string() + "/", {good}, 2, "--format=bmp"},
      {(dir.path() / "one.png").string(), {good, good}, 2, "one.png"},
      {(dir.path() / "one.png").string(), {}, 2, "one.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    // The expected text also selects the row that asks for bmp. The other rows pass an empty
    // format, which leaves the choice to the output path.
    const bool bad_format = c.named == "--format=bmp";
    const Rendered result = render({.out = c.out, .format = bad_format ? "bmp" : ""}, c.inputs);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.messages.find(c.named), std::string::npos) << result.messages;
  }
}

}  // namespace
