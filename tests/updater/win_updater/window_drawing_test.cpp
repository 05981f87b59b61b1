// Pictures of the updater window drawn from its controls record with the
// program's fonts folder: the German window with its marquee, and the Arabic
// window mirrored with its text right to left. Both are kept as PNG in the
// build folder for a person to look at.
#include "updater/win_updater/window_drawing.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <filesystem>
#include <string>

#include "updater/win_updater/updater_text.h"

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

const fs::path kFonts = fs::path(HV_BINARY_DIR) / "bin" / "fonts";

// Pixels of `rect` that are not background: neither white nor one of the
// flat colours of the bar's track and the button.
int Ink(const WindowPicture& picture, const Rect& rect) {
  int ink = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      const std::uint8_t* p = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
      if (p[0] < 200 && p[0] == p[1] && p[1] == p[2]) ++ink;  // grey text on white
    }
  }
  return ink;
}

int Green(const WindowPicture& picture, const Rect& rect) {
  int green = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      const std::uint8_t* p = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
      if (p[1] > 150 && p[0] < 50) ++green;
    }
  }
  return green;
}

void Keep(const WindowPicture& picture, const std::string& name) {
  const fs::path path = fs::path(HV_BINARY_DIR) / name;
  EXPECT_NE(stbi_write_png(path.string().c_str(), picture.width, picture.height, 3, picture.rgb.data(),
                           picture.width * 3),
            0)
      << path;
}

class WindowDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    fonts_ = OpenWindowFonts(kFonts);
    if (fonts_.faces.size() < 3) GTEST_SKIP() << "the fonts folder " << kFonts << " lacks the window's faces";
  }
  WindowFonts fonts_;
};

TEST_F(WindowDrawing, GermanWindowWithItsMarquee) {
  State state;
  state.language = 2;
  UpdaterControls controls;
  CurrentState.store(&state);
  WindowMessage phase{kPhaseMessage, 0, 0, nullptr};
  WindowProc(controls, phase);
  CurrentState.store(nullptr);
  EXPECT_EQ(controls.status, "Warten, bis Halvane beendet ist...");
  EXPECT_EQ(LookupUpdaterText(2, UpdaterText::Title), "Update für Halvane PC Zeda");

  const WindowPicture picture =
      DrawUpdaterWindow(controls, LookupUpdaterText(2, UpdaterText::Cancel), false, fonts_, 40);
  Keep(picture, "updater_window_lang2.png");
  // The status starts at the left: ink in its left half, none beyond its text.
  EXPECT_GT(Ink(picture, {20, 18, 100, 24}), 50);
  EXPECT_EQ(Ink(picture, {400, 18, 40, 24}), 0);
  // The marquee's block is part of the bar, not all of it.
  const int green = Green(picture, kBarRect);
  EXPECT_GT(green, 0);
  EXPECT_LT(green, kBarRect.width * kBarRect.height / 2);
  EXPECT_GT(Ink(picture, kCancelRect), 20);  // "Abbrechen"
  // The marquee moves.
  EXPECT_NE(DrawUpdaterWindow(controls, "Abbrechen", false, fonts_, 41).rgb, picture.rgb);
}

TEST_F(WindowDrawing, ArabicWindowIsMirroredAndRunsRightToLeft) {
  State state;
  state.language = kArabicLanguage;
  state.SetVersion("9.9.9");
  UpdaterControls controls;
  CurrentState.store(&state);
  WindowMessage phase{kPhaseMessage, 2, 0, nullptr};
  WindowProc(controls, phase);
  WindowMessage progress{kProgressMessage, 427, 0, nullptr};
  WindowProc(controls, progress);
  CurrentState.store(nullptr);
  EXPECT_EQ(controls.status, LookupUpdaterText(9, UpdaterText::DownloadingVersion, "9.9.9") + " 42%");

  const WindowPicture picture =
      DrawUpdaterWindow(controls, LookupUpdaterText(9, UpdaterText::Cancel), true, fonts_);
  Keep(picture, "updater_window_lang9.png");
  // The text ends at the right edge of the label and leaves its left end free.
  EXPECT_GT(Ink(picture, {340, 18, 100, 24}), 50);
  EXPECT_EQ(Ink(picture, {20, 18, 30, 24}), 0);
  // The button sits at the left; the bar fills 42.7% from the right.
  EXPECT_EQ(Mirrored(kCancelRect).x, 20);
  EXPECT_GT(Ink(picture, Mirrored(kCancelRect)), 20);
  EXPECT_EQ(Ink(picture, kCancelRect), 0);
  const int inner = kBarRect.width - 2;
  const int filled = inner * 427 / 1000;
  EXPECT_EQ(Green(picture, {kBarRect.x + 1 + inner - filled, kBarRect.y + 1, filled, kBarRect.height - 2}),
            filled * (kBarRect.height - 2));
  EXPECT_EQ(Green(picture, {kBarRect.x + 1, kBarRect.y + 1, inner - filled, kBarRect.height - 2}), 0);
}

TEST(WindowDrawingWithoutFonts, DrawsTheControlsWithoutText) {
  const WindowFonts none = OpenWindowFonts("/nonexistent-fonts-folder");
  UpdaterControls controls;
  controls.bar = BarMode::Determinate;
  controls.rangeHigh = 1000;
  controls.position = 1000;
  controls.status = "Downloading version 9.9.9... 100%";
  const WindowPicture picture = DrawUpdaterWindow(controls, "Cancel", false, none);
  ASSERT_EQ(picture.rgb.size(), static_cast<std::size_t>(kWindowWidth) * kWindowHeight * 3);
  EXPECT_EQ(Green(picture, {kBarRect.x + 1, kBarRect.y + 1, kBarRect.width - 2, kBarRect.height - 2}),
            (kBarRect.width - 2) * (kBarRect.height - 2));
}

// At a display scale of 1.5 every place and the picture grow by it,
// truncated: the full bar fills its scaled place exactly.
TEST(WindowDrawingWithoutFonts, LayoutUnitsGrowWithTheScale) {
  EXPECT_EQ(ScaledUnits(kWindowWidth, 1.5), 690);
  EXPECT_EQ(ScaledUnits(15, 1.25), 18);
  UpdaterControls controls;
  controls.bar = BarMode::Determinate;
  controls.rangeHigh = 1000;
  controls.position = 1000;
  const WindowPicture picture = DrawUpdaterWindow(controls, "Cancel", false, OpenWindowFonts("/nonexistent"), 0, 1.5);
  ASSERT_EQ(picture.width, 690);
  ASSERT_EQ(picture.height, 195);
  ASSERT_EQ(picture.rgb.size(), 690u * 195u * 3u);
  const Rect bar = Scaled(kBarRect, 1.5);
  EXPECT_EQ(bar.x, 30);
  EXPECT_EQ(bar.width, 630);
  EXPECT_EQ(Green(picture, {bar.x + 1, bar.y + 1, bar.width - 2, bar.height - 2}), (bar.width - 2) * (bar.height - 2));
  EXPECT_EQ(Green(picture, {bar.x + bar.width, bar.y, 10, bar.height}), 0);
}

}  // namespace
}  // namespace hv::setup::win_updater
