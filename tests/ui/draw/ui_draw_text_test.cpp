// Text emission on the CPU side: one draw per text, texture insets, the
// pixel-exact snapping, the surround effect's room and parameters, and the
// caps applied to a text as a whole.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formats/text/ffnt.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/text/text_layout.h"

namespace hv::ui {
namespace {

constexpr float kAtlasW = 64.0f;
constexpr float kAtlasH = 32.0f;

// A font with two glyphs in a 64 x 32 atlas: 'a' (4 x 6 at 8, 2) and 'b'
// (10 x 10 at 20, 4).
BitmapFont AtlasFont(bool pixelExact) {
  BitmapFont font;
  font.em = 10;
  font.glyphs.resize(2);
  font.glyphs[0].code = 'a';
  font.glyphs[0].width = 4;
  font.glyphs[0].height = 6;
  font.glyphs[0].atlasX = 8;
  font.glyphs[0].atlasY = 2;
  font.glyphs[1].code = 'b';
  font.glyphs[1].width = 10;
  font.glyphs[1].height = 10;
  font.glyphs[1].atlasX = 20;
  font.glyphs[1].atlasY = 4;
  font.atlasWidth = 64;
  font.atlasHeight = 32;
  font.atlasTexture = 77;
  font.ready = true;
  font.pixelExact = pixelExact;
  return font;
}

UiCanvas Canvas(float scale, glm::vec2 offset = glm::vec2(0.0f)) {
  UiCanvas canvas;
  canvas.size = glm::vec2(1280.0f, 720.0f) * scale;
  canvas.offset = offset;
  canvas.scale = scale;
  return canvas;
}

PlacedGlyph Placed(const BitmapGlyph* glyph, float x, float y, float w, float h) {
  return PlacedGlyph{glyph, x, y, w, h, glyph ? -1 : 0};
}

TextLayout OneLine(std::vector<PlacedGlyph> glyphs) {
  TextLayout layout;
  layout.lines.push_back(TextLine{std::move(glyphs), 0.0f});
  return layout;
}

TEST(UiDrawText, OneDrawPerTextWithHalfTexelInsets) {
  const BitmapFont font = AtlasFont(false);
  const BitmapGlyph* a = &font.glyphs[0];
  TextLayout layout = OneLine({Placed(a, 10, 20, 4, 6), Placed(nullptr, 14, 20, 5, 10)});
  layout.lines.push_back(TextLine{{Placed(a, 2, 30, 8, 12)}, 0.0f});
  layout.lines.push_back(TextLine{});
  UiDrawList list;
  list.BeginFrame({2560, 1440});
  const glm::vec4 colour(1.0f, 0.5f, 0.25f, 0.75f);
  list.AddText(Canvas(2.0f, {5.0f, 1.0f}), font, layout, colour, 1, kUiEffectText);
  ASSERT_EQ(list.Commands().size(), 1u);
  EXPECT_EQ(list.Commands()[0].vertexCount, 12u);
  EXPECT_EQ(list.Commands()[0].additive, 1u);
  EXPECT_EQ(list.States()[0].images[0], 77u);
  EXPECT_EQ(list.States()[0].effect, 1.0f);
  const UiVertex* v = list.Vertices().data();
  // AddQuad's order: (x0, y0), (x1, y0), (x1, y1), (x0, y0), (x1, y1), (x0, y1).
  EXPECT_EQ(v[0].position, glm::vec2(25.0f, 41.0f));
  EXPECT_EQ(v[2].position, glm::vec2(33.0f, 53.0f));
  EXPECT_EQ(v[1].position, glm::vec2(33.0f, 41.0f));
  EXPECT_EQ(v[5].position, glm::vec2(25.0f, 53.0f));
  EXPECT_EQ(v[0].texcoord, glm::vec2(7.5f / kAtlasW, 1.5f / kAtlasH));
  EXPECT_EQ(v[2].texcoord, glm::vec2(12.5f / kAtlasW, 8.5f / kAtlasH));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(v[i].colour, colour);
  EXPECT_EQ(v[6].position, glm::vec2(9.0f, 61.0f));
}

TEST(UiDrawText, NothingWithoutGlyphsOrAtlas) {
  const BitmapFont font = AtlasFont(false);
  UiDrawList list;
  list.BeginFrame({1280, 720});
  list.AddText(Canvas(1.0f), font, OneLine({Placed(nullptr, 0, 0, 5, 5), Placed(nullptr, 5, 0, 5, 5)}), glm::vec4(1),
               0, kUiEffectText);
  list.AddText(Canvas(1.0f), font, TextLayout{}, glm::vec4(1), 0, kUiEffectText);
  BitmapFont noAtlas = AtlasFont(false);
  noAtlas.atlasWidth = 0;
  list.AddText(Canvas(1.0f), noAtlas, OneLine({Placed(&noAtlas.glyphs[0], 0, 0, 4, 6)}), glm::vec4(1), 0,
               kUiEffectText);
  EXPECT_TRUE(list.Commands().empty());
  EXPECT_TRUE(list.Vertices().empty());
}

TEST(UiDrawText, PixelExactLinesSnapAwayFromZero) {
  const BitmapFont font = AtlasFont(true);
  const BitmapGlyph* b = &font.glyphs[1];
  struct Case {
    float x;
    float snappedX0;
  };
  for (const Case& c : {Case{10.5f, 11.0f}, Case{-10.5f, -11.0f}, Case{3.25f, 3.0f}}) {
    UiDrawList list;
    list.BeginFrame({1280, 720});
    // The second glyph keeps its distance from the first.
    list.AddText(Canvas(1.0f), font, OneLine({Placed(b, c.x, 2.5f, 10, 10), Placed(b, c.x + 12.25f, 2.5f, 10, 10)}),
                 glm::vec4(1), 0, kUiEffectText);
    ASSERT_EQ(list.Vertices().size(), 12u);
    const UiVertex* v = list.Vertices().data();
    EXPECT_EQ(v[0].position.x, c.snappedX0) << c.x;
    EXPECT_EQ(v[0].position.y, 3.0f) << c.x;
    EXPECT_EQ(v[6].position.x, c.snappedX0 + 12.25f) << c.x;
    // No inset for pixel-exact fonts.
    EXPECT_EQ(v[0].texcoord, glm::vec2(20.0f / kAtlasW, 4.0f / kAtlasH));
  }
}

TEST(UiDrawText, APixelExactGlyphThinnerThanAPixelCoversOne) {
  const BitmapFont font = AtlasFont(true);
  const BitmapGlyph* a = &font.glyphs[0];
  // The glyph is 0.4 pixels wide and 6 high; it covers the pixel its centre
  // lies in, also when the centre is past the pixel's middle (7.7 is in
  // pixel 7, not 8).
  struct Case {
    float x;           // left edge; the centre is x + 0.2
    float left, right;  // how far the quad grows on each side, in pixels
  };
  for (const Case& c : {Case{7.1f, 0.1f, 0.5f}, Case{7.5f, 0.5f, 0.1f}}) {
    SCOPED_TRACE(c.x);
    UiDrawList list;
    list.BeginFrame({1280, 720});
    // An icon starts the line at 0, so no snapping moves the glyph.
    list.AddText(Canvas(1.0f), font, OneLine({Placed(nullptr, 0, 0, 5, 5), Placed(a, c.x, 0, 0.4f, 6)}),
                 glm::vec4(1), 0, kUiEffectText);
    ASSERT_EQ(list.Vertices().size(), 6u);
    const UiVertex* v = list.Vertices().data();
    EXPECT_FLOAT_EQ(v[0].position.x, 7.0f);
    EXPECT_FLOAT_EQ(v[2].position.x, 8.0f);
    const float rate = (4.0f / kAtlasW) / 0.4f;
    EXPECT_NEAR(v[0].texcoord.x, 8.0f / kAtlasW - c.left * rate, 1e-6f);
    EXPECT_NEAR(v[2].texcoord.x, 12.0f / kAtlasW + c.right * rate, 1e-6f);
    // The height, 6 pixels, stays.
    EXPECT_FLOAT_EQ(v[0].position.y, 0.0f);
    EXPECT_FLOAT_EQ(v[2].position.y, 6.0f);
    EXPECT_FLOAT_EQ(v[2].texcoord.y, 8.0f / kAtlasH);
  }
}

TEST(UiDrawText, SurroundRoomAndParameters) {
  const BitmapFont font = AtlasFont(false);
  const BitmapGlyph* b = &font.glyphs[1];
  struct Case {
    std::uint32_t targetHeight;
    float drawnSize;  // pixels for the glyph's 10 texels (+1 of insets)
    float margin;
  };
  const Case cases[] = {
      {1080, 110.0f, 3.0f},  // 0.1 texel per pixel: 35 pixels asked, limit 3
      {2160, 110.0f, 4.0f},  // limit ceil(2.4) + 1
      {2160, 11.0f, 3.5f},   // 1 texel per pixel: 3.5 texels
      {720, 5.5f, 1.75f},    // 2 texels per pixel: 1.75, under the limit of ceil(0.8) + 1
      {720, 55.0f, 2.0f},    // limit ceil(0.8) + 1
  };
  for (const Case& c : cases) {
    UiDrawList list;
    list.BeginFrame({1920, c.targetHeight});
    list.AddText(Canvas(1.0f), font, OneLine({Placed(b, 100, 100, c.drawnSize, c.drawnSize)}), glm::vec4(1, 0, 0, 1),
                 0, kUiEffectSurroundText);
    ASSERT_EQ(list.Vertices().size(), 6u);
    const UiDrawState& s = list.States()[0];
    EXPECT_EQ(s.effect, 5.0f);
    EXPECT_FLOAT_EQ(s.effectParameters[0], 4.0f / kAtlasW);
    EXPECT_FLOAT_EQ(s.effectParameters[1], 4.0f / kAtlasH);
    EXPECT_FLOAT_EQ(s.effectParameters[2], c.targetHeight / 1080.0f);
    EXPECT_EQ(s.effectParameters[3], 0.0f);
    // The text's colour rides in the state, the vertices holding the rectangle.
    EXPECT_EQ(glm::vec4(s.effectParameters[4], s.effectParameters[5], s.effectParameters[6], s.effectParameters[7]),
              glm::vec4(1, 0, 0, 1));
    const UiVertex* v = list.Vertices().data();
    EXPECT_NEAR(v[0].position.x, 100.0f - c.margin, 1e-4f) << c.targetHeight << " " << c.drawnSize;
    EXPECT_NEAR(v[2].position.y, 100.0f + c.drawnSize + c.margin, 1e-4f) << c.targetHeight << " " << c.drawnSize;
    // The glyph rectangle (with its insets), not the colour.
    const glm::vec4 rect(19.5f / kAtlasW, 3.5f / kAtlasH, 30.5f / kAtlasW, 14.5f / kAtlasH);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour, rect);
    // Texture coordinates grow at the quad's rate.
    const float rateU = (11.0f / kAtlasW) / c.drawnSize;
    EXPECT_NEAR(v[0].texcoord.x, rect.x - c.margin * rateU, 1e-6f);
  }
}

TEST(UiDrawText, CapsDropTheWholeText) {
  const BitmapFont font = AtlasFont(false);
  const BitmapGlyph* a = &font.glyphs[0];
  const auto text = [&](std::size_t glyphs) {
    TextLayout layout;
    layout.lines.emplace_back();
    layout.lines[0].glyphs.assign(glyphs, Placed(a, 0, 0, 4, 6));
    return layout;
  };
  UiDrawList list;
  list.BeginFrame({1280, 720});
  list.AddText(Canvas(1.0f), font, text(10923), glm::vec4(1), 0, kUiEffectText);
  EXPECT_TRUE(list.Commands().empty());
  list.AddText(Canvas(1.0f), font, text(10922), glm::vec4(1), 0, kUiEffectText);
  EXPECT_EQ(list.Vertices().size(), 65532u);

  list.BeginFrame({1280, 720});
  const UiVertex none[3] = {};
  for (std::uint32_t i = 0; i < UiDrawList::kMaxDraws; ++i) list.AddTriangles(none, UiDrawState(0), kUiEffectFill, 0);
  list.AddText(Canvas(1.0f), font, text(1), glm::vec4(1), 0, kUiEffectText);
  EXPECT_EQ(list.Commands().size(), UiDrawList::kMaxDraws);
  EXPECT_EQ(list.Vertices().size(), 3u * UiDrawList::kMaxDraws);
}

}  // namespace
}  // namespace hv::ui
