// The game UI's own small pieces on the CPU side: the frame-rate counter's
// items and placement, the tops below a letterbox, the hint vignette's
// rings, the notice services and the survival HUD's drawing routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/text/ffnt.h"
#include "game/ui/game_ui.h"
#include "game/ui/hud_draw.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_glyph.h"

namespace hv::game {
namespace {

// Digits, the counter's letters and a few more with advance 6 at em 10.
ui::BitmapFont TestFont() {
  ui::BitmapFont font;
  font.em = 10;
  font.padding = 1;
  for (std::uint32_t code : std::string(" /0123456789FPSaeghilnt")) {
    ui::BitmapGlyph g;
    g.code = code;
    g.width = code == ' ' ? 0 : 5;
    g.height = code == ' ' ? 0 : 7;
    g.advance = 6;
    g.bearingY = 1;
    font.glyphs.push_back(g);
  }
  std::sort(font.glyphs.begin(), font.glyphs.end(),
            [](const ui::BitmapGlyph& a, const ui::BitmapGlyph& b) { return a.code < b.code; });
  font.atlasWidth = font.atlasHeight = 64;
  font.atlasTexture = 3;
  font.ready = true;
  return font;
}

// Smallest x and y, then largest x and y, in window pixels. For text this covers the glyph quads,
// including any room around them for the surround.
glm::vec4 Bounds(const ui::UiDrawList& list, const ui::UiDrawCommand& command) {
  glm::vec4 r(1e9f, 1e9f, -1e9f, -1e9f);
  for (std::uint32_t i = 0; i < command.vertexCount; ++i) {
    const glm::vec2 p = list.Vertices()[command.firstVertex + i].position;
    r = {std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y)};
  }
  return r;
}

std::vector<std::string> Texts(const std::vector<FrameRateItem>& items) {
  std::vector<std::string> out;
  for (const FrameRateItem& item : items) out.push_back(item.text);
  return out;
}

TEST(FrameRateItems, RateOrRenderedSlashOutput) {
  using V = std::vector<std::string>;
  // Equal rates collapse to one number; the slash and the second number appear when the two
  // differ.
  EXPECT_EQ(Texts(FrameRateItems(60, 60)), (V{" FPS", "60"}));
  // Placed right to left: read left to right 59/118 FPS.
  const std::vector<FrameRateItem> doubled = FrameRateItems(59, 118);
  EXPECT_EQ(Texts(doubled), (V{" FPS", "118", "/", "59"}));
  EXPECT_EQ(doubled[0].colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.55f));
  EXPECT_EQ(doubled[1].colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.9f));
  EXPECT_EQ(doubled[2].colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.45f));
  EXPECT_EQ(doubled[3].colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.6f));
  // The numbers take fixed digit widths, so the text does not shift sideways as the rates change;
  // the label and the slash keep their natural width.
  EXPECT_FALSE(doubled[0].fixedWidth);
  EXPECT_TRUE(doubled[1].fixedWidth);
  EXPECT_FALSE(doubled[2].fixedWidth);
  EXPECT_TRUE(doubled[3].fixedWidth);
}

// Scale 1 lets distances in pixels compare directly with layout widths. Commands are recorded
// right to left, so with two rates index 0 is the FPS label and index 3 the rendered rate.
class FrameRatePlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    list.BeginFrame({1280, 720});
    canvas.size = {1280.0f, 720.0f};
    canvas.scale = 1.0f;
    style.font = &font;
    style.sizeX = style.sizeY = 15.0f;
  }
  float Right(std::size_t i) const { return Bounds(list, list.Commands()[i]).z; }

  ui::BitmapFont font = TestFont();
  ui::UiDrawList list;
  ui::UiCanvas canvas;
  ui::TextStyle style;
};

TEST_F(FrameRatePlacement, NumbersTakeWholeDigitWidthsAndAtLeastTwo) {
  const float digit = ui::LayoutText("0", style, 0.0f).width;
  const float slash = ui::LayoutText("/", style, 0.0f).width;
  struct Case {
    std::int32_t rendered, output;
    int renderedDigits;  // widths of the rendered rate's slot
  };
  // Right(1) - Right(3) spans the output rate's slot and the slash: for 59/118 three digit widths
  // plus one slash, for 9/18 two digit widths plus one slash.
  for (const Case c : {Case{59, 118, 3}, Case{9, 18, 2}, Case{120, 240, 3}}) {
    list.BeginFrame({1280, 720});
    DrawFrameRateItems(list, canvas, font, style, 22.0f, c.rendered, c.output);
    ASSERT_EQ(list.Commands().size(), 4u);
    // Right-aligned digit glyphs end alike in their slots, so the slots'
    // distances show their widths.
    EXPECT_NEAR(Right(1) - Right(3), static_cast<float>(c.renderedDigits) * digit + slash, 1e-3f) << c.rendered;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(list.States()[list.Commands()[i].drawIndex].effect, 5.0f);
  }
  list.BeginFrame({1280, 720});
  DrawFrameRateItems(list, canvas, font, style, 22.0f, 60, 60);
  EXPECT_EQ(list.Commands().size(), 2u);
  EXPECT_LE(Right(0), 1246.0f + 2.0f);
}

TEST_F(FrameRatePlacement, WideItemsOverlapInsteadOfPassingTheLeftLimit) {
  // At size 120 an advance of 6 at em 10 becomes 72 units, so the ten characters of 59/118 FPS
  // would need about 720, while 1100.8 to 1246 offers 145. Items that reach the limit stay there
  // and overlap.
  style.sizeX = style.sizeY = 120.0f;
  DrawFrameRateItems(list, canvas, font, style, 22.0f, 59, 118);
  ASSERT_EQ(list.Commands().size(), 4u);
  const float pad = 120.0f / 10.0f * 2.0f;  // the surround's room around glyphs
  for (std::size_t i = 0; i < 4; ++i) EXPECT_GE(Bounds(list, list.Commands()[i]).x, 1100.8f - pad) << i;
}

TEST(TopBelowLetterbox, TheCounterAndTheNoticeSitBelowTheBar) {
  const ui::UiCanvas canvas = FitUiCanvas(1280, 720);
  // A 2.39 picture 1280 wide is 535.6 high, which leaves (720 - 535.6) / 2 = 92.2 above and below,
  // rounded to 92. Twelve more gives the 104 expected for both tops; without a ratio each top is
  // kept.
  EXPECT_EQ(LetterboxHeight(1280.0f, 720.0f, 2.39f), 92.0f);
  EXPECT_FLOAT_EQ(TopBelowLetterbox(canvas, {1280.0f, 720.0f}, 2.39f, 22.0f), 104.0f);
  EXPECT_FLOAT_EQ(TopBelowLetterbox(canvas, {1280.0f, 720.0f}, 2.39f, 14.0f), 104.0f);
  EXPECT_FLOAT_EQ(TopBelowLetterbox(canvas, {1280.0f, 720.0f}, 0.0f, 22.0f), 22.0f);
  EXPECT_FLOAT_EQ(TopBelowLetterbox(canvas, {1280.0f, 720.0f}, 0.0f, 14.0f), 14.0f);
}

TEST(HintVignette, FourRingsInOneDrawFromHalfTheDiagonalOut) {
  const glm::vec2 window(1280.0f, 720.0f);
  // Strength 2 is there for the clamp: 0.85 * 2 = 1.7 must stop at 1, while 0.22 * 2 = 0.44 passes
  // unchanged.
  for (const float strength : {1.0f, 2.0f}) {
    ui::UiDrawList list;
    list.BeginFrame({1280, 720});
    DrawHintVignette(list, window, strength);
    ASSERT_EQ(list.Commands().size(), 1u);
    // 1536 vertices are four rings of 64 segments, two triangles each: 4 * 64 * 6.
    ASSERT_EQ(list.Commands()[0].vertexCount, 1536u);
    EXPECT_EQ(list.States()[list.Commands()[0].drawIndex].effect, 4.0f);
    const glm::vec2 c = window / 2.0f;
    // Half the window times 1.4143, just over the square root of 2, gives an ellipse that reaches
    // the corners, so factor 1 below means a corner's distance in a window of any shape.
    const glm::vec2 radii = 1.4143f * window / 2.0f;
    // Starts at an impossible alpha, so the check after the loop fails if no vertex lies at factor
    // 1.
    float cornerAlpha = -1.0f;
    for (std::uint32_t i = 0; i < 1536; ++i) {
      const ui::UiVertex& v = list.Vertices()[i];
      const glm::vec2 d = (v.position - c) / radii;
      const float factor = std::sqrt(d.x * d.x + d.y * d.y);
      EXPECT_GE(factor, 0.52f - 1e-4f) << "nothing inside 52 % of the half-diagonal";
      EXPECT_EQ(glm::vec3(v.colour), glm::vec3(1.0f, 0.42f, 0.66f));
      EXPECT_LE(v.colour.a, 1.0f);
      if (std::abs(factor - 0.52f) < 1e-3f) {
        EXPECT_EQ(v.colour.a, 0.0f);
      }
      if (std::abs(factor - 0.72f) < 1e-3f) {
        EXPECT_FLOAT_EQ(v.colour.a, std::min(0.22f * strength, 1.0f));
      }
      if (std::abs(factor - 1.0f) < 1e-3f) cornerAlpha = v.colour.a;
    }
    EXPECT_FLOAT_EQ(cornerAlpha, std::min(0.85f * strength, 1.0f)) << "the window's corners";
  }
}

TEST(LocalizeCount, FillsOnlyTheFirstPlaceholder) {
  // Text that is no known key is used as it stands, while pc_survival_wave is looked up first.
  EXPECT_EQ(LocalizeCount(0, "{}x{}", 3), "3x{}");
  EXPECT_EQ(LocalizeCount(0, "{} left", -12), "-12 left");
  EXPECT_EQ(LocalizeCount(0, "no place", 5), "no place");
  EXPECT_EQ(LocalizeCount(0, "pc_survival_wave", 4), "Wave 4");
}

TEST(PostNoticeOnce, PostsTheFirstAndEmptiesBoth) {
  GameUi ui;
  std::string empty;
  // The argument is a reference that gets emptied even when its text is not posted, so a caller
  // holding it cannot offer the same text twice. An empty text leaves the one post available.
  ui.PostNoticeOnce(empty);
  EXPECT_TRUE(ui.notices.queue().empty()) << "an empty text uses nothing up";
  std::string first = "Update ready";
  std::string second = "Another";
  ui.PostNoticeOnce(first);
  ui.PostNoticeOnce(second);
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
  ASSERT_EQ(ui.notices.queue().size(), 1u);
  EXPECT_EQ(ui.notices.queue().front(), "Update ready");
}

TEST(SupportPlaceName, ByPlace) {
  GameUi ui;
  const std::vector<std::pair<int, std::string_view>> cases = {
      {1, "menu"}, {2, "notice"}, {3, "credits"}, {0, "none"}, {4, "none"}, {-1, "none"}};
  for (const auto& [place, name] : cases) {
    ui.supportPlace = place;
    EXPECT_EQ(ui.SupportPlaceName(), name) << place;
  }
}

class HudDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.BeginFrame({2560, 1440});
    canvas.size = {2560.0f, 1440.0f};
    // A shifted and scaled canvas makes a forgotten transform visible: the point (100, 10) has to
    // land on (10 + 2 * 100, 20 + 2 * 10) = (210, 40).
    canvas.offset = {10.0f, 20.0f};
    canvas.scale = 2.0f;
    hud.list = &list;
    hud.canvas = &canvas;
    hud.style.font = &font;
    hud.style.sizeX = hud.style.sizeY = 20.0f;
    hud.x0 = 100.0f;
    hud.x1 = 300.0f;
  }
  const ui::UiVertex& V(std::size_t i) const { return list.Vertices()[i]; }
  glm::vec2 Px(glm::vec2 p) const { return canvas.offset + canvas.scale * p; }

  ui::BitmapFont font = TestFont();
  ui::UiDrawList list;
  ui::UiCanvas canvas;
  HudDraw hud;
};

TEST_F(HudDrawTest, GradientFillAndQuadCornersInTriangleOrder) {
  const glm::vec4 top(1.0f, 0.0f, 0.0f, 1.0f), bottom(0.0f, 0.0f, 1.0f, 0.5f);
  hud.DrawVerticalGradient(10.0f, 50.0f, top, bottom);
  ASSERT_EQ(list.Vertices().size(), 6u);
  // Two triangles sharing the diagonal from top left to bottom right. The left and right edges,
  // 100 and 300, come from SetUp, as the call passes just the top and bottom.
  const std::vector<glm::vec2> order = {{100, 10}, {300, 10}, {300, 50}, {100, 10}, {300, 50}, {100, 50}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(V(i).position, Px(order[i])) << i;
    EXPECT_EQ(V(i).colour, order[i].y == 10.0f ? top : bottom) << i;
  }
  hud.DrawFill({1.0f, 2.0f}, {3.0f, 4.0f}, top);
  EXPECT_EQ(Bounds(list, list.Commands()[1]), glm::vec4(Px({1, 2}), Px({3, 4})));
  // A slanted shape, wider at the bottom, so a swap of corners shows. Its vertices start at 12,
  // after six each from the gradient and the fill.
  const glm::vec2 a(0, 0), b(10, 0), c(12, 8), d(-2, 8);
  hud.DrawFillQuad(a, b, c, d, bottom);
  const std::vector<glm::vec2> quad = {a, b, c, a, c, d};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(V(12 + i).position, Px(quad[i])) << i;
  for (const ui::UiDrawCommand& cmd : list.Commands()) {
    EXPECT_EQ(list.States()[cmd.drawIndex].effect, 4.0f);
    EXPECT_EQ(cmd.additive, 0);
  }
}

TEST_F(HudDrawTest, TextReturnsItsHeightAndAligns) {
  // Empty or fully transparent text records nothing and reports no height, so a caller that stacks
  // lines by the returned height leaves no gap for it.
  EXPECT_EQ(hud.DrawHudText("", {0, 0}, 1.0f, glm::vec4(1.0f), 0), 0.0f);
  EXPECT_EQ(hud.DrawHudText("Night", {0, 0}, 1.0f, glm::vec4(1.0f, 1.0f, 1.0f, 0.0f), 0), 0.0f);
  EXPECT_TRUE(list.Commands().empty());
  ui::TextStyle doubled = hud.style;
  doubled.sizeX = doubled.sizeY = 40.0f;
  const ui::TextLayout expected = ui::LayoutText("Night", doubled, 0.0f);
  for (int alignment : {0, 1, 2}) {
    list.BeginFrame({2560, 1440});
    EXPECT_FLOAT_EQ(hud.DrawHudText("Night", {600.0f, 100.0f}, 2.0f, glm::vec4(1.0f), alignment),
                    expected.height);
    ASSERT_EQ(list.Commands().size(), 1u);
    EXPECT_EQ(list.States()[list.Commands()[0].drawIndex].effect, 5.0f);
    const glm::vec4 b = Bounds(list, list.Commands()[0]);
    const float mid = ((b.x + b.z) / 2.0f - canvas.offset.x) / canvas.scale;
    // Alignment 0 starts the text at x = 600, putting its middle half a width to the right; 1
    // centres it there; 2 ends it there, with the middle half a width to the left.
    const float expectedMid = 600.0f + expected.width * (0.5f - 0.5f * static_cast<float>(alignment));
    EXPECT_NEAR(mid, expectedMid, 4.0f) << alignment;
  }
}

TEST_F(HudDrawTest, IconTextWrapsAt140AndCentres) {
  // Unwrapped, these 21 characters at 12 units each would take 252, which fits the 300-wide box
  // but not the limit of 140, so the text has to break. The middle of the box is (250, 200).
  hud.DrawIconText("the light in the hall", 20.0f, {100.0f, 100.0f}, {400.0f, 300.0f}, 0.5f);
  ASSERT_EQ(list.Commands().size(), 1u);
  EXPECT_EQ(list.States()[list.Commands()[0].drawIndex].effect, 1.0f);
  EXPECT_EQ(list.Vertices()[0].colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.5f));
  const glm::vec4 b = Bounds(list, list.Commands()[0]);
  EXPECT_LE((b.z - b.x) / canvas.scale, 140.0f + 1.0f) << "wrapped at 140";
  EXPECT_NEAR(((b.x + b.z) / 2.0f - canvas.offset.x) / canvas.scale, 250.0f, 4.0f);
  EXPECT_NEAR(((b.y + b.w) / 2.0f - canvas.offset.y) / canvas.scale, 200.0f, 6.0f);
}

// Every binding draws one face texture, no glow.
class OneGlyph : public ui::PromptGlyphSource {
 public:
  PromptGlyph PromptGlyphFor(PromptBinding, const PromptFamily&) override {
    PromptGlyph g;
    g.texture = "face";
    return g;
  }
  // 42 marks the icon's picture, so the test can tell the icon's draw from the text's by its first
  // image; a name other than face gives 0.
  std::uint32_t PromptImage(std::string_view texture) override { return texture == "face" ? 42u : 0u; }
};

TEST_F(HudDrawTest, IconTextDrawsItsIconsAfterTheText) {
  OneGlyph glyphs;
  hud.glyphs = &glyphs;
  hud.DrawIconText("{accept} light", 20.0f, {100.0f, 100.0f}, {400.0f, 300.0f}, 0.5f);
  ASSERT_EQ(list.Commands().size(), 2u);
  EXPECT_EQ(list.States()[list.Commands()[0].drawIndex].effect, 1.0f);
  EXPECT_EQ(list.States()[list.Commands()[1].drawIndex].images[0], 42u);
  EXPECT_EQ(list.Vertices()[list.Commands()[1].firstVertex].colour.a, 0.5f);
  // The icon sits left of the word, inside the centred line.
  EXPECT_LT(Bounds(list, list.Commands()[1]).z, Bounds(list, list.Commands()[0]).x + 1.0f);
}

}  // namespace
}  // namespace hv::game
