// The speedrun panel under the 2.39 letterbox and the archive theater's two
// lines as the recording draws them with the synthetic fonts, in a 1280 x
// 720 window: the panel's rows start 12 units below the 92-pixel bar at the
// left, the theater's title sits in its top box and its hint in its bottom
// box, and nothing lights up anywhere else.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

class PanelsOnScreen : public test::UiShotTest {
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
  }

  test::UiShotImage ShootWhole(const std::string& name) {
    Begin(kWidth, kHeight);
    return Shoot({0.0f, 0.0f, 0.0f, 1.0f}, name, [this](gpu::CommandList& cmd, gpu::Extent2D extent) {
      ui.Record(cmd, {}, extent, GameUi::Part::Whole);
    });
  }

  // Lit pixels (red above 0.2) inside and outside a pixel rectangle.
  static std::pair<int, int> Lit(const test::UiShotImage& shot, glm::uvec4 box) {
    int inside = 0, outside = 0;
    for (std::uint32_t y = 0; y < shot.height; ++y) {
      for (std::uint32_t x = 0; x < shot.width; ++x) {
        if (shot.At(x, y).r < 0.2f) continue;
        (x >= box.x && x < box.z && y >= box.y && y < box.w ? inside : outside)++;
      }
    }
    return {inside, outside};
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  GameUi ui;
};

TEST_F(PanelsOnScreen, TheSpeedrunRowsSitBelowTheLetterboxAtTheLeft) {
  ui.letterboxAspect = 2.39f;
  ui.speedrunShown = true;
  ui.speedrunTotal = "1:05.30";
  ui.speedrunSegmentName = "f010";
  ui.speedrunSegmentTime = "0:05.00";
  ui.speedrunComparison = "-0:01.00";
  ui.speedrunAhead = true;
  const test::UiShotImage shot = ShootWhole("speedrun");
  // The bar is 92 pixels high: the rows start at 104 and end at the panel's bottom.
  const std::uint32_t bottom = static_cast<std::uint32_t>(ui.speedrunPanelBottom) + 4;
  ASSERT_GT(bottom, 120u);
  const auto [inside, outside] = Lit(shot, {30, 100, 400, bottom});
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(Lit(shot, {0, 0, kWidth, 102}).first, 0) << "nothing on or right under the bar";
  // Three rows: lit pixels in each third of the panel's height.
  const std::uint32_t third = (bottom - 104) / 3;
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_GT(Lit(shot, {30, 104 + k * third, 400, 104 + (k + 1) * third}).first, 10) << "row " << k;
  }
}

TEST_F(PanelsOnScreen, TheTheaterLinesSitInTheirBoxes) {
  ui.SetTheaterTexts("Loop 3", "Back to leave");
  const test::UiShotImage shot = ShootWhole("theater");
  const auto [top, notTop] = Lit(shot, {28, 10, 1252, 44});
  const auto [bottom, notBottom] = Lit(shot, {28, 652, 1252, 710});
  EXPECT_GT(top, 30);
  EXPECT_GT(bottom, 30);
  EXPECT_EQ(notTop, bottom) << "every lit pixel is in one of the two boxes";
  EXPECT_EQ(notBottom, top);
  // The title is left-aligned, the hint centred.
  EXPECT_GT(Lit(shot, {28, 10, 200, 44}).first, 30);
  EXPECT_EQ(Lit(shot, {28, 652, 500, 710}).first, 0);
  EXPECT_GT(Lit(shot, {560, 652, 720, 710}).first, 30);

  ui.SetTheaterTexts("", "Back to leave");
  const test::UiShotImage hintOnly = ShootWhole("theater_hint");
  EXPECT_EQ(Lit(hintOnly, {0, 0, kWidth, 600}).first, 0) << "a hint alone draws only the bottom line";
  EXPECT_GT(Lit(hintOnly, {28, 652, 1252, 710}).first, 30);
}

}  // namespace
}  // namespace hv::game
