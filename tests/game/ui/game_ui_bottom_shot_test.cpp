// The bottom-of-picture layers and the credits page on lavapipe, recorded by
// the game UI at 1920 x 1080 with the synthetic fonts: a subtitle, two
// captions, the 2.39 letterbox and the ending prompt in one frame; a
// credits page with its support line in another.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/session/screen_fade.h"
#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "support/vfs/synthetic_subtitles.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kLine = 0x4444;

class BottomOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    test::SyntheticGame content;
    test::AddSubtitlePackage(content, "Eng", {{kLine, 1, 0, 2, {{0, 60000}}, "a line of the voice"}});
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(content, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
    ui.ready = true;
    ui.drawList = &list;
    ui.assets = &assets;
    ui.subtitles.SetFileSystem(&vfs);
    ui.subtitles.SetLanguage(0);
  }

  test::UiShotImage ShootWhole(const std::string& name) {
    Begin(kWidth, kHeight);
    return Shoot({0.3f, 0.3f, 0.3f, 1.0f}, name, [this](gpu::CommandList& cmd, gpu::Extent2D extent) {
      ui.Record(cmd, {}, extent, GameUi::Part::Whole);
    });
  }

  // Whether the pixel is lit (brighter than the grey clear colour).
  static bool Lit(const test::UiShotImage& shot, std::uint32_t x, std::uint32_t y) { return shot.At(x, y).r > 0.5f; }

  test::ScratchDir dir;
  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  GameUi ui;
};

TEST_F(BottomOnScreen, SubtitleCaptionsBarsAndTheEndingPrompt) {
  ui.subtitlesOn = true;
  ASSERT_TRUE(ui.subtitles.Start(kLine, 0.5f, SoundPlace{}, 0));
  ui.captions = {{"pc_cap_chime", 3, 1.0f}, {"pc_cap_chime", 0, 1.0f}};
  ui.letterboxAspect = 2.39f;
  ui.endingSkipVisibility = 1.0f;
  ui.endingSkipProgress = 0.5f;
  const test::UiShotImage shot = ShootWhole("bottom");
  // The prompt's box (810, 646)-(1240, 687) in pixels, with the surround's
  // room; the subtitle and captions within the default box's width above
  // the lower bar.
  const auto inPrompt = [](std::uint32_t x, std::uint32_t y) { return x >= 1210 && x < 1865 && y >= 964 && y < 1036; };
  const auto inText = [](std::uint32_t x, std::uint32_t y) { return x >= 186 && x < 1734 && y >= 138 && y < 942; };
  int prompt = 0, text = 0, stray = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const bool bar = y < 138 || y >= 942;
      if (bar && !inPrompt(x, y)) { EXPECT_LT(shot.At(x, y).r, 0.02f) << x << "," << y; }
      if (!Lit(shot, x, y)) continue;
      if (inPrompt(x, y)) {
        ++prompt;
      } else if (inText(x, y)) {
        ++text;
      } else {
        ++stray;
      }
    }
  }
  EXPECT_GT(prompt, 100);
  EXPECT_GT(text, 300);
  EXPECT_EQ(stray, 0);
  // The subtitle sits above the bar, the captions above the subtitle.
  EXPECT_LT(ui.subtitleTop, 942.0f / 1.5f);
}

TEST_F(BottomOnScreen, ACreditsPageWithItsSupportLine) {
  ui.supportPlace = 3;
  ui.creditsTime = 2.0f;
  ASSERT_GE(ZedaCreditsPageAt(2.0f).page, 0);
  const test::UiShotImage shot = ShootWhole("credits");
  // The light background everywhere the text and the line leave it.
  EXPECT_TRUE(test::PixelNear(shot, 5, 5, {0.93f, 0.94f, 0.93f, 1.0f}, 2.0f / 255.0f));
  EXPECT_TRUE(test::PixelNear(shot, 1915, 1075, {0.93f, 0.94f, 0.93f, 1.0f}, 2.0f / 255.0f));
  // Dark glyphs of the page in the middle and of the support line in its box.
  const glm::vec4 r = ui.supportRect * 1.5f;
  int page = 0, line = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      if (shot.At(x, y).r > 0.4f) continue;
      if (static_cast<float>(x) >= r.x && static_cast<float>(x) < r.z && static_cast<float>(y) >= r.y &&
          static_cast<float>(y) < r.w) {
        ++line;
      } else {
        ++page;
      }
    }
  }
  EXPECT_GT(page, 100);
  EXPECT_GT(line, 30);
  EXPECT_NEAR((r.x + r.z) / 2.0f, 960.0f, 1.0f);
}

}  // namespace
}  // namespace hv::game
