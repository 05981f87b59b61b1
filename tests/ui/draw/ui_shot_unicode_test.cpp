// Glyphs of the program's own font files on lavapipe: 中 of Noto Sans SC,
// ب of Noto Naskh Arabic and Ж of Marck Script, each font's atlas built and
// uploaded as a one-channel texture and drawn with the text effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/text/ffnt.h"
#include "support/ui_shot/ui_shot.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/text/text_layout.h"
#include "ui/unicode/unicode_font.h"

namespace hv::ui {
namespace {

class UiShotUnicode : public test::UiShotTest {};

TEST_F(UiShotUnicode, GlyphsOfTheFontFilesShowInk) {
  struct Face {
    const char* name;
    const char* text;
    std::uint32_t code;
  };
  const Face faces[] = {{"Noto Sans SC", "\xE4\xB8\xAD", 0x4E2D},
                        {"Noto Naskh Arabic", "\xD8\xA8", 0x0628},
                        {"Marck Script", "\xD0\x96", 0x0416}};
  std::vector<BitmapFont> fonts(3);
  Begin(640, 360);
  const UiCanvas canvas = game::FitUiCanvas(640, 360);
  const glm::vec4 colour(1.0f, 1.0f, 0.0f, 1.0f);
  std::vector<glm::vec4> rects;  // target pixels of each glyph
  for (std::size_t i = 0; i < 3; ++i) {
    BitmapFont& font = fonts[i];
    std::string error;
    // Only the text's glyphs: the atlas stays small (the right-to-left face
    // would hold all of its glyphs).
    ASSERT_TRUE(font.LoadUnicode(faces[i].name, faces[i].text, false, &error)) << faces[i].name << ": " << error;
    std::vector<AtlasImage> levels;
    ASSERT_TRUE(font.BuildAtlas(levels, 1, false));
    font.atlasTexture = MakeTexture(std::string("test:unicode-atlas-") + faces[i].name, levels[0].width,
                                    levels[0].height, levels[0].pixels, gpu::Format::R8_UNORM);
    ASSERT_NE(font.atlasTexture, 0u);
    font.ready = true;
    const BitmapGlyph* g = font.FindGlyph(faces[i].code);
    ASSERT_NE(g, nullptr);
    // 96 canvas units per em, one glyph per 400 units.
    const float unit = 96.0f / 48.0f;
    TextLayout layout;
    layout.lines.emplace_back();
    const PlacedGlyph placed{g, 100.0f + 400.0f * static_cast<float>(i), 200.0f, g->width * unit, g->height * unit, -1};
    layout.lines[0].glyphs.push_back(placed);
    list.AddText(canvas, font, layout, colour, 0, kUiEffectText);
    rects.emplace_back(canvas.offset.x + canvas.scale * placed.x, canvas.offset.y + canvas.scale * placed.y,
                       canvas.offset.x + canvas.scale * (placed.x + placed.w),
                       canvas.offset.y + canvas.scale * (placed.y + placed.h));
  }
  ASSERT_EQ(list.Commands().size(), 3u);
  const glm::vec4 background(0.1f, 0.1f, 0.3f, 1.0f);
  const test::UiShotImage shot = Shoot(background);
  for (std::size_t i = 0; i < 3; ++i) {
    int ink = 0;
    for (auto y = static_cast<std::uint32_t>(rects[i].y); y < static_cast<std::uint32_t>(rects[i].w); ++y) {
      for (auto x = static_cast<std::uint32_t>(rects[i].x); x < static_cast<std::uint32_t>(rects[i].z); ++x) {
        ink += PixelNear(shot, x, y, colour, 0.05f) ? 1 : 0;
      }
    }
    EXPECT_GT(ink, 10) << faces[i].name;
    // Left of the glyph's box: untouched.
    EXPECT_TRUE(test::PixelNear(shot, static_cast<std::uint32_t>(rects[i].x) - 4,
                                static_cast<std::uint32_t>((rects[i].y + rects[i].w) / 2), background))
        << faces[i].name;
  }
}

}  // namespace
}  // namespace hv::ui
