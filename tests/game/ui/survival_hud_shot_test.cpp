// The survival HUD drawn on lavapipe through the game UI's recording, with
// the synthetic fonts: the results of a fallen night (its background, the
// danger vignette's ring, its lettering), and a task vision with bars of
// static. The pictures go to the ui-shot folder to be looked at.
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
constexpr std::string_view kLabelSheetStem =
    "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/sourceimages/qorvsb_labl001_p2_bsm_alp";

// A 4 x 4 opaque green picture (stored blue, green, red, alpha).
test::FtexFiles Green() {
  test::FtexDesc d;
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {0, 200, 0, 255});
  d.mips.push_back({texels});
  return test::WriteFtex(d);
}

class SurvivalHudOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    files->PutTexture(kLabelSheetStem, Green());
    vfs.SetOverrides(files);
    textures.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
    ui.ready = true;
    ui.drawList = &list;
    ui.assets = &assets;
    ui.survivalHud.shown = true;
  }

  test::UiShotImage ShootWhole(const std::string& name, glm::vec4 clear) {
    Begin(kWidth, kHeight);
    return Shoot(clear, name, [this](gpu::CommandList& cmd, gpu::Extent2D extent) {
      ui.Record(cmd, {}, extent, GameUi::Part::Whole);
    });
  }

  // Pixels whose red is above `level` in a pixel rectangle.
  static int Lit(const test::UiShotImage& shot, glm::uvec4 box, float level) {
    int n = 0;
    for (std::uint32_t y = box.y; y < box.w; ++y) {
      for (std::uint32_t x = box.x; x < box.z; ++x) n += shot.At(x, y).r > level ? 1 : 0;
    }
    return n;
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  GameUi ui;
};

// Half a second after an ordinary fall the background has not begun: the
// danger vignette alone, at 0.6, clear in the middle, red in the corners.
TEST_F(SurvivalHudOnScreen, TheFallsDangerVignetteBeforeTheBackground) {
  SurvivalHud& hud = ui.survivalHud;
  hud.dead = true;
  hud.deadTime = 0.5f;
  const test::UiShotImage shot = ShootWhole("fall_vignette", {0.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_TRUE(test::PixelNear(shot, 640, 360, {0.0f, 0.0f, 0.0f, 1.0f}));
  // The corner lies at the rings' factor 1.0: opacity 0.85 x 0.6.
  EXPECT_TRUE(test::PixelNear(shot, 0, 0, {0.55f * 0.51f, 0.0f, 0.0f, 1.0f}, 4.0f / 255.0f));
  // Straight below the middle at factor 0.7 of the first ring: the opacity
  // runs from 0 at 0.62 to 0.45 at 0.85.
  const float f = (716.5f - 360.0f) / (360.0f * 1.4143f);
  const float a = 0.6f * 0.45f * (f - 0.62f) / 0.23f;
  EXPECT_TRUE(test::PixelNear(shot, 640, 716, {0.55f * a, 0.0f, 0.0f, 1.0f}, 3.0f / 255.0f));
}

// The full results: the dark red background over the view, the panel's
// lettering in the middle column, the vignette's corners under the
// background.
TEST_F(SurvivalHudOnScreen, TheResultsScreen) {
  SurvivalHud& hud = ui.survivalHud;
  hud.dead = true;
  hud.deadTime = 6.0f;
  hud.wave = 130;
  hud.cause = 2;
  hud.kills = 31;
  hud.headshots = 9;
  hud.accuracy = 55;
  hud.score = 12400;
  hud.bestChain = 6;
  hud.streetTime = 731.0f;
  hud.bestWave = 128;
  hud.newBest = true;
  hud.payShown = 140;
  hud.payTotal = 900;
  hud.retryReady = true;
  const test::UiShotImage shot = ShootWhole("results", {0.0f, 0.0f, 0.0f, 1.0f});
  // Above the shade, inside the vignette's clear middle: the background at
  // 0.9 over black.
  EXPECT_TRUE(test::PixelNear(shot, 640, 60, {0.035f * 0.9f, 0.004f * 0.9f, 0.004f * 0.9f, 1.0f}));
  // The corner: the vignette's red at 0.51 under the background.
  const float r = 0.55f * 0.51f * 0.1f + 0.035f * 0.9f;
  EXPECT_TRUE(test::PixelNear(shot, 0, 0, {r, 0.0036f, 0.0036f, 1.0f}, 4.0f / 255.0f));
  // The fall line in red and the statistics in white, in the middle.
  EXPECT_GT(Lit(shot, {400, 170, 880, 220}, 0.5f), 100);
  EXPECT_GT(Lit(shot, {400, 260, 880, 360}, 0.5f), 100);
  // Nothing lit beside the panel.
  EXPECT_EQ(Lit(shot, {0, 100, 150, 700}, 0.2f), 0);
  EXPECT_EQ(Lit(shot, {1130, 100, 1280, 700}, 0.2f), 0);
}

// A task vision on a grey view: the ring darkens the corners and leaves the
// middle, the label sheet's green picture shows inside it, and a shake adds
// bars of static with their bright top lines.
TEST_F(SurvivalHudOnScreen, AVisionWithBarsOfStatic) {
  SurvivalHud& hud = ui.survivalHud;
  hud.wave = 150;
  hud.visionPhase = 0.5f;
  hud.visionItem = 3;
  hud.visionFlash = 1;
  hud.visionFlashTime = 0.3f;
  hud.textFlashId = 2;
  hud.visionTint = {1.0f, 1.0f, 1.0f};
  ui.reducedFlashing = 1;
  ui.shakeTime = 0.1f;
  // A shake whose frame draws bars; their lines' places from the list.
  std::vector<glm::vec4> lines;
  for (ui.shakeSeed = 1; ui.shakeSeed < 100 && lines.empty(); ++ui.shakeSeed) {
    ui::UiDrawList probe;
    probe.BeginFrame({kWidth, kHeight});
    ui.RecordGlitchBars(probe, FitUiCanvas(kWidth, kHeight), {1280.0f, 720.0f});
    for (std::size_t i = 1; i < probe.Commands().size(); i += 2) {
      const ui::UiDrawCommand& c = probe.Commands()[i];
      glm::vec4 b(1e9f, 1e9f, -1e9f, -1e9f);
      for (std::uint32_t k = 0; k < c.vertexCount; ++k) {
        const glm::vec2 p = probe.Vertices()[c.firstVertex + k].position;
        b = {std::min(b.x, p.x), std::min(b.y, p.y), std::max(b.z, p.x), std::max(b.w, p.y)};
      }
      lines.push_back(b);
    }
  }
  --ui.shakeSeed;
  ASSERT_FALSE(lines.empty());
  const test::UiShotImage shot = ShootWhole("vision", {0.5f, 0.5f, 0.5f, 1.0f});
  // The ring: opaque in the corners at 0.35 + 0.2 = 0.55 black.
  EXPECT_TRUE(test::PixelNear(shot, 0, 0, {0.5f * 0.45f, 0.5f * 0.45f, 0.5f * 0.45f, 1.0f}, 3.0f / 255.0f));
  // The picture: green pixels somewhere.
  int green = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const glm::vec4 p = shot.At(x, y);
      green += p.g > 0.6f && p.r < 0.45f && p.b < 0.45f ? 1 : 0;
    }
  }
  EXPECT_GT(green, 10000);
  // Each bar's top line: white added at 0.35 over the static added at 0.28.
  for (const glm::vec4& line : lines) {
    const auto x = static_cast<std::uint32_t>((line.x + line.z) * 0.5f);
    const auto y = static_cast<std::uint32_t>(line.y + 0.5f);
    if (x >= kWidth || y < 2) continue;
    // Over whatever lies above the bar: at least the line's 0.35 added.
    EXPECT_GE(shot.At(x, y).r, shot.At(x, y - 2).r + 0.3f) << x << "," << y;
  }
}

}  // namespace
}  // namespace hv::game
