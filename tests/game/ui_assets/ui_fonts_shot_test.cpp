// The UI fonts on lavapipe: a line of the six Turkish letters in each of the
// English fonts 0, 1 and 2 of the synthetic game folder, and the atlas of the
// Simplified Chinese font 1 drawn as one quad, and wrapped paragraphs of
// Russian, Chinese and Arabic in their languages' fonts; the pictures are
// written as PNG files.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace hv::game {
namespace {

// A Russian, a Chinese and an Arabic paragraph in the fonts of their
// languages, wrapped to their boxes, aligned left with mirroring (the Arabic
// one therefore right) and emitted: ink only inside the boxes, in every box,
// and the Arabic lines flush with their box's right edge.
TEST_F(UiFontsOnScreen, ParagraphsWrapAndMirrorInTheirBoxes) {
  constexpr std::uint32_t kWidth = 960;
  constexpr std::uint32_t kHeight = 540;
  const ui::UiCanvas canvas = FitUiCanvas(kWidth, kHeight);
  struct Paragraph {
    const char* what;
    int language;
    std::string text;
    glm::vec2 boxMin;
    glm::vec2 boxMax;
  };
  const Paragraph paragraphs[] = {
      {"Russian", 10,
       "\xD0\xA8\xD0\xB8\xD1\x80\xD0\xBE\xD0\xBA\xD0\xB0\xD1\x8F \xD1\x8D\xD0\xBB\xD0\xB5\xD0\xBA\xD1\x82\xD1\x80\xD0"
       "\xB8\xD1\x84\xD0\xB8\xD0\xBA\xD0\xB0\xD1\x86\xD0\xB8\xD1\x8F \xD1\x8E\xD0\xB6\xD0\xBD\xD1\x8B\xD1\x85 \xD0\xB3"
       "\xD1\x83\xD0\xB1\xD0\xB5\xD1\x80\xD0\xBD\xD0\xB8\xD0\xB9 \xD0\xB4\xD0\xB0\xD1\x81\xD1\x82 \xD0\xBC\xD0\xBE\xD1"
       "\x89\xD0\xBD\xD1\x8B\xD0\xB9 \xD1\x82\xD0\xBE\xD0\xBB\xD1\x87\xD0\xBE\xD0\xBA.",
       {80.0f, 60.0f}, {600.0f, 300.0f}},
      {"Chinese", 8,
       "\xE6\x88\x91\xE4\xBB\xAC\xE4\xBB\x8A\xE5\xA4\xA9\xE5\x8E\xBB\xE5\x85\xAC\xE5\x9B\xAD\xE6\x95\xA3\xE6\xAD\xA5"
       "\xEF\xBC\x8C\xE5\xA4\xA9\xE6\xB0\x94\xE5\xBE\x88\xE5\xA5\xBD\xE3\x80\x82\xE6\x98\x8E\xE5\xA4\xA9\xE6\x88\x91"
       "\xE4\xBB\xAC\xE8\xBF\x98\xE8\xA6\x81\xE5\x8E\xBB\xE5\x9B\xBE\xE4\xB9\xA6\xE9\xA6\x86\xE3\x80\x82",
       {680.0f, 60.0f}, {1200.0f, 300.0f}},
      {"Arabic", 9,
       "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83\xD9\x85 \xD9\x81\xD9\x8A \xD8\xA7\xD9\x84\xD9\x84\xD8"
       "\xB9\xD8\xA8\xD8\xA9. \xD9\x87\xD8\xB0\xD8\xA7 \xD9\x86\xD8\xB5 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xD8\xB7\xD9"
       "\x88\xD9\x8A\xD9\x84 \xD9\x84\xD8\xA7\xD8\xAE\xD8\xAA\xD8\xA8\xD8\xA7\xD8\xB1 \xD8\xA7\xD9\x84\xD8\xA3\xD8\xB3"
       "\xD8\xB7\xD8\xB1.",
       {300.0f, 380.0f}, {980.0f, 700.0f}},
  };
  Begin(kWidth, kHeight);
  const glm::vec4 colour(1.0f, 1.0f, 1.0f, 1.0f);
  const glm::vec4 background(0.0f, 0.0f, 0.0f, 1.0f);
  std::vector<ui::TextLayout> layouts;
  for (const Paragraph& p : paragraphs) {
    const ui::BitmapFont* font = assets.CoveringFont(1, p.language, p.text);
    ASSERT_NE(font, nullptr) << p.what;
    ASSERT_NE(font->unicode, nullptr) << p.what;
    ui::TextStyle style;
    style.font = font;
    style.sizeX = style.sizeY = 34.0f;
    ui::TextLayout layout = ui::LayoutText(p.text, style, p.boxMax.x - p.boxMin.x);
    EXPECT_GE(layout.lines.size(), 2u) << p.what;
    EXPECT_LE(layout.height, p.boxMax.y - p.boxMin.y) << p.what;
    EXPECT_EQ(layout.rightToLeft, p.language == 9) << p.what;
    layout.Align(p.boxMin, p.boxMax, 0, 0, 0, true);
    list.AddText(canvas, *font, layout, colour, 0, ui::kUiEffectText);
    layouts.push_back(std::move(layout));
  }
  const test::UiShotImage shot = Shoot(background, "paragraphs");

  const auto toTarget = [&](glm::vec2 p) { return canvas.offset + canvas.scale * p; };
  const float margin = 3.0f;  // target pixels of smoothing past a glyph's box
  int stray = 0;
  std::vector<int> ink(3, 0);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      if (shot.At(x, y).r < 0.25f) continue;
      bool inside = false;
      for (std::size_t i = 0; i < 3; ++i) {
        const glm::vec2 lo = toTarget(paragraphs[i].boxMin) - margin;
        const glm::vec2 hi = toTarget(paragraphs[i].boxMax) + margin;
        if (static_cast<float>(x) >= lo.x && static_cast<float>(x) < hi.x && static_cast<float>(y) >= lo.y &&
            static_cast<float>(y) < hi.y) {
          inside = true;
          ++ink[i];
        }
      }
      stray += inside ? 0 : 1;
    }
  }
  EXPECT_EQ(stray, 0);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_GT(ink[i], 500) << paragraphs[i].what;

  // Each Arabic line: its rightmost ink within a few pixels of the box's
  // right edge; the Russian lines start at their box's left edge.
  const auto rightmostInk = [&](const ui::TextLine& line, bool right) {
    float top = 1e9f;
    float bottom = -1e9f;
    for (const ui::PlacedGlyph& g : line.glyphs) {
      top = std::min(top, g.y);
      bottom = std::max(bottom, g.y + g.h);
    }
    const float y0 = toTarget({0.0f, top}).y;
    const float y1 = toTarget({0.0f, bottom}).y;
    int found = right ? -1 : static_cast<int>(kWidth);
    for (auto y = static_cast<std::uint32_t>(std::max(0.0f, y0)); y < static_cast<std::uint32_t>(y1) && y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        if (shot.At(x, y).r < 0.25f) continue;
        found = right ? std::max(found, static_cast<int>(x)) : std::min(found, static_cast<int>(x));
      }
    }
    return found;
  };
  const float arabicRight = toTarget(paragraphs[2].boxMax).x;
  for (const ui::TextLine& line : layouts[2].lines) {
    ASSERT_FALSE(line.glyphs.empty());
    EXPECT_NEAR(static_cast<float>(rightmostInk(line, true)), arabicRight, 5.0f);
  }
  const float russianLeft = toTarget(paragraphs[0].boxMin).x;
  for (const ui::TextLine& line : layouts[0].lines) {
    ASSERT_FALSE(line.glyphs.empty());
    EXPECT_NEAR(static_cast<float>(rightmostInk(line, false)), russianLeft, 5.0f);
  }
}

}  // namespace
}  // namespace hv::game
