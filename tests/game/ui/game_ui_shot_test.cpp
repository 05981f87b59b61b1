// The recorded layer on lavapipe in a 21:9 window, split around the film
// grain as the renderer asks for it: the overlay picture with its black
// strips, the letterbox, a fade under the grain, the title picture, and the
// boot message on black above it. Written as PNG files; probes check the
// strips, the bars and the blended colours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/synthetic_fonts.h"
#include "support/common/scratch.h"
#include "support/ui_shot/ui_shot.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr std::uint32_t kWidth = 1680;  // 21:9 at 720 lines: canvas scale 1, 200 px either side
constexpr std::uint32_t kHeight = 720;

std::vector<std::uint8_t> Solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {r, g, b, 255});
  return texels;
}

class GameUiOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
    ui.ready = true;
    ui.drawList = &list;
    ui.assets = &assets;
    ui.overlayName = "overlay";
    ui.overlayImage = MakeTexture("overlay", 4, 4, Solid(255, 0, 0));
    ui.letterboxAspect = 2.39f;  // wider than 21:9: bars of 8 px
    ui.fadeColor = {0.0f, 0.0f, 1.0f, 0.5f};
    ui.fadeSort = 180;
    ui.titleImage = MakeTexture("title", 4, 4, Solid(0, 255, 0));
    ui.titleTime = 0.3f;  // half faded out
  }

  // The frame as the renderer records it: under the grain, then above it.
  test::UiShotImage ShootSplit(const std::string& name) {
    Begin(kWidth, kHeight);
    return Shoot({1.0f, 1.0f, 1.0f, 1.0f}, name, [this](gpu::CommandList& cmd, gpu::Extent2D extent) {
      ui.Record(cmd, {}, extent, GameUi::Part::Lower);
      ui.Record(cmd, {}, extent, GameUi::Part::Upper);
    });
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  GameUi ui;
};

TEST_F(GameUiOnScreen, OverlayStripsLetterboxFadeAndTitle) {
  const test::UiShotImage shot = ShootSplit("layer");
  const float bar = LetterboxHeight(kWidth, kHeight, 2.39f);
  ASSERT_EQ(bar, 8.0f);
  // The strips are black under the half blue fade.
  EXPECT_TRUE(test::PixelNear(shot, 100, 360, {0.0f, 0.0f, 0.5f, 1.0f}));
  EXPECT_TRUE(test::PixelNear(shot, 1580, 360, {0.0f, 0.0f, 0.5f, 1.0f}));
  // Inside the canvas: red picture, half blue fade (under the grain), then
  // half the green title (above it, drawn by the second call).
  EXPECT_TRUE(test::PixelNear(shot, 840, 360, {0.25f, 0.5f, 0.25f, 1.0f}));
  // The letterbox bars lie over the picture, under the fade and the title.
  EXPECT_TRUE(test::PixelNear(shot, 100, 3, {0.0f, 0.0f, 0.5f, 1.0f}));
  EXPECT_TRUE(test::PixelNear(shot, 840, 3, {0.0f, 0.5f, 0.25f, 1.0f}));
  EXPECT_TRUE(test::PixelNear(shot, 840, kHeight - 3, {0.0f, 0.5f, 0.25f, 1.0f}));
  EXPECT_TRUE(test::PixelNear(shot, 840, 8, {0.25f, 0.5f, 0.25f, 1.0f}));
  EXPECT_TRUE(ui.upperPending);  // the title picture (207) lies above the grain
}

TEST_F(GameUiOnScreen, TheBootMessageIsDrawnOnBlackAboveTheGrain) {
  // As the frame loop sets it: the text's key and its argument, shown as
  // "Preparing shaders 50%".
  ui.SetBootText("pc_boot_preparing_shaders\x1f" "50");
  const test::UiShotImage shot = ShootSplit("boot");
  EXPECT_TRUE(ui.upperPending);
  EXPECT_TRUE(test::PixelNear(shot, 100, 360, {0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(test::PixelNear(shot, 840, 100, {0.0f, 0.0f, 0.0f, 1.0f}));
  // Some of the message's glyphs are light, inside its box (canvas
  // (192, 347)-(1088, 373), 200 px in) and nowhere else.
  int inside = 0, outside = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      if (shot.At(x, y).r < 0.3f) continue;
      (x >= 392 && x < 1288 && y >= 340 && y < 380 ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// Init on lavapipe over the synthetic game folder: the real pipeline, the
// UI data, the ten subliminal pictures and both noise textures.
class GameUiStart : public test::UiShotTest {};

TEST_F(GameUiStart, InitOverTheSyntheticGameSetsUpThePipelineAndLoadsThePictures) {
  test::ScratchDir folder;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), folder.path(), &error)) << error;
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(folder.path()));
  GameUi ui;
  ASSERT_TRUE(ui.Init(&renderer, &textures, &vfs));
  EXPECT_EQ(GameUi::Active(), &ui);
  ASSERT_NE(ui.pipeline, nullptr);
  EXPECT_NE(ui.pipeline->Pipeline(0), 0u);
  for (std::uint32_t image : ui.textSubImages) EXPECT_NE(image, 0u);
  EXPECT_NE(ui.noiseImage, 0u);
  EXPECT_NE(ui.noiseNormalImage, 0u);
  EXPECT_TRUE(ui.optionMenu.Built());  // the synthetic game holds the option menu's model
  ui.Shutdown();
  EXPECT_EQ(ui.pipeline, nullptr);
  EXPECT_EQ(GameUi::Active(), nullptr);
}

}  // namespace
}  // namespace hv::game
