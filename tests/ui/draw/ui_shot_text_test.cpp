// Text on lavapipe: a fixture font's atlas (built by BuildAtlas, uploaded as
// a one-channel texture) drawn through AddText with the text effect and the
// surround effect, at two target sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/text/ffnt.h"
#include "support/ui/text_writers.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/text/text_layout.h"

namespace hv::ui {
namespace {

using test::PixelNear;

// 'B' is a solid 4 x 4 block, 'O' an 8 x 8 ring two pixels thick around a
// 4 x 4 hole.
test::ui::FfntSpec ShotFontSpec() {
  test::ui::FfntSpec font;
  font.em = 10;
  font.glyphs = {
      {'B', 0, 6, 0, 0, 0, {"####", "####", "####", "####"}},
      {'O', 1, 10, 0, 0, 0,
       {"########", "########", "##....##", "##....##", "##....##", "##....##", "########", "########"}},
  };
  return font;
}

struct ShotCase {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t effect;
};

class UiShotText : public test::UiShotTest, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(UiShotText, GlyphsInkTheirRectanglesOnly) {
  const ShotCase& c = GetParam();
  BitmapFont font;
  ASSERT_TRUE(font.Load(ByteSpan(test::ui::WriteFfnt(ShotFontSpec()).bytes)));
  std::vector<AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 1, false));
  font.atlasTexture = MakeTexture("test:font-atlas", levels[0].width, levels[0].height, levels[0].pixels,
                                  gpu::Format::R8_UNORM);
  ASSERT_NE(font.atlasTexture, 0u);
  font.ready = true;

  TextStyle style;
  style.font = &font;
  style.sizeX = style.sizeY = 80.0f;  // 8 canvas units per font pixel
  TextLayout layout = LayoutText("BO", style, 0.0f);
  layout.Align({100, 100}, {1180, 620}, 0, 0, 0, false);
  const UiCanvas canvas = game::FitUiCanvas(c.width, c.height);
  Begin(c.width, c.height);
  const glm::vec4 colour(1.0f, 0.5f, 0.0f, 1.0f);
  list.AddText(canvas, font, layout, colour, 0, c.effect);
  ASSERT_EQ(list.Commands().size(), 1u);
  const glm::vec4 background(0, 0, 1, 1);
  const test::UiShotImage shot = Shoot(background, std::to_string(c.height) + "-effect" + std::to_string(c.effect));

  const float px = canvas.scale * 8.0f;  // target pixels per font pixel
  const auto at = [&](const PlacedGlyph& g, float fx, float fy) {
    return glm::uvec2(static_cast<std::uint32_t>(canvas.offset.x + canvas.scale * g.x + fx * px),
                      static_cast<std::uint32_t>(canvas.offset.y + canvas.scale * g.y + fy * px));
  };
  const PlacedGlyph& block = layout.lines[0].glyphs[0];
  const PlacedGlyph& ring = layout.lines[0].glyphs[1];
  // Both effects draw the glyphs in the text's colour.
  const glm::vec4 ink = colour;
  for (const glm::uvec2 p : {at(block, 1.5f, 1.5f), at(block, 2.5f, 2.5f), at(ring, 1.0f, 4.0f), at(ring, 4.0f, 6.5f)}) {
    EXPECT_TRUE(PixelNear(shot, p.x, p.y, ink)) << "ink at " << p.x << ", " << p.y;
  }
  // Far from any glyph: untouched.
  EXPECT_TRUE(PixelNear(shot, 1, 1, background));
  const glm::uvec2 below = at(block, 2.0f, 4.0f + 6.0f);
  EXPECT_TRUE(PixelNear(shot, below.x, below.y, background));
  // The ring's hole is 2 atlas texels from its ink: plain text leaves it
  // alone, the surround fills it black.
  const glm::uvec2 hole = at(ring, 4.0f, 4.0f);
  const glm::vec4 holeColour = c.effect == kUiEffectText ? background : glm::vec4(0, 0, 0, 1);
  EXPECT_TRUE(PixelNear(shot, hole.x, hole.y, holeColour));
  // One target pixel left of the block: surround within the margin.
  const glm::uvec2 left = at(block, 0.0f, 2.0f) - glm::uvec2(1, 0);
  const glm::vec4 leftColour = c.effect == kUiEffectText ? background : glm::vec4(0, 0, 0, 1);
  EXPECT_TRUE(PixelNear(shot, left.x, left.y, leftColour));
}

INSTANTIATE_TEST_SUITE_P(Targets, UiShotText,
                         ::testing::Values(ShotCase{320, 180, kUiEffectText}, ShotCase{640, 360, kUiEffectText},
                                           ShotCase{320, 180, kUiEffectSurroundText},
                                           ShotCase{640, 360, kUiEffectSurroundText}),
                         [](const ::testing::TestParamInfo<ShotCase>& info) {
                           return std::to_string(info.param.height) + "Effect" + std::to_string(info.param.effect);
                         });

}  // namespace
}  // namespace hv::ui
