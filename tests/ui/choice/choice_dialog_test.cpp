// The confirmation dialog on the CPU side: the button geometry, the pointer
// mapping, and the fills, frames and gradients the dialog appends, with and
// without a font.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/text/ffnt.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/choice/choice_dialog.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_text.h"

namespace hv::ui {
namespace {

// Answers each prompt lookup with an empty glyph or image 0, so the dialog can be drawn without
// any prompt artwork.
class NoGlyphs : public PromptGlyphSource {
 public:
  game::PromptGlyph PromptGlyphFor(PromptBinding, const PromptFamily&) override { return {}; }
  std::uint32_t PromptImage(std::string_view) override { return 0; }
};

// Letters with advance 6 at em 10 in a 64 x 64 atlas.
BitmapFont TestFont() {
  BitmapFont font;
  font.em = 10;
  font.padding = 1;
  // "Yes", "No" and "Not yet?" are fully covered. "Quit?" and "Return" are not, having no glyph
  // here for Q, u and R, but the tests still expect one text command for each.
  for (std::uint32_t code : std::string(" :?NOYaeinorsty")) {
    BitmapGlyph g;
    g.code = code;
    // The space has no area but keeps its advance of 6, so it moves the pen without adding ink.
    g.width = code == ' ' ? 0 : 5;
    g.height = code == ' ' ? 0 : 7;
    g.advance = 6;
    g.bearingY = 1;
    font.glyphs.push_back(g);
  }
  std::sort(font.glyphs.begin(), font.glyphs.end(),
            [](const BitmapGlyph& a, const BitmapGlyph& b) { return a.code < b.code; });
  font.atlasWidth = font.atlasHeight = 64;
  font.atlasTexture = 3;
  font.ready = true;
  return font;
}

// The box around a command's vertices in target pixels, as left, top, right, bottom. It starts
// inside out so that the first vertex replaces all four sides; a command without vertices would
// return it that way.
glm::vec4 Bounds(const UiDrawList& list, const UiDrawCommand& command) {
  glm::vec4 r(1e9f, 1e9f, -1e9f, -1e9f);
  for (std::uint32_t i = 0; i < command.vertexCount; ++i) {
    const glm::vec2 p = list.Vertices()[command.firstVertex + i].position;
    r = {std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y)};
  }
  return r;
}

TEST(ChoiceButtonRect, WidthsGapAndCentring) {
  struct Case {
    int n;
    float width;
  };
  // Three and four buttons fill a row of 820 with gaps of 40: 3 * 740/3 + 2 * 40 and 4 * 175 + 3 *
  // 40. Two take 380 each, a row of 800, and a single one takes 300. No choices at all is laid out
  // as one button.
  for (const Case c : {Case{0, 300.0f}, Case{1, 300.0f}, Case{2, 380.0f}, Case{3, 740.0f / 3.0f}, Case{4, 175.0f}}) {
    const int n = std::max(c.n, 1);
    const ChoiceRect first = ChoiceButtonRect(0, c.n, 0);
    const ChoiceRect last = ChoiceButtonRect(n - 1, c.n, 0);
    EXPECT_FLOAT_EQ(first.x1 - first.x0, c.width) << c.n;
    EXPECT_FLOAT_EQ((first.x0 + last.x1) / 2.0f, 640.0f) << c.n;
    EXPECT_EQ(first.y0, 392.0f);
    EXPECT_EQ(first.y1, 456.0f);
    if (n > 1) {
      EXPECT_FLOAT_EQ(ChoiceButtonRect(1, c.n, 0).x0 - first.x1, 40.0f) << c.n;
    }
  }
  EXPECT_EQ(ChoiceButtonRect(0, 2, 0), (ChoiceRect{240.0f, 392.0f, 620.0f, 456.0f}));
  EXPECT_EQ(ChoiceButtonRect(1, 2, 0), (ChoiceRect{660.0f, 392.0f, 1040.0f, 456.0f}));
  // The third argument is the language. In Arabic choice i takes the place of choice n - 1 - i, so
  // 3 of 4 lands where 0 stands otherwise.
  EXPECT_EQ(ChoiceButtonRect(0, 2, 9), ChoiceButtonRect(1, 2, 0)) << "Arabic puts the first choice rightmost";
  EXPECT_EQ(ChoiceButtonRect(3, 4, 9), ChoiceButtonRect(0, 4, 0));
}

// The pointer's origin is the canvas centre (640, 360) and its y axis is flipped: (2, 3) gives 640
// + 20 and 360 - 30.
TEST(PointerToCanvas, TenCanvasUnitsPerUnitYUp) {
  EXPECT_EQ(PointerToCanvas({0.0f, 0.0f}), glm::vec2(640.0f, 360.0f));
  EXPECT_EQ(PointerToCanvas({2.0f, 3.0f}), glm::vec2(660.0f, 330.0f));
  EXPECT_EQ(PointerToCanvas({-64.0f, -36.0f}), glm::vec2(0.0f, 720.0f));
}

// A target of twice the canvas size with no offset, so expected pixel values are canvas units
// times two. The record keeps its default dim, which adds no backdrop command; the command indices
// in the tests below count on that.
class ChoiceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.BeginFrame({2560, 1440});
    canvas.size = {2560.0f, 1440.0f};
    canvas.scale = 2.0f;
    record.text = "Quit?";
    record.choices = {"Yes", "No"};
    record.selected = 0;
    record.pulse = 1.0f;
  }
  // Reads the first vertex alone, which is enough for a flat fill; the gradients have to be
  // checked corner by corner.
  glm::vec4 Colour(std::size_t i) const { return list.Vertices()[list.Commands()[i].firstVertex].colour; }
  glm::vec4 Box(std::size_t i) const { return Bounds(list, list.Commands()[i]); }
  // The effect belongs to the draw state that the command's drawIndex names, and is cast here to
  // compare with the integer constants.
  std::uint32_t Effect(std::size_t i) const {
    return static_cast<std::uint32_t>(list.States()[list.Commands()[i].drawIndex].effect);
  }

  UiDrawList list;
  UiCanvas canvas;
  NoGlyphs glyphs;
  PromptFamily keyboard;
  TextChoices record;
};

TEST_F(ChoiceDialogTest, WithoutAFontDimPanelAndFrameOnly) {
  record.dim = 0.5f;
  DrawChoiceDialog(list, canvas, glyphs, nullptr, keyboard, record);
  ASSERT_EQ(list.Commands().size(), 6u);
  EXPECT_EQ(Box(0), glm::vec4(0.0f, 0.0f, 2560.0f, 1440.0f)) << "the dim covers the whole target";
  EXPECT_EQ(Colour(0), glm::vec4(0.0f, 0.0f, 0.0f, 0.5f));
  // The panel spans 190 to 1090 by 200 to 520 in canvas units.
  EXPECT_EQ(Box(1), glm::vec4(380.0f, 400.0f, 2180.0f, 1040.0f));
  EXPECT_EQ(Colour(1), glm::vec4(0.0f, 0.0f, 0.0f, 0.97f));
  // The frame: top, bottom, left, right bands two units wide.
  EXPECT_EQ(Box(2), glm::vec4(380.0f, 400.0f, 2180.0f, 404.0f));
  EXPECT_EQ(Box(3), glm::vec4(380.0f, 1036.0f, 2180.0f, 1040.0f));
  // The side bands start below the top band and end above the bottom one, so the translucent
  // corners are not blended twice.
  EXPECT_EQ(Box(4), glm::vec4(380.0f, 404.0f, 384.0f, 1036.0f));
  EXPECT_EQ(Box(5), glm::vec4(2176.0f, 404.0f, 2180.0f, 1036.0f));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(Effect(i), kUiEffectFill);
  EXPECT_EQ(Colour(2), glm::vec4(1.0f, 1.0f, 1.0f, 0.28f));
}

TEST_F(ChoiceDialogTest, NoDimDrawsNoBackdrop) {
  record.dim = 0.0f;
  DrawChoiceDialog(list, canvas, glyphs, nullptr, keyboard, record);
  EXPECT_EQ(list.Commands().size(), 5u);
}

TEST_F(ChoiceDialogTest, ButtonsHighlightAndLabels) {
  const BitmapFont font = TestFont();
  record.backText = "Return";
  DrawChoiceDialog(list, canvas, glyphs, &font, keyboard, record);
  // Panel 1 + frame 4 + question 1; selected: fill, 3 gradients, frame 4,
  // label; other: fill, frame 4, label; back line.
  ASSERT_EQ(list.Commands().size(), 1u + 4u + 1u + 9u + 6u + 1u);
  // Commands 0 to 5 are the panel, its frame and the question. The selected button takes 6 to 14,
  // the other 15 to 20, and the back line is 21.
  const std::size_t selected = 6;
  EXPECT_EQ(Box(selected), glm::vec4(480.0f, 784.0f, 1240.0f, 912.0f));
  EXPECT_EQ(Colour(selected), glm::vec4(1.0f, 1.0f, 1.0f, 0.12f));
  // The gradients over the inner rectangle (r shrunk by 3): 22 % rising,
  // the middle flat, 22 % falling.
  const float inner = 380.0f - 6.0f;
  // 374 * 0.22 = 82.28, so the rising strip runs from x 243 to 325.28.
  const float edge = inner * 0.22f;
  // Vertex 0 of a gradient quad lies on its left edge, 1 on its right edge and 2 on its bottom
  // edge; the checks below rely on this order.
  const auto corner = [&](std::size_t draw, int v) { return list.Vertices()[list.Commands()[draw].firstVertex + v]; };
  EXPECT_EQ(list.Commands()[selected + 1].vertexCount, 6u);
  EXPECT_FLOAT_EQ(corner(selected + 1, 0).position.x, 2.0f * 243.0f);
  EXPECT_FLOAT_EQ(corner(selected + 1, 1).position.x, 2.0f * (243.0f + edge));
  EXPECT_FLOAT_EQ(corner(selected + 1, 0).colour.a, 0.08f);
  EXPECT_FLOAT_EQ(corner(selected + 1, 1).colour.a, 0.34f);
  EXPECT_FLOAT_EQ(corner(selected + 2, 0).colour.a, 0.34f);
  EXPECT_FLOAT_EQ(corner(selected + 2, 1).colour.a, 0.34f);
  EXPECT_FLOAT_EQ(corner(selected + 3, 0).colour.a, 0.34f);
  EXPECT_FLOAT_EQ(corner(selected + 3, 1).colour.a, 0.08f);
  EXPECT_FLOAT_EQ(corner(selected + 3, 1).position.x, 2.0f * 617.0f);
  EXPECT_EQ(corner(selected + 1, 2).position.y, 2.0f * 453.0f);
  // Its frame three wide at 0.95, then its label at alpha 1.
  EXPECT_EQ(Box(selected + 4), glm::vec4(480.0f, 784.0f, 1240.0f, 790.0f));
  EXPECT_EQ(Colour(selected + 4), glm::vec4(1.0f, 1.0f, 1.0f, 0.95f));
  EXPECT_EQ(Effect(selected + 8), kUiEffectText);
  EXPECT_EQ(Colour(selected + 8), glm::vec4(1.0f));
  // The other button: 0.04, a frame two wide at 0.35, its label at 0.65.
  const std::size_t other = selected + 9;
  EXPECT_EQ(Box(other), glm::vec4(1320.0f, 784.0f, 2080.0f, 912.0f));
  EXPECT_EQ(Colour(other), glm::vec4(1.0f, 1.0f, 1.0f, 0.04f));
  EXPECT_EQ(Box(other + 1), glm::vec4(1320.0f, 784.0f, 2080.0f, 788.0f));
  EXPECT_EQ(Colour(other + 1), glm::vec4(1.0f, 1.0f, 1.0f, 0.35f));
  EXPECT_EQ(Colour(other + 5), glm::vec4(1.0f, 1.0f, 1.0f, 0.65f));
  // The back line at 0.6 inside its box.
  const std::size_t back = other + 6;
  EXPECT_EQ(Colour(back), glm::vec4(1.0f, 1.0f, 1.0f, 0.6f));
  const glm::vec4 b = Box(back);
  // The back line's box is 230 to 1050 by 470 to 504 in canvas units.
  EXPECT_GE(b.x, 2.0f * 230.0f);
  EXPECT_LE(b.z, 2.0f * 1050.0f);
  EXPECT_GE(b.y, 2.0f * 470.0f);
  EXPECT_LE(b.w, 2.0f * 504.0f);
}

TEST_F(ChoiceDialogTest, FadeZeroDrawsEverythingAtAlphaZero) {
  const BitmapFont font = TestFont();
  record.dim = 0.8f;
  // A fade below zero has to act as zero: multiplied in as it is, it would turn the alphas
  // negative.
  record.fade = -2.0f;
  record.backText = "Return";
  DrawChoiceDialog(list, canvas, glyphs, &font, keyboard, record);
  // The dialog still appends its commands when fully faded; without this check the loop below
  // could pass on an empty list.
  ASSERT_GT(list.Commands().size(), 20u);
  for (const UiDrawCommand& c : list.Commands()) {
    const float effect = list.States()[c.drawIndex].effect;
    // Draws with an effect other than fill or text are passed over.
    if (effect != static_cast<float>(kUiEffectFill) && effect != static_cast<float>(kUiEffectText)) continue;
    for (std::uint32_t i = 0; i < c.vertexCount; ++i) EXPECT_EQ(list.Vertices()[c.firstVertex + i].colour.a, 0.0f);
  }
}

TEST_F(ChoiceDialogTest, ArabicDrawsTheSelectedFirstChoiceRightmost) {
  record.language = 9;
  const BitmapFont font = TestFont();
  DrawChoiceDialog(list, canvas, glyphs, &font, keyboard, record);
  // The first choice is still drawn first, so its fill stays command 6 and only its place changes;
  // the alpha of 0.12 marks it as the selected one.
  EXPECT_EQ(Box(6), glm::vec4(1320.0f, 784.0f, 2080.0f, 912.0f));
  EXPECT_EQ(Colour(6), glm::vec4(1.0f, 1.0f, 1.0f, 0.12f));
}

TEST_F(ChoiceDialogTest, AQuestionWithALineFeedDrawsTwoCentredLinesInItsBox) {
  // A question of two lines (as the survival promotion's) breaks at the line
  // feed: as tall as two lines, as wide as its longer line, inside the box.
  const BitmapFont font = TestFont();
  // Each call begins a new frame, so that command 5 is again the question just set and not one
  // from an earlier call.
  const auto question = [&](const char* text) {
    list.BeginFrame({2560, 1440});
    record.text = text;
    DrawChoiceDialog(list, canvas, glyphs, &font, keyboard, record);
    EXPECT_EQ(Effect(5), kUiEffectText) << text;
    return Box(5);
  };
  const glm::vec4 one = question("Not yet?");
  const glm::vec4 two = question("Not\nyet?");
  // The longer line of "Not\nyet?" on its own: four advances against three. Joined on one line,
  // the text would be about twice as wide.
  const glm::vec4 longer = question("yet?");
  EXPECT_NEAR(two.z - two.x, longer.z - longer.x, 0.01f) << "the lines are not joined";
  // The boxes enclose glyph quads and not whole line heights, so two lines need not measure
  // exactly twice one; 1.8 leaves room for that.
  EXPECT_GT(two.w - two.y, 1.8f * (one.w - one.y));
  EXPECT_NEAR(two.x, longer.x, 0.01f) << "centred as the longer line alone";
  EXPECT_GE(two.x, 2.0f * 230.0f);
  EXPECT_LE(two.z, 2.0f * 1050.0f);
  // The question's box is 230 to 1050 by 226 to 372 in canvas units.
  EXPECT_GE(two.y, 2.0f * 226.0f);
  EXPECT_LE(two.w, 2.0f * 372.0f);
}

TEST(ChoiceDialogText, QuestionBackAndChoicesJoined) {
  TextChoices record;
  record.text = "Q";
  record.backText = "B";
  record.choices = {"1", "2"};
  // Each field has its own character, so the result shows the order as well: question, back text,
  // then the choices, with no separator.
  EXPECT_EQ(ChoiceDialogText(record), "QB12");
}

}  // namespace
}  // namespace hv::ui
