// The survival screen flashes on the CPU side: the static and ring textures,
// the seeded values, the bars of static, the task vision (its ring, its
// picture or the label sheet, the strobe, the jitter's rhythm and the
// night's intensity) and the omen word's flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include <glm/geometric.hpp>

#include "game/ui/survival_hud_draw.h"
#include "render/output/screenshot.h"
#include "support/common/scratch.h"
#include "survival_hud_fixture.h"

namespace hv::game {
namespace {

using test_survival_hud::Bounds;
using test_survival_hud::ImageOf;
using test_survival_hud::SameVertices;
using test_survival_hud::SurvivalHudTest;
using test_survival_hud::VerticesOf;

constexpr std::string_view kLabelSheet =
    "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/sourceimages/qorvsb_labl001_p2_bsm_alp.ftex";

test::FtexFiles Grey() {
  test::FtexDesc d;
  std::vector<std::uint8_t> texels;
  for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {200, 200, 200, 255});
  d.mips.push_back({texels});
  return test::WriteFtex(d);
}

TEST(SurvivalFlashTextures, TheStaticIsTheSequenceFrom22343InRowOrder) {
  const std::vector<std::uint8_t> texels = StaticTexels();
  ASSERT_EQ(texels.size(), 256u * 128u * 4u);
  const std::uint8_t first[4] = {229, 223, 65, 185};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(texels[i * 4], first[i]) << i;
    EXPECT_EQ(texels[i * 4 + 1], first[i]);
    EXPECT_EQ(texels[i * 4 + 2], first[i]);
  }
  // The last texel: the sequence stepped 32768 times, written out here.
  std::uint32_t x = 22343;
  for (int i = 0; i < 256 * 128; ++i) x = 1664525u * x + 1013904223u;
  EXPECT_EQ(texels[texels.size() - 4], x >> 24);
  for (std::size_t i = 3; i < texels.size(); i += 4) ASSERT_EQ(texels[i], 255) << i;
}

TEST(SurvivalFlashTextures, TheRingIsClearInTheMiddleAndOpaqueInTheCorners) {
  const std::vector<std::uint8_t> texels = VisionRingTexels();
  ASSERT_EQ(texels.size(), 256u * 256u * 4u);
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return texels[(y * 256 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(128, 128), 0);
  EXPECT_EQ(alpha(0, 0), 255);
  EXPECT_EQ(alpha(255, 255), 255);
  // An edge's midpoint: d = 255.5 / 256 x 2 - 1 ... about 0.996.
  const float d = std::hypot(0.5f / 128.0f - 1.0f, 128.5f / 128.0f - 1.0f);
  const float s = std::clamp((d - 0.35f) / 0.75f, 0.0f, 1.0f);
  EXPECT_EQ(alpha(0, 128), static_cast<std::uint8_t>(255.0f * s * s * (3.0f - 2.0f * s)));
  // Within 0.35 of the middle nothing is dark; the colour is black.
  EXPECT_EQ(alpha(128 + 40, 128), 0);
  for (std::size_t i = 0; i < texels.size(); i += 4) ASSERT_EQ(texels[i] | texels[i + 1] | texels[i + 2], 0);
}

TEST(SurvivalFlashSeeds, TheHashIsInItsRangeAndFixed) {
  // h(1) = (1 ^ 0) x 0x2C1B3C6D; r = ((h & 0xFFFFFF) ^ (h >> 12)) / 2^24.
  const std::uint32_t h = 0x2C1B3C6Du;
  EXPECT_FLOAT_EQ(SeedRandom(1u), static_cast<float>((h & 0xFFFFFFu) ^ (h >> 12)) / 16777216.0f);
  EXPECT_EQ(SeedRandom(0u), 0.0f);
  for (std::uint32_t x : {2u, 77u, 0xFFFFFFFFu, 0x80000000u, 123456789u}) {
    EXPECT_GE(SeedRandom(x), 0.0f);
    EXPECT_LT(SeedRandom(x), 1.0f);
  }
}

TEST(SurvivalFlashText, WideScriptsCountOneAndOthersNearlyHalf) {
  EXPECT_FLOAT_EQ(HandTextWidthUnits(""), 0.0f);
  EXPECT_FLOAT_EQ(HandTextWidthUnits("ab"), 1.1f);
  EXPECT_FLOAT_EQ(HandTextWidthUnits("\xE3\x81\x82\xE3\x81\x84"), 2.0f);  // two kana
  EXPECT_FLOAT_EQ(HandTextWidthUnits("\xC3\xA9"), 0.55f);                 // a two-byte letter
  EXPECT_FLOAT_EQ(HandTextWidthUnits("\xE2\x80\x94"), 0.55f);             // lead byte 0xE2
}

class SurvivalFlashes : public SurvivalHudTest {
 protected:
  void SetUp() override {
    SurvivalHudTest::SetUp();
    files->PutTexture(kLabelSheet.substr(0, kLabelSheet.size() - 5), Grey());
  }
  // The HUD's two underlays alone, the static bars and the task vision, in
  // a 1280 x 720 window: the frame test covers their place in the HUD.
  void Underlays() {
    list.BeginFrame({1280, 720});
    canvas = FitUiCanvas(1280, 720);
    texts.clear();
    ui.RecordGlitchBars(list, canvas, {1280.0f, 720.0f});
    ui.RecordSurvivalVision(list, canvas, {1280.0f, 720.0f});
  }
  // Vision draws only: the ring and the passes after it.
  void Vision(std::int32_t wave, float flashTime, std::int32_t flash = 2, std::int32_t textFlash = 5) {
    SurvivalHud& hud = ui.survivalHud;
    hud.wave = wave;
    hud.visionPhase = 0.5f;
    hud.visionItem = 3;
    hud.visionFlash = flash;
    hud.visionFlashTime = flashTime;
    hud.textFlashId = textFlash;
    hud.visionTint = {0.8f, 0.6f, 0.5f};
    Underlays();
  }
};

TEST_F(SurvivalFlashes, BarsOfStaticWhileTheShakeRuns) {
  ui.shakeSeed = 11;
  ui.shakeTime = 0.0f;
  Underlays();
  EXPECT_TRUE(list.Commands().empty());
  std::set<int> counts;
  for (float t : {0.2f, 0.18f, 0.15f, 0.12f, 0.1f, 0.07f, 0.05f, 0.02f}) {
    ui.shakeTime = t;
    Underlays();
    const std::size_t n = list.Commands().size();
    ASSERT_EQ(n % 2, 0u) << t;
    ASSERT_LE(n, 6u) << t;
    counts.insert(static_cast<int>(n / 2));
    for (std::size_t i = 0; i < n; i += 2) {
      // The static quad, then a line 1.5 pixels high along its top.
      EXPECT_EQ(ImageOf(list, i), ui.staticImage);
      EXPECT_EQ(list.Commands()[i].additive, 1);
      EXPECT_EQ(test_survival_hud::VertexOf(list, i, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.28f));
      const glm::vec4 bar = Bounds(list, i), line = Bounds(list, i + 1);
      EXPECT_FLOAT_EQ(line.y, bar.y);
      EXPECT_FLOAT_EQ(line.w - line.y, 1.5f);
      EXPECT_FLOAT_EQ(line.x, bar.x);
      EXPECT_EQ(list.Commands()[i + 1].additive, 1);
      // Within the window's height band 0.1..0.9 (plus the bar's thickness).
      EXPECT_GE(bar.y, 72.0f - 1e-3f);
      EXPECT_LE(bar.y, 648.0f + 1e-3f);
      EXPECT_GE(bar.w - bar.y, 0.015f * 720.0f - 1e-3f);
      EXPECT_LE(bar.w - bar.y, 0.065f * 720.0f + 1e-3f);
    }
  }
  // Over the frames the number of bars drawn varies.
  EXPECT_GT(counts.size(), 1u);
  // The same shake and time give the same bars; the 60 Hz frame changes them.
  ui.shakeTime = 0.1f;
  Underlays();
  std::vector<glm::vec4> a;
  for (std::size_t i = 0; i < list.Commands().size(); ++i) a.push_back(Bounds(list, i));
  ui.shakeTime = 0.1f - 0.005f;  // the same sixtieth
  Underlays();
  std::vector<glm::vec4> b;
  for (std::size_t i = 0; i < list.Commands().size(); ++i) b.push_back(Bounds(list, i));
  EXPECT_EQ(a, b);
}

// Softened flashes: one set of bars holds through the burst, where without
// them the bars are picked again every sixtieth.
TEST_F(SurvivalFlashes, SoftenedBarsHoldOneSetThroughTheBurst) {
  ui.shakeSeed = 11;
  const auto bars = [&] {
    std::vector<std::vector<glm::vec4>> frames;
    for (float t : {0.2f, 0.15f, 0.1f, 0.05f, 0.02f}) {
      ui.shakeTime = t;
      Underlays();
      std::vector<glm::vec4> bounds;
      for (std::size_t i = 0; i < list.Commands().size(); ++i) bounds.push_back(Bounds(list, i));
      frames.push_back(bounds);
    }
    return frames;
  };
  ui.reducedFlashing = 1;
  const std::vector<std::vector<glm::vec4>> held = bars();
  ASSERT_FALSE(held[0].empty());
  for (std::size_t f = 1; f < held.size(); ++f) EXPECT_EQ(held[f], held[0]) << f;
  // At the strength the bars have without the option.
  EXPECT_EQ(test_survival_hud::VertexOf(list, 0, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.28f));
  ui.reducedFlashing = 0;
  const std::vector<std::vector<glm::vec4>> strobing = bars();
  EXPECT_TRUE(std::any_of(strobing.begin() + 1, strobing.end(), [&](const auto& f) { return f != strobing[0]; }));
}

TEST_F(SurvivalFlashes, TheRingFadesInAndOutOverTheVision) {
  struct Case {
    float phase, opacity;
  };
  const auto s = [](float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
  };
  for (const Case c : {Case{0.0f, 0.0f}, Case{0.04f, 0.35f * s(0.5f)}, Case{0.5f, 0.35f},
                       Case{0.925f, 0.35f * (1.0f - s(0.5f))}, Case{1.0f, 0.0f}}) {
    SurvivalHud& hud = ui.survivalHud;
    hud.wave = 0;
    hud.visionPhase = c.phase;
    hud.visionItem = 4;
    Underlays();
    ASSERT_EQ(list.Commands().size(), 1u) << c.phase;
    EXPECT_EQ(ImageOf(list, 0), ui.visionRingImage);
    EXPECT_EQ(Bounds(list, 0), glm::vec4(0.0f, 0.0f, 1280.0f, 720.0f));
    EXPECT_NEAR(test_survival_hud::VertexOf(list, 0, 0).colour.a, c.opacity, 1e-5f) << c.phase;
  }
  // No vision, or an item outside 1..5: nothing.
  ui.survivalHud.visionPhase = -1.0f;
  Underlays();
  EXPECT_TRUE(list.Commands().empty());
  ui.survivalHud.visionPhase = 0.5f;
  ui.survivalHud.visionItem = 6;
  Underlays();
  EXPECT_TRUE(list.Commands().empty());
}

// The label sheet's region for the item without a picture: four passes of
// twelve slices (glow, picture, red, cyan) in their colours and flags.
TEST_F(SurvivalFlashes, APictureFlashIsFourPassesOfTwelveSlices) {
  ui.reducedFlashing = 1;
  Vision(150, 0.3f);
  const auto& commands = list.Commands();
  ASSERT_GE(commands.size(), 5u);
  const std::uint32_t sheet = static_cast<std::uint32_t>(ui.assets->Texture(kLabelSheet));
  ASSERT_NE(sheet, 0u);
  const glm::vec3 tint(0.8f, 0.6f, 0.5f);
  const glm::vec4 colours[4] = {glm::vec4(tint, 0.2f), glm::vec4(tint, 1.0f), {1.0f, 0.14f, 0.1f, 0.3f},
                                {0.1f, 0.8f, 1.0f, 0.3f}};
  const std::uint8_t additive[4] = {1, 0, 1, 1};
  for (std::size_t p = 0; p < 4; ++p) {
    ASSERT_EQ(commands[1 + p].vertexCount, 72u) << p;
    EXPECT_EQ(ImageOf(list, 1 + p), sheet);
    EXPECT_EQ(commands[1 + p].additive, additive[p]) << p;
    const glm::vec4 colour = test_survival_hud::VertexOf(list, 1 + p, 0).colour;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(colour[k], colours[p][k], 1e-6f) << p;
  }
  // The sheet's region: u 0.02..0.34, v 0.64..0.97 down the slices.
  const std::vector<ui::UiVertex> picture = VerticesOf(list, 2);
  float u0 = 1.0f, u1 = 0.0f, v0 = 1.0f, v1 = 0.0f;
  for (const ui::UiVertex& v : picture) {
    u0 = std::min(u0, v.texcoord.x);
    u1 = std::max(u1, v.texcoord.x);
    v0 = std::min(v0, v.texcoord.y);
    v1 = std::max(v1, v.texcoord.y);
  }
  EXPECT_FLOAT_EQ(u0, 0.02f);
  EXPECT_FLOAT_EQ(u1, 0.34f);
  EXPECT_FLOAT_EQ(v0, 0.64f);
  EXPECT_NEAR(v1, 0.97f, 1e-6f);
  // Full intensity: the picture 720 x (0.6 .. 0.7) high and 0.97 times as
  // wide; a slice's top edge is the picture's width, its side a twelfth of
  // its height.
  const float width = glm::distance(picture[0].position, picture[1].position);
  const float height = 12.0f * glm::distance(picture[0].position, picture[5].position);
  EXPECT_GE(height, 0.6f * 720.0f - 1e-2f);
  EXPECT_LE(height, 0.7f * 720.0f + 1e-2f);
  EXPECT_NEAR(width / height, 0.97f, 1e-4f);
}

// Without the softened flashes the picture flashes bright and strobes at
// 30 Hz over its first 0.14 s; softened, it never strobes and is not
// brightened.
TEST_F(SurvivalFlashes, TheStrobeAndItsSoftenedForm) {
  struct Case {
    bool softened;
    float time;
    bool drawn;
    float brightness;  // of the picture pass, over the tint
  };
  const float wave1 = 0.01f;
  const auto s = [](float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
  };
  const Case cases[] = {
      {false, 0.0f, true, 1.0f + 1.1f + 0.6f * wave1},
      {false, 0.02f, false, 0.0f},  // 60 x 0.02 = 1.2: an odd frame
      {false, 0.04f, true, 1.0f + (1.0f - s(0.04f / 0.14f)) * (1.1f + 0.6f * wave1)},
      {false, 0.11f, true, 1.0f + (1.0f - s(0.11f / 0.14f)) * (1.1f + 0.6f * wave1)},
      {false, 0.12f, false, 0.0f},  // 60 x 0.12 = 7.2
      {false, 0.15f, true, 1.0f},  // 60 x 0.15 = 9, past the strobe
      {true, 0.0f, true, 1.0f},
      {true, 0.02f, true, 1.0f},
      {true, 0.05f, true, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.softened ? "softened " : "") << c.time);
    ui.reducedFlashing = c.softened ? 1 : 0;
    Vision(1, c.time);
    if (!c.drawn) {
      EXPECT_EQ(list.Commands().size(), 1u);  // the ring alone
      continue;
    }
    ASSERT_GE(list.Commands().size(), 5u);
    const glm::vec4 colour = test_survival_hud::VertexOf(list, 2, 0).colour;
    EXPECT_NEAR(colour.r, std::min(2.2f, c.brightness * 0.8f), 1e-4f);
    EXPECT_NEAR(colour.g, std::min(2.2f, c.brightness * 0.6f), 1e-4f);
    EXPECT_EQ(colour.a, 1.0f);
  }
}

// The same flash numbers and picture frame give the same picture; the
// jitter moves with the 18 Hz picture frame only, and another flash number
// places the picture elsewhere.
TEST_F(SurvivalFlashes, TheLayoutIsSeededAndChangesWithThePictureFrame) {
  ui.reducedFlashing = 1;
  const auto picture = [&](float time, std::int32_t flash, std::int32_t textFlash) {
    Vision(60, time, flash, textFlash);
    return VerticesOf(list, 2);
  };
  const std::vector<ui::UiVertex> a = picture(0.30f, 2, 5);
  EXPECT_TRUE(SameVertices(a, picture(0.30f, 2, 5)));
  EXPECT_TRUE(SameVertices(a, picture(0.32f, 2, 5)));   // frame 5 both (18 x t = 5.4, 5.76)
  EXPECT_FALSE(SameVertices(a, picture(0.34f, 2, 5)));  // frame 6
  EXPECT_FALSE(SameVertices(a, picture(0.30f, 3, 5)));
  EXPECT_FALSE(SameVertices(a, picture(0.30f, 2, 6)));
}

TEST_F(SurvivalFlashes, TheNightsIntensityGrowsToWaveOneHundred) {
  ui.reducedFlashing = 1;
  const auto passes = [&](std::int32_t wave) {
    Vision(wave, 0.3f);
    std::vector<ui::UiVertex> all;
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      const std::vector<ui::UiVertex> v = VerticesOf(list, i);
      all.insert(all.end(), v.begin(), v.end());
    }
    return all;
  };
  const std::vector<ui::UiVertex> full = passes(150);
  EXPECT_TRUE(SameVertices(full, passes(100)));
  EXPECT_TRUE(SameVertices(full, passes(400)));
  EXPECT_FALSE(SameVertices(full, passes(1)));
  EXPECT_FALSE(SameVertices(full, passes(99)));
  // The glow's alpha and the ring's opacity carry it: 0.12 + 0.08 E.
  Vision(1, 0.3f);
  EXPECT_NEAR(test_survival_hud::VertexOf(list, 1, 0).colour.a, 0.12f + 0.08f * 0.01f, 1e-6f);
  Vision(150, 0.3f);
  EXPECT_NEAR(test_survival_hud::VertexOf(list, 1, 0).colour.a, 0.2f, 1e-6f);
  EXPECT_NEAR(test_survival_hud::VertexOf(list, 0, 0).colour.a, 0.55f, 1e-6f);
}

// An item's own picture from the visions folder: a missing one falls back to
// the label sheet and is asked for again, so a picture the capture writes
// later in the run is shown once it is there.
TEST_F(SurvivalFlashes, TheItemsPictureOrTheLabelSheetUntilThePictureComes) {
  test::ScratchDir dir;
  ui.survivalVisionsDir = dir.path();
  std::vector<std::uint8_t> rgba(8 * 8 * 4, 255);
  const std::vector<std::uint8_t> png = EncodeRgbaPng(8, 8, rgba);
  {
    std::ofstream out(dir.path() / "radio.png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  const std::uint32_t sheet = static_cast<std::uint32_t>(ui.assets->Texture(kLabelSheet));
  ui.reducedFlashing = 1;
  SurvivalHud& hud = ui.survivalHud;
  hud.visionPhase = 0.5f;
  hud.visionFlash = 0;
  hud.visionFlashTime = 0.3f;

  hud.visionItem = 2;  // radio.png
  Underlays();
  ASSERT_GE(list.Commands().size(), 3u);
  const std::uint32_t radio = ImageOf(list, 2);
  EXPECT_NE(radio, 0u);
  EXPECT_NE(radio, sheet);
  EXPECT_EQ(test_survival_hud::VertexOf(list, 2, 0).texcoord, glm::vec2(0.0f, 0.0f));

  hud.visionItem = 1;  // fuse.png is missing
  Underlays();
  EXPECT_EQ(ImageOf(list, 2), sheet);
  {
    std::ofstream out(dir.path() / "fuse.png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  Underlays();
  const std::uint32_t fuse = ImageOf(list, 2);
  EXPECT_NE(fuse, 0u);
  EXPECT_NE(fuse, sheet);
  EXPECT_NE(fuse, radio);
  EXPECT_EQ(ui.VisionPicture(1), fuse);

  hud.visionItem = 3;  // no item: always the sheet
  Underlays();
  EXPECT_EQ(ImageOf(list, 2), sheet);
}

// The omen word's flash: its dark red cover, the word's timeline (with the
// softened flashes up without gaps for 0.48 s) and its size.
TEST_F(SurvivalFlashes, TheOmenWordsTimeline) {
  ui.omenFlashImage = 9;
  ui.omenFlashId = 4;
  ui.omenFlashText = "blackout";
  struct Case {
    bool softened;
    float time;
    bool word;
    float cover;
  };
  const Case cases[] = {
      {false, 0.0f, true, 0.86f},    {false, 0.069f, true, 0.86f},
      {false, 0.08f, false, 0.5f * (1.0f - 0.08f / 0.55f)},
      {false, 0.1f, true, 0.86f},    {false, 0.41f, true, 0.86f},
      {false, 0.44f, false, 0.5f * (1.0f - 0.44f / 0.55f)},
      {false, 0.48f, true, 0.86f},   {false, 0.52f, false, 0.5f * (1.0f - 0.52f / 0.55f)},
      {true, 0.52f, false, 0.35f * (1.0f - 0.52f / 0.55f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.softened ? "softened " : "") << c.time);
    ui.reducedFlashing = c.softened ? 1 : 0;
    ui.omenFlashTime = c.time;
    list.BeginFrame({1280, 720});
    canvas = FitUiCanvas(1280, 720);
    ui.RecordOmenFlash(list, canvas, {1280.0f, 720.0f});
    ASSERT_EQ(list.Commands().size(), c.word ? 5u : 1u);
    EXPECT_EQ(Bounds(list, 0), glm::vec4(0.0f, 0.0f, 1280.0f, 720.0f));
    EXPECT_NEAR(test_survival_hud::VertexOf(list, 0, 0).colour.a, c.cover, 1e-5f);
    if (!c.word) continue;
    const glm::vec4 colours[4] = {
        {1.0f, 0.3f, 0.25f, 0.14f}, {1.0f, 0.93f, 0.9f, 1.0f}, {1.0f, 0.1f, 0.06f, 0.55f}, {0.1f, 0.75f, 1.0f, 0.35f}};
    const std::uint8_t additive[4] = {1, 0, 1, 1};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(ImageOf(list, 1 + i), 9u);
      EXPECT_EQ(test_survival_hud::VertexOf(list, 1 + i, 0).colour, colours[i]);
      EXPECT_EQ(list.Commands()[1 + i].additive, additive[i]);
    }
  }
  // Softened: the word stays up from 0 to 0.48 s without a gap.
  ui.reducedFlashing = 1;
  for (int i = 0; i < 48; ++i) {
    ui.omenFlashTime = static_cast<float>(i) * 0.01f;
    list.BeginFrame({1280, 720});
    ui.RecordOmenFlash(list, canvas, {1280.0f, 720.0f});
    ASSERT_EQ(list.Commands().size(), 5u) << i;
    EXPECT_NEAR(test_survival_hud::VertexOf(list, 0, 0).colour.a, 0.62f, 1e-6f);
  }
  ui.omenFlashTime = -1.0f;
  list.BeginFrame({1280, 720});
  ui.RecordOmenFlash(list, canvas, {1280.0f, 720.0f});
  EXPECT_TRUE(list.Commands().empty());
}

TEST_F(SurvivalFlashes, AShortOmenIsDrawnLargerUpToTwoPointEightALongOneNeverBelowOne) {
  ui.omenFlashImage = 9;
  ui.omenFlashTime = 0.2f;  // settled (past 0.12 s), the word shown
  struct Case {
    std::string text;
    float k;
  };
  const std::string longWord(100, 'x');
  const float twenty = 0.95f / (72.0f / 2048.0f * 0.55f * 20.0f);
  for (const Case& c : {Case{"x", 2.8f}, Case{std::string(20, 'x'), twenty}, Case{longWord, 1.0f}}) {
    ui.omenFlashText = c.text;
    list.BeginFrame({1920, 1080});
    canvas = FitUiCanvas(1920, 1080);
    ui.RecordOmenFlash(list, canvas, {1920.0f, 1080.0f});
    ASSERT_EQ(list.Commands().size(), 5u);
    const glm::vec4 word = Bounds(list, 2);
    EXPECT_NEAR((word.z - word.x) / 1.5f, 1280.0f * c.k, 1e-2f) << c.text.size();
    EXPECT_NEAR((word.w - word.y) / 1.5f, 200.0f * c.k, 1e-2f) << c.text.size();
    // The red copy to the right of the word, the cyan one to its left.
    EXPECT_GT(Bounds(list, 3).x, word.x);
    EXPECT_LT(Bounds(list, 4).x, word.x);
  }
  // Landing 22 % larger, settling by 0.12 s.
  ui.omenFlashText = "x";
  ui.omenFlashTime = 0.0f;
  list.BeginFrame({1280, 720});
  canvas = FitUiCanvas(1280, 720);
  ui.RecordOmenFlash(list, canvas, {1280.0f, 720.0f});
  const glm::vec4 word = Bounds(list, 2);
  EXPECT_NEAR(word.z - word.x, 1280.0f * 2.8f * 1.22f, 1e-2f);
}

}  // namespace
}  // namespace hv::game
