// The UI fonts on lavapipe: a line of the six Turkish letters in each of the
// English fonts 0, 1 and 2 of the synthetic game folder, and the atlas of the
// Simplified Chinese font 1 drawn as one quad; both pictures are written as
// PNG files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ui_assets/ui_assets.h"
#include "support/common/scratch.h"
#include "support/ui_shot/ui_shot.h"
#include "support/vfs/synthetic_game.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/text/text_layout.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class UiFontsOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    ASSERT_TRUE(assets.Init(&vfs, &textures));
  }

  test::ScratchDir dir;
  Vfs vfs;
  UiAssets assets;
};

struct Box {
  float x0, y0, x1, y1;  // target pixels
  bool Holds(float x, float y, float margin) const {
    return x >= x0 - margin && x < x1 + margin && y >= y0 - margin && y < y1 + margin;
  }
};

TEST_F(UiFontsOnScreen, TurkishLettersInkTheirBoxesInFontsZeroOneAndTwo) {
  constexpr std::uint32_t kWidth = 960;
  constexpr std::uint32_t kHeight = 540;
  const ui::UiCanvas canvas = FitUiCanvas(kWidth, kHeight);
  Begin(kWidth, kHeight);
  const glm::vec4 colour(1.0f, 0.9f, 0.2f, 1.0f);
  const glm::vec4 background(0.05f, 0.05f, 0.2f, 1.0f);
  std::vector<Box> glyphBoxes;
  float margin = 0.0f;  // target pixels a glyph's smoothing may reach past its box
  for (int id = 0; id < 3; ++id) {
    const ui::BitmapFont* font = assets.Font(id, 0);
    ASSERT_NE(font, nullptr) << id;
    ui::TextStyle style;
    style.font = font;
    // Four canvas units per font pixel.
    style.sizeX = style.sizeY = 4.0f * static_cast<float>(font->em);
    margin = std::max(margin, 4.0f * canvas.scale + 2.0f);
    ui::TextLayout layout = ui::LayoutText("\xC4\x9E \xC4\x9F \xC4\xB0 \xC4\xB1 \xC5\x9E \xC5\x9F", style, 0.0f);
    layout.Align({100.0f, 120.0f + 180.0f * static_cast<float>(id)}, {1180.0f, 280.0f + 180.0f * static_cast<float>(id)},
                 0, 0, 0, false);
    ASSERT_EQ(layout.lines.size(), 1u);
    list.AddText(canvas, *font, layout, colour, 0, ui::kUiEffectText);
    int letters = 0;
    for (const ui::PlacedGlyph& g : layout.lines[0].glyphs) {
      if (g.glyph == nullptr || g.glyph->code == ' ') continue;
      ++letters;
      glyphBoxes.push_back({canvas.offset.x + canvas.scale * g.x, canvas.offset.y + canvas.scale * g.y,
                            canvas.offset.x + canvas.scale * (g.x + g.w), canvas.offset.y + canvas.scale * (g.y + g.h)});
    }
    EXPECT_EQ(letters, 6) << id;
  }
  const test::UiShotImage shot = Shoot(background, "turkish");

  // Ink in every letter's box: smoothed strokes one font pixel wide reach
  // about half the colour, so ink is what is clearly lighter than the
  // background.
  for (std::size_t i = 0; i < glyphBoxes.size(); ++i) {
    const Box& b = glyphBoxes[i];
    int ink = 0;
    for (auto y = static_cast<std::uint32_t>(b.y0); y < static_cast<std::uint32_t>(b.y1); ++y) {
      for (auto x = static_cast<std::uint32_t>(b.x0); x < static_cast<std::uint32_t>(b.x1); ++x) {
        ink += shot.At(x, y).r > 0.4f ? 1 : 0;
      }
    }
    EXPECT_GT(ink, 10) << "font " << i / 6 << ", letter " << i % 6;
  }
  // Nothing outside them.
  int stray = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      bool inside = false;
      for (const Box& b : glyphBoxes) inside = inside || b.Holds(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, margin);
      if (!inside && !test::PixelNear(shot, x, y, background)) ++stray;
    }
  }
  EXPECT_EQ(stray, 0);
}

TEST_F(UiFontsOnScreen, SimplifiedChineseAtlasShowsItsGlyphs) {
  const ui::BitmapFont* font = assets.Font(1, 8);
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->atlasTexture, 0u);
  // The atlas at half its size, its top left corner at the target's.
  const std::uint32_t width = font->atlasWidth / 2;
  const std::uint32_t height = font->atlasHeight / 2;
  Begin(width, height);
  const glm::vec4 colour(1.0f, 1.0f, 1.0f, 1.0f);
  list.AddQuad({0.0f, 0.0f}, {static_cast<float>(width), static_cast<float>(height)}, {0.0f, 0.0f}, {1.0f, 1.0f}, colour,
               ui::UiDrawState(font->atlasTexture), ui::kUiEffectText, 0);
  const glm::vec4 background(0.0f, 0.0f, 0.0f, 1.0f);
  const test::UiShotImage shot = Shoot(background, "zhs-atlas");
  // The first glyph's cell, and some ink over the whole atlas.
  std::size_t ink = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) ink += shot.At(x, y).r > 0.5f ? 1 : 0;
  }
  EXPECT_GT(ink, std::size_t{width} * height / 50);
  // The atlas's border row is empty.
  EXPECT_TRUE(test::PixelNear(shot, 0, 0, background));
}

}  // namespace
}  // namespace hv::game
