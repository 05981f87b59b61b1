// The survival HUD drawn on lavapipe through the game UI's recording, with
// the synthetic fonts: the results of a fallen night (its background, the
// danger vignette's ring, its lettering), a task vision with bars of static,
// a busy running HUD and three radio offer cards. The pictures go to the
// ui-shot folder to be looked at.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/crosshair/crosshair.h"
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
  // A shake whose frame draws one bar (no other bar under its line) with its
  // line in the ring's clear middle band; the line's place from the list.
  std::vector<glm::vec4> lines;
  const auto clearLine = [&] { return lines.size() == 1 && lines[0].y > 250.0f && lines[0].y < 470.0f; };
  for (ui.shakeSeed = 1; ui.shakeSeed < 1000 && !clearLine(); ++ui.shakeSeed) {
    lines.clear();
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
  ASSERT_TRUE(clearLine());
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
  // Each bar's top line: white added at 0.35 over the static added at 0.28,
  // measured against the same view without the shake.
  ui.shakeTime = 0.0f;
  const test::UiShotImage plain = ShootWhole("vision_plain", {0.5f, 0.5f, 0.5f, 1.0f});
  for (const glm::vec4& line : lines) {
    const auto x = static_cast<std::uint32_t>(std::clamp(640.0f, line.x + 1.0f, line.z - 1.0f));
    const auto y = static_cast<std::uint32_t>(line.y + 0.5f);
    if (x >= kWidth || y >= kHeight) continue;
    // Over whatever lies there: at least the line's 0.35 added.
    EXPECT_GE(std::min(shot.At(x, y).r, 1.0f), std::min(plain.At(x, y).r + 0.3f, 1.0f)) << x << "," << y;
  }
}

// A busy running HUD on a dark grey view: two markers, the fought wave's
// header, a beating heart, the weapon strip with the revolver held, its
// ammunition and the crosshair.
TEST_F(SurvivalHudOnScreen, ABusyRunningHud) {
  SurvivalHud& hud = ui.survivalHud;
  hud.view = glm::mat4(1.0f);
  hud.fov = 1.0f;
  hud.markers = {{0.0f, 0.0f, -5.0f}, {3.0f, 0.0f, -8.0f}};
  hud.waveState = 1;
  hud.wave = 12;
  hud.enemiesAlive = 5;
  hud.enemiesLeft = 9;
  hud.heartRate = 90.0f;
  hud.hpFraction = 0.5f;
  hud.aliveTime = 20.0f;
  for (std::size_t i = 0; i < hud.beats.size(); ++i) hud.beats[i] = 20.0f - 0.15f - 0.66f * static_cast<float>(7 - i);
  hud.owned = {true, true, false, true, false, false};
  hud.weapon = 3;
  hud.magazine = 6;
  hud.clip = 4;
  hud.reserve = 18;
  hud.ammoOpacity = 1.0f;
  hud.labelOpacity = 1.0f;
  hud.flares = 2;
  ui.crosshairStyle.shape = ui::kCrosshairCross;
  ui.crosshairStyle.length = 8.0f;
  ui.crosshairStyle.thickness = 2.0f;
  const test::UiShotImage shot = ShootWhole("running_hud", {0.1f, 0.1f, 0.1f, 1.0f});
  // The strip with the carried items' row: its line at 698 - 154 = 544,
  // the revolver after the flashlight and the handgun from 1191.7. Its
  // rule, 26 below, at 0.8 over the grey; its frame's body at 0.95.
  EXPECT_TRUE(test::PixelNear(shot, 1200, 570, glm::vec4(glm::vec3(0.1f * 0.2f + 0.8f), 1.0f), 3.0f / 255.0f));
  EXPECT_TRUE(test::PixelNear(shot, 1222, 553, glm::vec4(glm::vec3(0.1f * 0.05f + 0.95f), 1.0f), 3.0f / 255.0f));
  // Nothing between the strip and the weapon's name.
  EXPECT_TRUE(test::PixelNear(shot, 1215, 580 + 30, {0.1f, 0.1f, 0.1f, 1.0f}, 2.0f / 255.0f));
  // The ammunition's loaded pips from the right (k = 0..3 at 0.85) and the
  // empty ones after them (k = 4, 5 at 0.15).
  EXPECT_TRUE(test::PixelNear(shot, 1239, 683, glm::vec4(glm::vec3(0.1f * 0.15f + 0.85f), 1.0f), 3.0f / 255.0f));
  EXPECT_TRUE(test::PixelNear(shot, 1211, 683, glm::vec4(glm::vec3(0.1f * 0.85f + 0.15f), 1.0f), 3.0f / 255.0f));
  // The crosshair's white arms through the centre.
  EXPECT_TRUE(test::PixelNear(shot, 644, 360, {1.0f, 1.0f, 1.0f, 1.0f}, 3.0f / 255.0f));
  // The header's lettering at the top, a marker's gold at the centre's
  // marker (5 m straight ahead: its diamond's top corner 9 above).
  EXPECT_GT(Lit(shot, {560, 20, 720, 60}, 0.5f), 20);
  int gold = 0;
  for (std::uint32_t y = 345; y < 376; ++y) {
    for (std::uint32_t x = 625; x < 656; ++x) {
      const glm::vec4 p = shot.At(x, y);
      gold += p.r > 0.5f && p.g > 0.4f && p.b < 0.45f && p.r > p.b + 0.2f ? 1 : 0;
    }
  }
  EXPECT_GT(gold, 10);
  // The heart's trace at the bottom left at opacity 0.7 (half health), its
  // newer half lit along and above its baseline at 672.
  EXPECT_GT(Lit(shot, {40, 640, 232, 676}, 0.4f), 50);
}

// Three radio offer cards over a mid grey view: the shade, the cards'
// backgrounds, their key caps, and the gap between the cards.
TEST_F(SurvivalHudOnScreen, ThreeOfferCards) {
  SurvivalHud& hud = ui.survivalHud;
  hud.offerShown = 3;
  hud.offerTime = 1.0f;
  hud.offerTaken = -1;
  hud.offerBoons = {0, 4, 13};
  hud.offerRanks = {2, 3, 1};
  const test::UiShotImage shot = ShootWhole("offer_cards", {0.5f, 0.5f, 0.5f, 1.0f});
  // The shade alone between cards and around them.
  EXPECT_TRUE(test::PixelNear(shot, 477, 400, {0.25f, 0.25f, 0.25f, 1.0f}, 3.0f / 255.0f));
  EXPECT_TRUE(test::PixelNear(shot, 640, 560, {0.25f, 0.25f, 0.25f, 1.0f}, 3.0f / 255.0f));
  // Inside a card's lower corner: its background over the shade.
  const float card = 0.25f * 0.2f + 0.03f * 0.8f;
  for (const std::uint32_t x : {170u, 496u, 822u}) {
    EXPECT_TRUE(test::PixelNear(shot, x, 480, {card, card, card, 1.0f}, 3.0f / 255.0f)) << x;
  }
  // The key caps at 0.92 over the card, beside their dark digits.
  const float cap = card * 0.08f + 0.92f;
  for (const std::uint32_t sx : {314u, 640u, 966u}) {
    EXPECT_TRUE(test::PixelNear(shot, sx - 15, 303, {cap, cap, cap, 1.0f}, 3.0f / 255.0f)) << sx;
  }
  // The cards' lettering (names, notes) lit in their middles.
  EXPECT_GT(Lit(shot, {180, 330, 450, 470}, 0.6f), 30);
  EXPECT_GT(Lit(shot, {832, 330, 1100, 470}, 0.6f), 30);
}

}  // namespace
}  // namespace hv::game
