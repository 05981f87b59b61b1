// The survival HUD's frame: the HV_SURVIVAL_HUD switch, the screen
// rectangle and letterbox bar, the entry's conditions and frame count, the
// order of its layers, and the danger, heal and dark vignettes (their rings,
// levels and colours).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/ui/survival_hud_draw.h"
#include "survival_hud_fixture.h"

namespace hv::game {
namespace {

using test_survival_hud::Bounds;
using test_survival_hud::EffectOf;
using test_survival_hud::ImageOf;
using test_survival_hud::SurvivalHudTest;
using test_survival_hud::VertexOf;

constexpr std::uint32_t kVignetteVertices = 864;

TEST(SurvivalHudSwitch, UnsetOrANonZeroNumberShowsTheHud) {
  struct Case {
    const char* value;
    bool on;
  };
  for (const Case c : {Case{nullptr, true}, Case{"1", true}, Case{"2", true}, Case{"0", false}, Case{"", false},
                       Case{"no", false}, Case{"-1", true}}) {
    EXPECT_EQ(SurvivalHudSwitch(c.value), c.on) << (c.value != nullptr ? c.value : "unset");
  }
}

TEST(SurvivalHudFrameValues, TheScreenRectangleAndTheLetterboxBar) {
  struct Case {
    std::uint32_t w, h;
    glm::vec2 min, max;
  };
  // 16:9 windows give the canvas itself; a wider one reaches past its sides.
  for (const Case c : {Case{1280, 720, {0.0f, 0.0f}, {1280.0f, 720.0f}},
                       Case{1920, 1080, {0.0f, 0.0f}, {1280.0f, 720.0f}},
                       Case{2560, 1080, {-640.0f / 3.0f, 0.0f}, {1280.0f + 640.0f / 3.0f, 720.0f}},
                       Case{1280, 1024, {0.0f, -152.0f}, {1280.0f, 872.0f}}}) {
    const ui::UiCanvas canvas = FitUiCanvas(c.w, c.h);
    glm::vec2 min, max;
    ScreenRect(canvas, {static_cast<float>(c.w), static_cast<float>(c.h)}, min, max);
    EXPECT_NEAR(min.x, c.min.x, 1e-3f) << c.w << "x" << c.h;
    EXPECT_NEAR(min.y, c.min.y, 1e-3f) << c.w << "x" << c.h;
    EXPECT_NEAR(max.x, c.max.x, 1e-3f) << c.w << "x" << c.h;
    EXPECT_NEAR(max.y, c.max.y, 1e-3f) << c.w << "x" << c.h;
  }
  EXPECT_EQ(LetterboxHeight(1920.0f, 1080.0f, 0.0f), 0.0f);
  EXPECT_EQ(LetterboxHeight(1920.0f, 1080.0f, 2.39f), 138.0f);
  EXPECT_EQ(LetterboxHeight(1920.0f, 1080.0f, 1.85f), 21.0f);
}

TEST_F(SurvivalHudTest, NothingWithoutTheHudFontOrACanvas) {
  ui.survivalHud.dead = true;
  ui.survivalHud.deadTime = 5.0f;
  Draw(0, 0);
  EXPECT_TRUE(list.Commands().empty());
  EXPECT_EQ(ui.hudFrame, 0u);

  // Resources without font files.
  Vfs empty;
  UiAssets bare;
  (void)bare.Init(&empty, &textures);
  UiAssets* own = ui.assets;
  ui.assets = &bare;
  Draw();
  EXPECT_TRUE(list.Commands().empty());
  EXPECT_EQ(ui.hudFrame, 0u);

  ui.assets = own;
  Draw();
  EXPECT_FALSE(list.Commands().empty());
  EXPECT_EQ(ui.hudFrame, 1u);
  Draw();
  EXPECT_EQ(ui.hudFrame, 2u);
}

// Static bars, the vision's ring and picture, then danger, heal and dark
// and the running HUD for a standing player; after a fall the danger
// vignette alone under the results' background.
TEST_F(SurvivalHudTest, TheLayersComeInTheirOrder) {
  SurvivalHud& hud = ui.survivalHud;
  // A shake whose frame draws at least one bar.
  ui.shakeTime = 0.1f;
  for (ui.shakeSeed = 1; ui.shakeSeed < 100; ++ui.shakeSeed) {
    list.BeginFrame({1280, 720});
    ui.RecordGlitchBars(list, FitUiCanvas(1280, 720), {1280.0f, 720.0f});
    if (!list.Commands().empty()) break;
  }
  ASSERT_FALSE(list.Commands().empty());
  hud.visionPhase = 0.5f;
  hud.visionItem = 3;
  hud.fear = 0.5f;
  hud.healFlash = 1.0f;
  hud.darkness = 1.0f;
  Draw();
  const std::uint32_t noise = ui.staticImage;
  const std::uint32_t ring = ui.visionRingImage;
  ASSERT_NE(noise, 0u);
  ASSERT_NE(ring, 0u);
  const auto& commands = list.Commands();
  ASSERT_GE(commands.size(), 5u);
  std::size_t i = 0;
  // Each bar is a quad of static and its bright top line.
  ASSERT_EQ(ImageOf(list, i), noise);
  while (i < commands.size() && (ImageOf(list, i) == noise || (EffectOf(list, i) == 4.0f && commands[i].additive)))
    ++i;
  ASSERT_LT(i, commands.size());
  EXPECT_EQ(ImageOf(list, i), ring);
  ++i;
  const glm::vec3 danger(0.55f, 0.0f, 0.0f), heal(0.08f, 0.46f, 0.22f), dark(0.0f, 0.0f, 0.012f);
  for (const glm::vec3 colour : {danger, heal, dark}) {
    ASSERT_LT(i, commands.size());
    EXPECT_EQ(commands[i].vertexCount, kVignetteVertices);
    EXPECT_EQ(glm::vec3(VertexOf(list, i, 0).colour), colour);
    ++i;
  }
  // Then the running HUD, beginning with the heart monitor's trace here
  // (no markers, header, notice or prompt), and no vignette again.
  ASSERT_LT(i, commands.size());
  EXPECT_EQ(commands[i].vertexCount, 480u * 6u);
  for (; i < commands.size(); ++i) EXPECT_NE(commands[i].vertexCount, kVignetteVertices) << i;

  hud.dead = true;
  hud.deadTime = 0.3f;
  Draw();
  std::vector<std::uint32_t> counts;
  for (const ui::UiDrawCommand& c : list.Commands()) counts.push_back(c.vertexCount);
  ASSERT_GE(counts.size(), 3u);
  // The ring, the danger vignette, the background (the bars first).
  EXPECT_EQ(ImageOf(list, counts.size() - 3), ring);
  EXPECT_EQ(counts[counts.size() - 2], kVignetteVertices);
  EXPECT_EQ(glm::vec3(VertexOf(list, counts.size() - 2, 0).colour), danger);
  EXPECT_EQ(counts.back(), 6u);
  EXPECT_EQ(Bounds(list, counts.size() - 1), glm::vec4(0.0f, 0.0f, 1280.0f, 720.0f));
}

// Each vignette is three rings of 48 segments around the window's centre,
// their radii 1.4143 times the half window times the ring's factors.
TEST_F(SurvivalHudTest, AVignetteIsThreeRingsOfFortyEightSegments) {
  ui.survivalHud.healFlash = 1.0f;  // heal alone: level 0.42
  Draw(1920, 1080);
  ASSERT_GE(list.Commands().size(), 2u);
  ASSERT_EQ(list.Commands()[0].vertexCount, kVignetteVertices);
  ASSERT_NE(list.Commands()[1].vertexCount, kVignetteVertices);
  EXPECT_EQ(EffectOf(list, 0), 4.0f);
  EXPECT_EQ(list.Commands()[0].additive, 0);
  const glm::vec2 c(960.0f, 540.0f);
  const glm::vec2 r = c * 1.4143f;
  // Segment 0 of ring 0: inner at factor 0.62, outer at 0.86, angle 0.
  EXPECT_NEAR(VertexOf(list, 0, 0).position.x, c.x + r.x * 0.62f, 1e-2f);
  EXPECT_NEAR(VertexOf(list, 0, 0).position.y, c.y, 1e-2f);
  EXPECT_NEAR(VertexOf(list, 0, 1).position.x, c.x + r.x * 0.86f, 1e-2f);
  // Ring 2, segment 12 (a quarter turn): its outer edge at factor 1.6 below.
  const std::size_t k = 2 * 48 * 6 + 12 * 6 + 1;
  EXPECT_NEAR(VertexOf(list, 0, k).position.x, c.x, 1e-2f);
  EXPECT_NEAR(VertexOf(list, 0, k).position.y, c.y + r.y * 1.6f, 1e-2f);
  // Inner vertices in the inner colour, outer ones in the outer colour, at
  // the level times the ring's opacities.
  const ui::UiVertex& inner = VertexOf(list, 0, 0);
  const ui::UiVertex& outer = VertexOf(list, 0, 1);
  EXPECT_EQ(glm::vec3(inner.colour), glm::vec3(0.08f, 0.46f, 0.22f));
  EXPECT_EQ(glm::vec3(outer.colour), glm::vec3(0.06f, 0.38f, 0.18f));
  EXPECT_FLOAT_EQ(inner.colour.a, 0.0f);
  EXPECT_FLOAT_EQ(outer.colour.a, 0.42f * 0.42f);
  EXPECT_FLOAT_EQ(VertexOf(list, 0, 2 * 48 * 6 + 1).colour.a, 0.42f);
  for (std::uint32_t v = 0; v < kVignetteVertices; ++v) EXPECT_EQ(VertexOf(list, 0, v).texcoord, glm::vec2(0.0f));
}

// The level of each vignette from the snapshot: draw order danger, heal,
// dark; a vignette at level 0 (heal at 0.005) is not drawn.
TEST_F(SurvivalHudTest, VignetteLevelsFollowTheHeartFearHitsHealingAndTheDark) {
  struct Case {
    const char* name;
    bool dead;
    float hurt, fear, heartRate, sinceBeat, heal, darkness;
    float danger, healLevel, darkLevel;  // below 0: not drawn
  };
  const float s05 = 0.5f;  // smoothstep(0.5)
  const Case cases[] = {
      {"nothing", false, 0.0f, 0.0f, 68.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f, -1.0f},
      {"fear without a heartbeat does not pulse", false, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.35f * 0.85f, -1.0f,
       -1.0f},
      {"fear on a beat", false, 0.0f, 1.0f, 68.0f, 0.0f, 0.0f, 0.0f, 0.85f, -1.0f, -1.0f},
      {"fear 0.2 s after a beat", false, 0.0f, 0.5f, 68.0f, 0.2f, 0.0f, 0.0f,
       (std::exp(-1.2f) * 0.65f + 0.35f) * 0.5f * 0.85f, -1.0f, -1.0f},
      {"a hit", false, 0.8f, 0.0f, 68.0f, 0.0f, 0.0f, 0.0f, 0.6f, -1.0f, -1.0f},
      {"hit and fear clamp to 1", false, 1.0f, 1.0f, 68.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, -1.0f},
      {"a heal", false, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, -1.0f, s05 * 0.42f, -1.0f},
      {"a heal nearly gone", false, 0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 0.0f, -1.0f, -1.0f, -1.0f},
      {"the dark's edge", false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, -1.0f, -1.0f, -1.0f},
      {"half dark, no beat", false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.65f, -1.0f, -1.0f, 0.75f * s05 * 0.8f},
      {"full dark on a beat", false, 0.0f, 0.0f, 68.0f, 0.0f, 0.0f, 1.0f, -1.0f, -1.0f, 0.8f},
      {"fallen: danger 0.6 at least, nothing else", true, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.6f, -1.0f, -1.0f},
      {"fallen with fear: fear counts no more", true, 0.2f, 1.0f, 68.0f, 0.0f, 1.0f, 1.0f, 0.75f, -1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalHud hud;
    hud.shown = true;
    hud.dead = c.dead;
    hud.deadTime = 0.2f;  // the results' background alone
    hud.hurtPulse = c.hurt;
    hud.fear = c.fear;
    hud.heartRate = c.heartRate;
    hud.aliveTime = 30.0f;
    hud.lastBeat = 30.0f - c.sinceBeat;
    hud.healFlash = c.heal;
    hud.darkness = c.darkness;
    ui.survivalHud = hud;
    Draw();
    std::vector<float> levels;  // ring 2's outer alpha is the level
    std::vector<glm::vec3> colours;
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      if (list.Commands()[i].vertexCount != kVignetteVertices) continue;
      levels.push_back(VertexOf(list, i, 2 * 48 * 6 + 1).colour.a);
      colours.push_back(glm::vec3(VertexOf(list, i, 0).colour));
    }
    std::vector<float> expected;
    std::vector<glm::vec3> expectedColours;
    if (c.danger >= 0.0f) {
      expected.push_back(c.danger);
      expectedColours.emplace_back(0.55f, 0.0f, 0.0f);
    }
    if (c.healLevel >= 0.0f) {
      expected.push_back(c.healLevel);
      expectedColours.emplace_back(0.08f, 0.46f, 0.22f);
    }
    if (c.darkLevel >= 0.0f) {
      expected.push_back(c.darkLevel);
      expectedColours.emplace_back(0.0f, 0.0f, 0.012f);
    }
    ASSERT_EQ(levels.size(), expected.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
      EXPECT_NEAR(levels[i], expected[i], 1e-5f) << i;
      EXPECT_EQ(colours[i], expectedColours[i]) << i;
    }
  }
}

}  // namespace
}  // namespace hv::game
