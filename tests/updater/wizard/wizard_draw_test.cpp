// The wizard's picture: drawn with the program's fonts folder through SDL's
// software renderer at scales 1 and 2, the BMP file's layout, and
// "--preview" of the built hv-updater run without any display, its file
// opened with Pillow and kept as PNG in the build folder for a person to
// look at.
#include "updater/wizard/wizard_draw.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "updater/modes/modes.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The test build's own fonts folder, handed to the drawing code directly; the fixture skips its
// tests when the sans face's file is absent from it.
const fs::path kFonts = fs::path(HV_BINARY_DIR) / "bin" / "fonts";

// Reads a little-endian number of `width` bytes by going from the highest byte down, shifting as
// it goes: 4E 00 00 00 gives 78. Indexing is unchecked, so `at + width` must stay within `bytes`;
// callers assert the size first.
std::uint32_t Little(const std::vector<unsigned char>& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// `white` and `other` together make up the whole rectangle, while `dark` is a subset of `other`.
// Light grey at the edges of letters therefore counts as `other` but not as `dark`.
struct Tally {
  int white = 0;
  int dark = 0;   // grey ink darker than 100
  int other = 0;  // anything that is not white
};

// The pixels of `rect` in a top-down 32-bit picture (blue, green, red, 0).
Tally Count(const std::uint8_t* pixels, int width, const WizardRect& rect) {
  // The rectangle is not clipped, so it must lie inside the picture. Rows follow each other
  // without padding: in a picture 620 wide, the pixel at x 2, y 1 starts at byte (620 + 2) * 4 =
  // 2488.
  Tally t;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      const std::uint8_t* p =
          pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
        ++t.white;
      } else {
        ++t.other;
        // All three channels must be low, so a saturated colour such as the bar's green is not
        // taken for ink.
        if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++t.dark;
      }
    }
  }
  return t;
}

// stb_image_write wants red first and three bytes a pixel, so the channels are swapped and the
// fourth byte is dropped. A failed write fails the test but lets it go on.
void KeepPng(const std::uint8_t* bgrx, int width, int height, const std::string& name) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    rgb[i * 3] = bgrx[i * 4 + 2];
    rgb[i * 3 + 1] = bgrx[i * 4 + 1];
    rgb[i * 3 + 2] = bgrx[i * 4];
  }
  const fs::path path = fs::path(HV_BINARY_DIR) / name;
  EXPECT_NE(stbi_write_png(path.string().c_str(), width, height, 3, rgb.data(), width * 3), 0) << path;
}

// Returns what the command writes to its standard output. A pipe that cannot be opened and a
// command that prints nothing both give an empty string, and the exit status is not reported.
std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  (void)::pclose(pipe);
  return out;
}

class WizardPreview : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test's body from running, so the tests of this fixture can count on
  // the font file being there.
  void SetUp() override {
    if (!fs::exists(kFonts / kWizardFontFile))
      GTEST_SKIP() << "the fonts folder " << kFonts << " lacks " << kWizardFontFile;
  }
  test::ScratchDir dir_;
};

TEST_F(WizardPreview, DrawsTheControlsAtScalesOneAndTwo) {
  for (const float scale : {1.0F, 2.0F}) {
    SCOPED_TRACE(scale);
    WizardWindow window;
    // Inspecting a folder through this seam yields a default InstallFolderInfo, so the result does
    // not depend on what the disk holds at the typed path.
    window.seams.inspect = [](const fs::path&) { return InstallFolderInfo{}; };
    BuildWizardControls(window, scale);
    window.Control(kSourceField).text = "/games/CUSA58203";
    // With the marquee off, the bar shows a definite share: 500 of 1001, just under half.
    window.status.bar.marquee = false;
    window.status.bar.rangeMax = 1001;
    window.status.bar.position = 500;
    WizardPicture picture;
    std::string error;
    ASSERT_TRUE(DrawWizardPicture(window, kFonts, picture, error)) << error;
    EXPECT_EQ(picture.width, WizardUnits(620, scale));
    EXPECT_EQ(picture.height, WizardUnits(385, scale));
    const std::uint8_t* px = picture.bgrx.data();
    // Each text has ink on white; the bar is half filled with green.
    for (const std::size_t place : {kTitleLine, kSubtitleLine, kVersionLine, kStatusLine, kShortcutBox}) {
      const Tally t = Count(px, picture.width, window.Control(place).rect);
      EXPECT_GT(t.dark, 10) << place;
      // More white than ink tells text on a white ground from a rectangle filled with a dark
      // colour.
      EXPECT_GT(t.white, t.dark) << place;
    }
    for (const std::size_t place :
         {kPkgButton, kFolderButton, kLocationButton, kInstallButton, kCloseButton, kSourceField}) {
      const WizardRect& r = window.Control(place).rect;
      EXPECT_GT(Count(px, picture.width, r).dark, 5) << place;  // the label or the path
    }
    const WizardRect& bar = window.Control(kProgressBar).rect;
    int green = 0;
    // Scans one pixel row through the middle of the bar, leaving out two pixels at each end for
    // the border.
    for (int x = bar.x + 2; x < bar.x + bar.width - 2; ++x) {
      const std::uint8_t* p =
          px + (static_cast<std::size_t>(bar.y + bar.height / 2) * static_cast<std::size_t>(picture.width) +
                static_cast<std::size_t>(x)) *
                   4;
      // Byte 1 is green and byte 2 red. The low red is what keeps white and light grey pixels out
      // of the count.
      if (p[1] > 150 && p[2] < 60) ++green;
    }
    // The tolerance grows with the scale: 3 pixels at scale 1, 6 at scale 2.
    EXPECT_NEAR(green, (bar.width - 2) / 2, 3 * scale);
    // Nothing beside the controls: the white client area.
    EXPECT_EQ(Count(px, picture.width, WizardRect{0, 0, WizardUnits(620, scale), WizardUnits(18, scale)}).other, 0);
    KeepPng(px, picture.width, picture.height, scale == 1.0F ? "wizard_scale1.png" : "wizard_scale2.png");
  }
}

TEST_F(WizardPreview, TheSansFaceIsTakenFromTheFontsFolderElseImGuisOwn) {
  const fs::path empty = dir_ / "no-fonts";
  const fs::path stub = dir_ / "stub-fonts";
  fs::create_directories(empty);
  fs::create_directories(stub);
  {
    // This file has the right name but four bytes that are no font, so finding the file is not
    // enough to report a sans face.
    std::FILE* f = std::fopen((stub / kWizardFontFile).string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("ttf?", f);
    std::fclose(f);
  }
  struct Case {
    fs::path folder;
    bool sans;
  };
  for (const Case& c : {Case{kFonts, true}, Case{empty, false}, Case{stub, false}}) {
    SCOPED_TRACE(c.folder.string());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    {
      // The inner block ends the canvas before the renderer it was opened on is destroyed.
      WizardCanvas canvas;
      std::string error;
      // A missing or broken font must not make Open fail. EXPECT rather than ASSERT lets the
      // renderer and surface be released and the next folder be tried.
      EXPECT_TRUE(canvas.Open(renderer, nullptr, c.folder, 1.0F, error)) << error;
      EXPECT_EQ(canvas.HasSansFace(), c.sans);
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
}

// Paths under homes such as /home/Łukasz, /home/Jiří or /home/иван show
// their letters in both sizes of the sans face, not Dear ImGui's '?'.
TEST_F(WizardPreview, TheSansFaceHasTheLettersOfLatinGreekAndCyrillicPaths) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  {
    WizardCanvas canvas;
    std::string error;
    ASSERT_TRUE(canvas.Open(renderer, nullptr, kFonts, 1.0F, error)) << error;
    ASSERT_TRUE(canvas.HasSansFace());
    // The test creates no Dear ImGui context of its own, so the atlas is read after Open and while
    // the canvas still lives.
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // Glyphs can be looked up only in a built atlas, and no frame has been drawn here that would
    // have built it.
    ASSERT_TRUE(atlas.IsBuilt() || atlas.Build());
    ASSERT_EQ(atlas.Fonts.Size, 2);
    // é (Latin-1), Ł and ř (Latin Extended-A), ơ (Latin Extended-B), Ω, И.
    for (const ImFont* font : atlas.Fonts) {
      for (const ImWchar letter : {0x00E9, 0x0141, 0x0159, 0x01A1, 0x03A9, 0x0418}) {
        // The plain lookup would return the fallback glyph for a missing letter; this one returns
        // null, so a gap in the loaded ranges shows.
        EXPECT_NE(font->FindGlyphNoFallback(letter), nullptr) << "U+" << std::hex << letter << " at " << font->FontSize;
      }
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

TEST_F(WizardPreview, TheBmpHeaderDescribesATopDownPicture) {
  WizardPicture picture;
  picture.width = 3;
  picture.height = 2;
  // 3 * 2 pixels of 4 bytes make 24, which with the 54 header bytes gives the file size of 78
  // checked below.
  picture.bgrx.assign(24, 7);
  const std::vector<std::uint8_t> bytes = WizardBmpBytes(picture);
  const std::vector<unsigned char> b(bytes.begin(), bytes.end());
  ASSERT_EQ(b.size(), 54U + 24U);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(Little(b, 2, 4), 78U);
  EXPECT_EQ(Little(b, 10, 4), 54U);
  // A negative height marks the rows as stored from the top down.
  EXPECT_EQ(Little(b, 22, 4), static_cast<std::uint32_t>(-2));
}

TEST_F(WizardPreview, ThePreviewModeWritesTheWindowWithoutADisplay) {
  const fs::path file = dir_ / "wizard.bmp";
  test::RunOptions options;
  options.workDir = dir_.path();
  options.program = HV_UPDATER_EXE;
  options.env = {
      {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_DATA_HOME", (dir_ / "data").string()}};
  const test::RunResult run = test::RunProgram({"--preview", file.string()}, options);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::vector<unsigned char> b = test::ReadFileBytes(file);
  constexpr std::uint32_t kBytes = 54 + 620 * 385 * 4;
  // The size is asserted because everything below indexes into the bytes unchecked: 54 + 954800 =
  // 954854.
  ASSERT_EQ(b.size(), kBytes);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(Little(b, 2, 4), kBytes);
  EXPECT_EQ(Little(b, 6, 2), 0U);
  EXPECT_EQ(Little(b, 8, 2), 0U);
  EXPECT_EQ(Little(b, 10, 4), 54U);
  EXPECT_EQ(Little(b, 14, 4), 40U);
  EXPECT_EQ(Little(b, 18, 4), 620U);
  // The field holds 4294966911 when read as unsigned; the cast turns it back into -385.
  EXPECT_EQ(static_cast<std::int32_t>(Little(b, 22, 4)), -385);
  EXPECT_EQ(Little(b, 26, 2), 1U);
  EXPECT_EQ(Little(b, 28, 2), 32U);
  // The six fields at offsets 30 to 50 fill the rest of the header. The first is the compression,
  // where 0 means plain pixels.
  for (std::size_t field = 0; field < 6; ++field) EXPECT_EQ(Little(b, 30 + field * 4, 4), 0U) << field;

  const std::uint8_t* px = b.data() + 54;
  std::set<std::uint32_t> colours;
  // The scan stops at the third distinct colour, so a normal picture is not read to its end.
  for (std::size_t i = 0; i < 620U * 385U && colours.size() < 3; ++i) colours.insert(Little(b, 54 + i * 4, 4));
  EXPECT_GE(colours.size(), 3U) << "one flat colour";
  // These rectangles are in pixels of the 620 by 385 picture, so they hold for scale 1 only and
  // must follow any change of the layout.
  const Tally title = Count(px, 620, WizardRect{24, 20, 560, 35});
  EXPECT_GT(title.dark, 50);
  EXPECT_GT(title.white, title.dark);
  // More than half of the 94 by 30 area, 1410 pixels, must be coloured, which a label on white
  // would not reach.
  EXPECT_GT(Count(px, 620, WizardRect{398, 337, 94, 30}).other, 94 * 30 / 2);
  // The default installation folder's path is in its field.
  EXPECT_GT(Count(px, 620, WizardRect{30, 170, 400, 20}).dark, 20);
  KeepPng(px, 620, 385, "wizard_preview.png");

  std::string python = "/usr/bin/python3";
  if (!fs::exists(python)) python = "python3";
  // The path stands in single quotes for the shell, so it must not contain one itself.
  const std::string size = RunCapture(python +
                                      " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                      "print(im.size[0], im.size[1])\" '" +
                                      file.string() + "' 2>/dev/null");
  // Empty output ends the test as skipped, but the checks above have run by then and their
  // failures still count.
  if (size.empty()) GTEST_SKIP() << "Pillow is not installed";
  EXPECT_EQ(size, "620 385\n");
}

// A plain TEST without the fixture, so it runs even when the fonts folder lacks the sans face.
TEST(WizardPreviewMode, AnythingButOneFileIsNoPreview) {
  const std::vector<std::vector<std::string>> lines = {{"hv-updater", "--preview"},
                                                       {"hv-updater", "--preview", "a.bmp", "b.bmp"}};
  // Neither no file nor two files counts as a preview request: the mode gives kExitUnrecognised,
  // distinct from the kExitFailure of a proper request whose file cannot be written.
  for (const std::vector<std::string>& line : lines) EXPECT_EQ(RunUpdaterMode(line), kExitUnrecognised);
  // A file that cannot be written is no success.
  EXPECT_EQ(RunUpdaterMode(std::vector<std::string>{"hv-updater", "--preview", "/nonexistent-folder/w.bmp"},
                           ModeSeams{.previewFonts = kFonts}),
            kExitFailure);
}

}  // namespace
}  // namespace hv::setup
