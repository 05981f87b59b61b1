// Generated prompt glyphs over the synthetic game font (5 x 7 pixel letters,
// em 10) and the button sheets of tests/support (edge disc 25.5).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/ui_assets/prompt_art.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/button_sheets.h"
#include "support/ui/synthetic_fonts.h"
#include "ui/unicode/unicode_font.h"
#include "vfs/vfs.h"
#include "ui_assets_world.h"

namespace hv::game {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The last test overwrites this file with junk after assets.Font(0, 0) has loaded, because making
// a keycap font reads it again.
constexpr std::string_view kGameFont = "/Assets/qorv/font/font_def_ltn.ffnt";

// Tests call Start themselves instead of relying on SetUp, since one needs the art without the
// game's fonts and another needs assets without any art. Expected sizes are written in terms of L,
// the disc measured from the sheets, so they follow the measurement and not a fixed 25.5.
class GeneratedGlyphs : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    ui::RegisterFontFiles();
  }

  // The art over the button sheets, with or without the game's fonts.
  void Start(bool fonts = true) {
    // Everything goes into the overrides before LoadPcButtonIcons runs. That call remembers a
    // failure, so sheets added after it would not be picked up.
    if (fonts) PutUiFonts();
    overrides->PutTexture(UiAssets::kButtonIconSheet, test::ui::ButtonIconSheet());
    overrides->PutTexture(UiAssets::kButtonGlowSheet, test::ui::ButtonGlowSheet());
    assets.Init(&vfs, &textures);
    // An ASSERT returns from the function it stands in, so Start has to return void.
    ASSERT_TRUE(assets.LoadPcButtonIcons());
    // The sheets' face falls to one half within 0.002 of 25.5 pixels.
    L = assets.Art()->edgeDisc;
    ASSERT_NEAR(L, 25.5f, 0.05f);
  }

  // Plans the token and asks its painter for a single point in canvas units, without rendering a
  // picture. A token that can't be planned fails the test but lets it go on: the missing painter
  // is not called and a default Paint comes back.
  Paint PaintAt(std::string_view token, glm::vec2 p) {
    GlyphPlan plan;
    EXPECT_TRUE(assets.PlanGlyph(token, plan)) << token;
    return plan.painter ? plan.painter(p) : Paint{};
  }

  UiAssets assets;
  float L = 25.5f;  // the art's edge disc
};

// ---- Distance helpers ----

TEST(GlyphDistances, SmallCases) {
  // The foot of the perpendicular from (0, 3) is (0, 0), inside the segment, so the distance is
  // the plain height.
  EXPECT_FLOAT_EQ(SegmentDistance({0, 3}, {-1, 0}, {1, 0}), 3.0f);
  EXPECT_FLOAT_EQ(SegmentDistance({4, 4}, {-1, 0}, {1, 0}), 5.0f);  // clamped to the end (1, 0)
  // Both ends are the same point, so the segment has no length to project onto. The result must be
  // the distance to that point, sqrt(2 * 2 + 1 * 1), and not a division by zero.
  EXPECT_FLOAT_EQ(SegmentDistance({2, 1}, {0, 0}, {0, 0}), std::sqrt(5.0f));
  // The arguments are point, centre, half extents and corner radius. Distances are negative
  // inside: from the centre the nearest sides are the top and bottom, 2 away.
  EXPECT_FLOAT_EQ(RoundBoxDistance({0, 0}, {0, 0}, {4, 2}, 1), -2.0f);
  // Straight out from the right side at x = 4, so 7 - 4 = 3 and the corner radius plays no part.
  EXPECT_FLOAT_EQ(RoundBoxDistance({7, 0}, {0, 0}, {4, 2}, 1), 3.0f);
  EXPECT_FLOAT_EQ(RoundBoxDistance({4, 2}, {0, 0}, {4, 2}, 1), std::sqrt(2.0f) - 1.0f);  // the rounded corner
  // With radius 0 the corner is sharp and the same point lies exactly on the outline.
  EXPECT_FLOAT_EQ(RoundBoxDistance({4, 2}, {0, 0}, {4, 2}, 0), 0.0f);
  // Triangle (0, 0), (4, 0), (0, 4), either winding.
  for (bool flip : {false, true}) {
    const glm::vec2 b = flip ? glm::vec2(0, 4) : glm::vec2(4, 0);
    const glm::vec2 c = flip ? glm::vec2(4, 0) : glm::vec2(0, 4);
    // (1, 1) is 1 from both legs and 2 / sqrt(2) = 1.41 from the long side, so the nearest edge
    // gives -1. The sign must not change when b and c are swapped.
    EXPECT_FLOAT_EQ(TriangleDistance({1, 1}, {0, 0}, b, c), -1.0f);
    // Beyond the corner (0, 0) the nearest point is the corner itself, 3 away.
    EXPECT_FLOAT_EQ(TriangleDistance({-3, 0}, {0, 0}, b, c), 3.0f);
    // The long side is x + y = 4, so the distance is (3 + 3 - 4) / sqrt(2) = sqrt(2).
    EXPECT_FLOAT_EQ(TriangleDistance({3, 3}, {0, 0}, b, c), std::sqrt(2.0f));
  }
  // The three samples fit 0.5 - d held to 0..1: -1 gives 1, 0.25 gives 0.25 and 1 gives 0. The
  // edge is thus blended over one unit centred on the outline.
  EXPECT_FLOAT_EQ(FillCoverage(-1.0f), 1.0f);
  EXPECT_FLOAT_EQ(FillCoverage(0.25f), 0.25f);
  EXPECT_FLOAT_EQ(FillCoverage(1.0f), 0.0f);
  // The stroke samples fit 2.5 - d held to 0..1, which is full up to 1.5 from the centre line and
  // gone from 2.5 on.
  EXPECT_FLOAT_EQ(StrokeCoverage(1.5f), 1.0f);
  EXPECT_FLOAT_EQ(StrokeCoverage(2.0f), 0.5f);
  EXPECT_FLOAT_EQ(StrokeCoverage(3.0f), 0.0f);
}

TEST(GlyphDistances, SdfOfOnePixelAndOfAnEmptyBitmap) {
  ui::BitmapFont font;
  ui::BitmapGlyph dot;
  dot.code = 'A';
  dot.width = 1;
  dot.height = 1;
  ui::BitmapGlyph blank;
  blank.code = 'B';
  blank.width = 3;
  blank.height = 2;
  font.glyphs = {dot, blank};
  // The glyph entries carry only code and size; the pixels are stored separately in generated,
  // under the same code, and must hold width x height values.
  font.generated['A'] = {1};
  font.generated['B'] = std::vector<std::uint8_t>(6, 0);

  const GlyphSdf sdf = MakeGlyphSdf(font, dot);
  // The field is 4 pixels larger than the bitmap on every side: 1 + 4 + 4 = 9 here, and 3 x 2
  // becomes 11 x 10 below.
  ASSERT_EQ(sdf.width, 9);
  ASSERT_EQ(sdf.height, 9);
  // Values are stored row by row, and the lambda takes the column first. The factor 9 is this
  // field's width, so it can't read the second field.
  const auto at = [&](int j, int i) { return sdf.values[static_cast<std::size_t>(i * 9 + j)]; };
  // Each value is the distance to the nearest pixel of the other kind less one half, negative
  // inside. The neighbour gets 1 - 0.5, the left edge 4 - 0.5 and the corner sqrt(16 + 16) - 0.5.
  EXPECT_FLOAT_EQ(at(4, 4), -0.5f);  // the set pixel, one from the unset ones
  EXPECT_FLOAT_EQ(at(5, 4), 0.5f);
  EXPECT_FLOAT_EQ(at(0, 4), 3.5f);
  EXPECT_FLOAT_EQ(at(0, 0), std::sqrt(32.0f) - 0.5f);

  const GlyphSdf empty = MakeGlyphSdf(font, blank);
  ASSERT_EQ(empty.width, 11);
  ASSERT_EQ(empty.height, 10);
  // Without a set pixel there is no distance to measure, so the whole field must hold one finite
  // value.
  for (float v : empty.values) ASSERT_FLOAT_EQ(v, 5.5f);  // capped
}

// ---- Tokens ----

TEST_F(GeneratedGlyphs, SizesOfTheTokens) {
  Start();
  struct Case {
    std::string token;
    float canvas;  // W
    float width;   // visible, canvas units
    float height;
  };
  // The wider token keeps the round button's margin of 64 - L on both sides. With L = 25.5 that is
  // 2 x 38.5 + 66.3 = 143.3, rounded up to a canvas of 144 and an aspect of 1.125.
  const float bumperCanvas = std::ceil(2.0f * (64.0f - L) + 2.6f * L);
  const std::vector<Case> cases = {
      {"key:A", 128, 2 * L, 2 * L},          {"key:Q", 128, 2 * L, 2 * L},
      {"letter:A", 128, 2 * L, 2 * L},       {"letter:", 128, 2 * L, 2 * L},
      {"steam:face:Y", 128, 2 * L, 2 * L},   {"menu", 128, 2 * L, 2 * L},
      {"view", 128, 2 * L, 2 * L},           {"plus", 128, 2 * L, 2 * L},
      {"minus", 128, 2 * L, 2 * L},          {"steam:menu", 128, 1.8f * L, 1.44f * L},
      {"bumper:LB", bumperCanvas, 2.6f * L, 1.56f * L},
      {"steam:bumper:RB", bumperCanvas, 2.6f * L, 1.56f * L},
      {"arrows:5", 128, 69, 45},             {"mouse:1", 128, 30, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // A new capture for each token keeps the ElementsAre below down to that token's single line.
    test::LogCapture log;
    const PromptGlyph& g = assets.GeneratedGlyph(c.token);
    EXPECT_EQ(g.texture, "ui:prompt:" + c.token);
    EXPECT_EQ(g.glowTexture, "ui:prompt:" + c.token + ":glow");
    // Aspect, width and height are all fractions of the canvas height of 128, even for the wider
    // canvases.
    EXPECT_FLOAT_EQ(g.aspect, c.canvas / 128.0f);
    EXPECT_FLOAT_EQ(g.width, c.width / 128.0f);
    EXPECT_FLOAT_EQ(g.height, c.height / 128.0f);
    EXPECT_FALSE(g.consoleArt);
    // Pictures have two pixels for each canvas unit, so the bumper's 144 units become 288 pixels
    // beside the fixed height of 256.
    const int pixels = static_cast<int>(std::lround(c.canvas)) * 2;
    EXPECT_THAT(log.Lines("info"),
                ElementsAre(fmt::format("ui: button prompt {} drawn ({} x 256 pixels)", c.token, pixels)));
    const int face = assets.Texture(g.texture);
    // Fatal, because the id is cast to unsigned below and only a positive one means something
    // there.
    ASSERT_GT(face, 0);
    EXPECT_GT(assets.Texture(g.glowTexture), 0);
    EXPECT_EQ(assets.TextureFlags(static_cast<std::uint32_t>(face)), 0xC0000000u);
  }
}

TEST_F(GeneratedGlyphs, PlainKeycapIs51By51OnA256Picture) {
  Start();
  const std::size_t images = device.imageDescs.size();
  const PromptGlyph& g = assets.GeneratedGlyph("key:Q");
  // One glyph makes two images, the face first and the glow second, so index images is the face.
  ASSERT_EQ(device.imageDescs.size(), images + 2);
  EXPECT_EQ(device.imageDescs[images].width, 256u);
  EXPECT_EQ(device.imageDescs[images].height, 256u);
  EXPECT_EQ(device.imageDescs[images].format, static_cast<std::uint32_t>(gpu::Format::R8G8B8A8_SRGB));
  EXPECT_NEAR(g.width * 128.0f, 51.0f, 0.01f);
  EXPECT_NEAR(g.height * 128.0f, 51.0f, 0.01f);
  EXPECT_FLOAT_EQ(g.aspect, 1.0f);
}

TEST_F(GeneratedGlyphs, WideKeyNamesWidenKeyAndCanvas) {
  Start();
  // Multi-letter names are set at 16: the same run the keycap builds.
  for (std::string_view name : {"Escape", "Backspace", "F12"}) {
    SCOPED_TRACE(name);
    GlyphRun run;
    GlyphSdfMap sdfs;
    BuildGlyphRun(run, *assets.Font(0, 0), sdfs, name, 16.0f, 0.5f);
    // The key is its text plus 24 units of padding but never narrower than a one-letter key. Ink
    // 40 wide gives a key of 64 and a canvas of 77 + 64 = 141; ink of 27 or less stays at 51.
    const float k = std::max(run.inkWidth + 24.0f, 2.0f * L);
    const float canvas = std::ceil(2.0f * (64.0f - L) + k);
    const PromptGlyph& g = assets.GeneratedGlyph("key:" + std::string(name));
    EXPECT_FLOAT_EQ(g.aspect, canvas / 128.0f);
    EXPECT_FLOAT_EQ(g.width, k / 128.0f);
    EXPECT_FLOAT_EQ(g.height, 2.0f * L / 128.0f);
  }
  GlyphRun wide;
  GlyphSdfMap sdfs;
  BuildGlyphRun(wide, *assets.Font(0, 0), sdfs, "Escape", 16.0f, 0.5f);
  // Guards the loop against passing on the lower bound alone: only ink wider than 51 - 24 = 27
  // makes the max choose the text.
  EXPECT_GT(wide.inkWidth, 2.0f * L - 24.0f);  // the case above did widen
}

TEST_F(GeneratedGlyphs, OneLetterKeyIsSetAt19AndLongerNamesAt16) {
  Start();
  // The painter's ink at the letter's centre column matches runs at those sizes.
  const auto inkWidthOfKey = [&](std::string_view token) {
    GlyphPlan plan;
    EXPECT_TRUE(assets.PlanGlyph(token, plan));
    // The infinities let the first inked point set both ends. If nothing is inked the result is
    // -infinity, which fails the EXPECT_NEAR below.
    float left = INFINITY;
    float right = -INFINITY;
    for (float x = 0.0f; x < plan.canvasWidth; x += 0.125f) {
      // The key spans 64 - 25.5 = 38.5 to 89.5 vertically, so rows 40 to 88 stay inside it.
      for (float y = 40.0f; y < 88.0f; y += 0.5f) {
        if (plan.painter({x, y}).ink > 0.5f) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return right - left;
  };
  const auto runWidth = [&](std::string_view text, float size) {
    GlyphRun run;
    GlyphSdfMap sdfs;
    BuildGlyphRun(run, *assets.Font(0, 0), sdfs, text, size, 0.5f);
    return run.inkWidth;
  };
  // The tolerance takes up the 0.125 sampling step and the soft edge of the ink, which the half
  // threshold cuts.
  EXPECT_NEAR(inkWidthOfKey("key:H"), runWidth("H", 19.0f), 1.5f);
  EXPECT_NEAR(inkWidthOfKey("key:HH"), runWidth("HH", 16.0f), 1.5f);
}

TEST_F(GeneratedGlyphs, SameTokenTwiceIsPaintedOnce) {
  Start();
  const PromptGlyph& first = assets.GeneratedGlyph("key:W");
  const std::size_t images = device.imageDescs.size();
  // Started after the first request, so the line logged when the glyph was drawn is not in it.
  test::LogCapture log;
  const PromptGlyph& second = assets.GeneratedGlyph("key:W");
  // Equal addresses show that the second request returns the stored entry and not an equal copy.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(device.imageDescs.size(), images);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

// An upload that fails (no video memory) leaves nothing cached: the next
// request paints the glyph again and it draws.
TEST_F(GeneratedGlyphs, AFailedUploadIsPaintedAgainOnTheNextRequest) {
  Start();
  for (const int failing : {1, 2}) {  // the face, then the glow
    SCOPED_TRACE(failing);
    // Each round needs its own token, since the first round ends with key:F drawn and cached.
    const std::string token = failing == 1 ? "key:F" : "key:G";
    device.failImageCreates = 0;
    // Names the call that must fail, counted from the images made so far. With 10 images, 1 stands
    // for call 11, the face, and 2 for call 12, so that the face succeeds and the glow fails.
    device.failImageCall = device.imageDescs.size() + static_cast<std::uint64_t>(failing);
    test::LogCapture log;
    const PromptGlyph& failed = assets.GeneratedGlyph(token);
    // Losing either picture empties the whole glyph, so a face is never handed out without its
    // glow.
    EXPECT_TRUE(failed.texture.empty());
    EXPECT_THAT(log.Lines("warn"),
                ::testing::Contains(fmt::format("ui: button prompt {} could not be uploaded", token)));

    const PromptGlyph& drawn = assets.GeneratedGlyph(token);
    EXPECT_EQ(drawn.texture, "ui:prompt:" + token);
    EXPECT_NE(assets.PromptImage(drawn.texture), 0u);
    EXPECT_NE(assets.PromptImage(drawn.glowTexture), 0u);
    EXPECT_EQ(&assets.GeneratedGlyph(token), &drawn);  // kept from now on
  }
}

TEST_F(GeneratedGlyphs, UnknownTokensCacheTheEmptyGlyphSilently) {
  Start();
  // Tokens must match exactly: case counts, and a trailing space or an extra character makes them
  // unknown.
  for (std::string token : {"Menu", "Plus", "steam:menu2", "steam:menu ", "key", "MOUSE:1", ""}) {
    SCOPED_TRACE(token);
    test::LogCapture log;
    const std::size_t images = device.imageDescs.size();
    const PromptGlyph& g = assets.GeneratedGlyph(token);
    EXPECT_EQ(g.texture, "");
    EXPECT_EQ(g.glowTexture, "");
    // The empty glyph still has usable measures, the whole picture as uv, a square aspect and a
    // size of 0.4, so layout code gets no zeros from it.
    EXPECT_EQ(g.uv, glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(g.aspect, 1.0f);
    EXPECT_EQ(g.width, 0.4f);
    EXPECT_EQ(g.height, 0.4f);
    EXPECT_EQ(device.imageDescs.size(), images);
    EXPECT_THAT(log.Lines(), IsEmpty());
    // Unlike a failed upload, an unknown token is stored, so asking again finds the empty entry.
    EXPECT_EQ(assets.Art()->glyphs.count(token), 1u);
  }
}

TEST_F(GeneratedGlyphs, WithoutTheGameFontTextTokensAreEmpty) {
  Start(false);
  ASSERT_EQ(assets.Font(0, 0), nullptr);
  // Each of these sets letters and needs the game's font. The menu and mouse glyphs below are pure
  // shapes and are still drawn.
  for (std::string_view token : {"letter:A", "key:A", "steam:face:A", "bumper:LB", "steam:bumper:LB"}) {
    EXPECT_EQ(assets.GeneratedGlyph(token).texture, "") << token;
  }
  EXPECT_EQ(assets.GeneratedGlyph("menu").texture, "ui:prompt:menu");
  EXPECT_EQ(assets.GeneratedGlyph("mouse:2").texture, "ui:prompt:mouse:2");
}

TEST_F(GeneratedGlyphs, BeforeTheArtExistsNothingIsMade) {
  // The fonts are present but LoadPcButtonIcons is not called, so the missing art alone must stop
  // a glyph that needs no font.
  for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) overrides->Put(path, std::move(bytes));
  assets.Init(&vfs, &textures);
  EXPECT_EQ(assets.GeneratedGlyph("menu").texture, "");
}

// ---- Painters ----

TEST_F(GeneratedGlyphs, ArrowKeysLightByMask) {
  Start();
  // Key centres: up, down, left, right; a point inside each key off its arrow.
  const glm::vec2 centres[4] = {{64, 52}, {64, 76}, {40, 76}, {88, 76}};
  // The offset runs across the arrow's direction: sideways on the up and down keys, vertically on
  // the left and right ones.
  const glm::vec2 side[4] = {{7, 0}, {7, 0}, {0, 7}, {0, 7}};
  struct Case {
    std::string token;
    int lit;
  };
  // The mask 5 is 1 + 4 and lights up and left. A mask that is not a number counts as 0 and still
  // draws the four unlit keys.
  for (const Case& c : {Case{"arrows:0", 0}, Case{"arrows:15", 15}, Case{"arrows:5", 5}, Case{"arrows:x", 0}}) {
    SCOPED_TRACE(c.token);
    for (int k = 0; k < 4; ++k) {
      const bool lit = (c.lit & (1 << k)) != 0;
      const Paint body = PaintAt(c.token, centres[k] + side[k]);
      EXPECT_LT(body.edge, 0.0f);
      EXPECT_FLOAT_EQ(body.tone, lit ? 1.0f : 75.0f / 255.0f) << k;
      EXPECT_FLOAT_EQ(body.fill, lit ? 1.0f : 188.0f / 255.0f) << k;
      EXPECT_FLOAT_EQ(body.ink, 0.0f) << k;
      EXPECT_FLOAT_EQ(PaintAt(c.token, centres[k]).ink, lit ? 1.0f : 0.0f) << k;
    }
    // The keys are 24 apart and the glyph is 69 wide, so each key is 69 - 48 = 21 across. Up ends
    // at 62.5 and down starts at 65.5, which puts y = 64 in the gap, 1.5 from both.
    EXPECT_GT(PaintAt(c.token, {64, 64}).edge, 0.0f);  // between the keys
  }
}

TEST_F(GeneratedGlyphs, MouseLightsItsButton) {
  Start();
  const glm::vec2 left{55, 50};
  const glm::vec2 right{73, 50};
  // Slightly left of the centre line at 64, so the left button's fill covers it too. With the
  // right button lit only a partial 0.2 is left there.
  const glm::vec2 wheel{62.2f, 50};
  struct Case {
    std::string token;
    float left, right, wheel;
  };
  // Only 1 and 2 have a picture of their own among these; 3, 4 and 0 all light the right button.
  for (const Case& c : {Case{"mouse:1", 1, 0, 1}, Case{"mouse:2", 0, 0, 1}, Case{"mouse:3", 0, 1, 0.2f},
                        Case{"mouse:4", 0, 1, 0.2f}, Case{"mouse:0", 0, 1, 0.2f}}) {
    SCOPED_TRACE(c.token);
    EXPECT_NEAR(PaintAt(c.token, left).ink, c.left, 1e-4f);
    EXPECT_NEAR(PaintAt(c.token, right).ink, c.right, 1e-4f);
    EXPECT_NEAR(PaintAt(c.token, wheel).ink, c.wheel, 1e-4f);
    EXPECT_NEAR(PaintAt(c.token, {60, 58}).ink, 1.0f, 1e-4f);   // the button divide
    EXPECT_NEAR(PaintAt(c.token, {64, 80}).ink, 0.0f, 1e-4f);   // the palm
    // The body is 44 high around y = 64, so its top is at 64 - 22 = 42, where the edge distance is
    // zero.
    EXPECT_NEAR(PaintAt(c.token, {64, 42}).edge, 0.0f, 1e-4f);  // top of the body
  }
}

// ---- Rendering ----

TEST_F(GeneratedGlyphs, RenderComposesFaceAndGlowThroughTheArt) {
  Start();
  const UiAssets::PromptArt& art = *assets.Art();
  // A letter token with no letter after the colon is a plain face, which shows the disc without
  // any ink.
  for (std::string_view token : {"minus", "letter:"}) {
    SCOPED_TRACE(token);
    GlyphPlan plan;
    ASSERT_TRUE(assets.PlanGlyph(token, plan));
    RgbaImage face;
    RgbaImage glow;
    art.Render(plan.canvasWidth, plan.painter, face, glow);
    ASSERT_EQ(face.width, 256);
    ASSERT_EQ(face.height, 256);
    EXPECT_TRUE(face.srgb);
    // Copies one pixel's four bytes. The row length is fixed at 256, so this works only for the
    // 128-unit canvases asserted above.
    const auto px = [](const RgbaImage& im, int x, int y) {
      const std::uint8_t* p = &im.pixels[(static_cast<std::size_t>(y) * 256 + x) * 4];
      return std::vector<std::uint8_t>(p, p + 4);
    };
    // The centre: the minus's ink (black at the art's ink), else white face.
    if (token == "minus") {
      // Ink is black in the colour channels and carries its strength in alpha: 226 / 255 = 0.886.
      EXPECT_THAT(px(face, 128, 128), ElementsAre(0, 0, 0, 226));
    } else {
      EXPECT_THAT(px(face, 128, 128), ElementsAre(255, 255, 255, 255));
    }
    EXPECT_THAT(px(face, 128, 150), ElementsAre(255, 255, 255, 255));  // face away from the ink
    EXPECT_THAT(px(face, 128 + 56, 128), ElementsAre(0, 0, 0, 255));   // r = 28.25: the dark rim
    EXPECT_THAT(px(face, 0, 0), ElementsAre(0, 0, 0, 0));              // far outside
    EXPECT_THAT(px(glow, 128, 128), ElementsAre(255, 255, 255, 255));  // inside radius 21
    EXPECT_THAT(px(glow, 128 + 56, 128), ElementsAre(128, 128, 128, 255));
    // The glow keeps its brightness in the colour channels and is opaque everywhere, while the
    // face is transparent outside.
    EXPECT_THAT(px(glow, 0, 0), ElementsAre(0, 0, 0, 255));
  }
}

TEST_F(GeneratedGlyphs, RenderRoundsTheCanvasWidth) {
  Start();
  RgbaImage face;
  RgbaImage glow;
  // The same Paint for every point, since only the picture sizes are checked.
  const Painter empty = [](glm::vec2) { return Paint{100.0f, 0.0f, 0.0f, 0.0f}; };
  assets.Art()->Render(130.5f, empty, face, glow);
  // A half rounds up: 130.5 becomes 131 units and then 262 pixels. Doubling before rounding would
  // give 261.
  EXPECT_EQ(face.width, 262);
  EXPECT_EQ(glow.width, 262);
  EXPECT_EQ(face.pixels.size(), 262u * 256u * 4u);
}

// ---- Keycaps in other fonts ----

TEST_F(GeneratedGlyphs, KeycapFallbackFaces) {
  Start();
  struct Case {
    std::string name;
    std::string line;
  };
  // Names are UTF-8 bytes. The logged code point is the first one the game's font lacks: in the
  // second name A is found, so U+0634 is reported and decides the face.
  const std::vector<Case> cases = {
      {"\xD0\xAF", "ui: keycap '\xD0\xAF': the game's font has no U+042F, written in Noto Sans"},
      {"A\xD8\xB4", "ui: keycap 'A\xD8\xB4': the game's font has no U+0634, written in Noto Kufi Arabic"},
      {"\xE4\xB8\xAD", "ui: keycap '\xE4\xB8\xAD': the game's font has no U+4E2D, written in Noto Sans SC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::LogCapture log;
    const std::size_t fonts = assets.Art()->keycapFonts.size();
    const PromptGlyph& g = assets.GeneratedGlyph("key:" + c.name);
    EXPECT_EQ(g.texture, "ui:prompt:key:" + c.name);
    EXPECT_THAT(log.LinesStartingWith("ui: keycap"), ElementsAre(c.line));
    // Each of these texts adds one font of its own to the kept ones.
    EXPECT_EQ(assets.Art()->keycapFonts.size(), fonts + 1);
  }
  test::LogCapture log;
  const std::size_t fonts = assets.Art()->keycapFonts.size();
  // The game's font has every character of this name, so no fallback is logged and no font is
  // added.
  EXPECT_NE(assets.GeneratedGlyph("key:Page Up").texture, "");
  EXPECT_THAT(log.LinesStartingWith("ui: keycap"), IsEmpty());
  EXPECT_EQ(assets.Art()->keycapFonts.size(), fonts);
}

// A keycap whose upload keeps failing is painted again on every request (the
// prompt asks twice a frame), but its font is made once and kept for its text.
TEST_F(GeneratedGlyphs, AKeycapWhoseUploadKeepsFailingMakesItsFontOnce) {
  Start();
  // Far more failures than three requests can use up, so every upload in the loop fails.
  device.failImageCreates = 1000;
  test::LogCapture log;
  for (int request = 0; request < 3; ++request) {
    SCOPED_TRACE(request);
    EXPECT_TRUE(assets.GeneratedGlyph("key:\xD0\xAF").texture.empty());
  }
  EXPECT_EQ(assets.Art()->keycapFonts.size(), 1u);
  // The line belongs to making the font, not to painting the key, so three paintings log it once.
  EXPECT_THAT(log.LinesStartingWith("ui: keycap"),
              ElementsAre("ui: keycap '\xD0\xAF': the game's font has no U+042F, written in Noto Sans"));

  device.failImageCreates = 0;
  const PromptGlyph& drawn = assets.GeneratedGlyph("key:\xD0\xAF");
  EXPECT_EQ(drawn.texture, "ui:prompt:key:\xD0\xAF");
  EXPECT_NE(assets.PromptImage(drawn.texture), 0u);
  EXPECT_EQ(assets.Art()->keycapFonts.size(), 1u);
  // Another text gets a font of its own.
  EXPECT_NE(assets.GeneratedGlyph("key:\xD0\x96").texture, "");
  EXPECT_EQ(assets.Art()->keycapFonts.size(), 2u);
}

TEST_F(GeneratedGlyphs, KeycapFaceLackingALetterStillMakesTheKey) {
  Start();
  // Tibetan KA is in none of the faces: the face refuses the text.
  test::LogCapture log;
  // The missing letters are U+042F and U+0F40. The first one picks Noto Sans, which then can't
  // supply the second.
  const PromptGlyph& g = assets.GeneratedGlyph("key:\xD0\xAF\xE0\xBD\x80");
  EXPECT_EQ(g.texture, "ui:prompt:key:\xD0\xAF\xE0\xBD\x80");
  const std::vector<std::string> lines = log.Lines("warn");
  // Fatal, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("ui: keycap '\xD0\xAF\xE0\xBD\x80': the game's font has no U+042F and "
                                              "Noto Sans did not load: "));
  // A font that could not be made is not kept, though the key itself is drawn and cached.
  EXPECT_THAT(assets.Art()->keycapFonts, IsEmpty());
}

TEST_F(GeneratedGlyphs, KeycapFontThatFailsStillMakesTheKey) {
  Start();
  ASSERT_NE(assets.Font(0, 0), nullptr);  // loaded before the file goes bad
  // The loaded font stays in use for finding which letters are missing. Only the new keycap font
  // reads these three bytes, and its error ends up in the warning.
  overrides->Put(kGameFont, {1, 2, 3});
  test::LogCapture log;
  const PromptGlyph& g = assets.GeneratedGlyph("key:\xD0\xAF");
  EXPECT_EQ(g.texture, "ui:prompt:key:\xD0\xAF");
  EXPECT_THAT(log.Lines("warn"), ElementsAre("ui: keycap '\xD0\xAF': the game's font has no U+042F and Noto Sans did "
                                             "not load: not an FFNT file"));
  EXPECT_THAT(assets.Art()->keycapFonts, IsEmpty());
}

}  // namespace
}  // namespace hv::game
