// The date's screen on the CPU draw list: a date without services whose
// script, texts and state the tests set, drawn with a font of our own
// (every printable ASCII character a 3 x 5 box advancing 4 of em 10) at
// layout origin (0, 0) and scale 1 unless a case says otherwise. The draws
// are told apart by what they are: hearts are 144 vertices, frames a fill
// quad followed by 24 border vertices, texts draws of the text effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/text/ffnt.h"
#include "game/date/date_typing.h"
#include "game/date/nerith_date.h"
#include "support/common/log_capture.h"
#include "support/ui/text_writers.h"
#include "ui/text/text_layout.h"

namespace hv::game {
namespace {

using ui::UiDrawCommand;

// A 10-unit font of hollow boxes for the printable ASCII letters and a
// narrow space.
test::ui::FfntSpec AsciiFont() {
  test::ui::FfntSpec font;
  // Sizes in the tests follow from the em: an advance of 4 out of 10 means that a letter drawn at
  // size 10 moves the pen 4 units, at size 44 it moves 17.6.
  font.em = 10;
  font.log2Width = 7;
  font.log2Height = 7;
  const std::vector<std::string> box = {"###", "#.#", "#.#", "#.#", "###"};
  std::uint8_t plane = 0;
  // The space advances by 2 and has no rows, so it takes up width but draws no quad. Counts of
  // glyph quads therefore leave blanks out.
  font.glyphs.push_back({' ', 0, 2, 0, 0, 0, {}});
  for (std::uint32_t c = 0x21; c < 0x7F; ++c) font.glyphs.push_back({c, plane, 4, 1, 2, 0, box});
  return font;
}

// Starts inside out, so the first vertex replaces both corners. A draw without vertices would keep
// min above max.
struct Bounds {
  glm::vec2 min{1e9f}, max{-1e9f};
};

// A test sets the date's public fields, calls Draw, and searches the list by vertex count, colour,
// effect or image. Nothing runs the date's clock, so timers such as waitTime, tear and glitch
// stand exactly where the test put them.
class DateDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(font.Load(ByteSpan(test::ui::WriteFfnt(AsciiFont()).bytes)));
    // No texture is uploaded here, so the atlas size is filled in by hand; it is 2 to the 7th, as
    // the font declares.
    font.atlasWidth = font.atlasHeight = 128;
    date.SetFonts(
        [this](int id, int language, std::string_view text) -> const ui::BitmapFont* {
          // The text is copied because the view may not outlive the call.
          coveringAsks.push_back({id, language, std::string(text)});
          // Reads the member at each call, so a test could swap the font after SetUp.
          return covering;
        },
        [this](int id, int language, std::string_view) -> const ui::BitmapFont* {
          plainAsks.push_back({id, language, {}});
          return plain;
        });
    date.phase = NerithDatePhase::Running;
    date.sceneShown = true;
  }

  // The runner over `script`, moved to its first step.
  void Script(const std::string& script) {
    std::string error;
    ASSERT_TRUE(date.script.Parse(script, &error)) << error;
    date.runner = std::make_unique<DateRunner>(&date.script);
    date.runner->Reset();
    // One step is taken at once, so a script that begins with a choice is already waiting at its
    // menu and one that begins with a line is showing it.
    date.Advance();
  }

  void Draw(glm::vec2 window = {1280.0f, 720.0f}, glm::vec2 origin = {0.0f, 0.0f}, float scale = 1.0f,
            ui::UiDrawState intro = ui::UiDrawState(0)) {
    // Starts the list afresh, so what the helpers find belongs to the latest Draw alone.
    list.BeginFrame({static_cast<std::uint32_t>(window.x), static_cast<std::uint32_t>(window.y)});
    ui::UiCanvas canvas;
    canvas.size = window;
    canvas.offset = origin;
    canvas.scale = scale;
    date.Draw(list, canvas, window, intro);
  }

  // A command holds offsets and no vertices of its own. A copy kept from before another Draw would
  // be read against the new frame's vertices, so it has to be used up first.
  const ui::UiVertex& Vertex(const UiDrawCommand& c, std::size_t i = 0) const {
    return list.Vertices()[c.firstVertex + i];
  }
  // States are stored one per draw and found by the draw's index, not by its place in a filtered
  // list.
  float Effect(const UiDrawCommand& c) const { return list.States()[c.drawIndex].effect; }
  Bounds BoundsOf(const UiDrawCommand& c) const {
    Bounds b;
    for (std::uint32_t i = 0; i < c.vertexCount; ++i) {
      b.min = glm::min(b.min, Vertex(c, i).position);
      b.max = glm::max(b.max, Vertex(c, i).position);
    }
    return b;
  }
  // Keeps the drawing order, which the tests lean on when they pick the first, third or last
  // match.
  std::vector<UiDrawCommand> Where(const std::function<bool(const UiDrawCommand&)>& keep) const {
    std::vector<UiDrawCommand> out;
    for (const UiDrawCommand& c : list.Commands()) {
      if (keep(c)) out.push_back(c);
    }
    return out;
  }
  std::vector<UiDrawCommand> Hearts() const {
    return Where([](const UiDrawCommand& c) { return c.vertexCount == 144; });
  }
  std::vector<UiDrawCommand> Texts() const {
    return Where([this](const UiDrawCommand& c) { return Effect(c) == static_cast<float>(ui::kUiEffectText); });
  }
  // Quads (one draw of two triangles) of exactly this colour.
  std::vector<UiDrawCommand> Quads(glm::vec4 colour) const {
    // Compares the first vertex exactly, alpha included. That keeps apart fills that differ in
    // nothing but alpha, such as the text box at 0.93 and the leave frame at 0.9.
    return Where([&](const UiDrawCommand& c) { return c.vertexCount == 6 && Vertex(c).colour == colour; });
  }
  // The border drawn right after the fill quad `fill`; its width from the
  // top bar.
  float BorderWidth(const UiDrawCommand& fill) const {
    // The next command is indexed directly, so `fill` must not be the last draw of the frame. A
    // following draw that is no border gives a width of 0.
    const UiDrawCommand& next = list.Commands()[fill.drawIndex + 1];
    if (next.vertexCount != 24) return 0.0f;
    // The 24 vertices are four bars of two triangles; vertex 0 lies on the top bar's upper edge
    // and vertex 2 on its lower one.
    return Vertex(next, 2).position.y - Vertex(next, 0).position.y;
  }

  struct Ask {
    int id = 0, language = 0;
    std::string text;
  };
  ui::BitmapFont font;
  // With a covering font in place the plain one is not needed, so it stays null and its list of
  // asks stays empty unless something falls back to it.
  const ui::BitmapFont* covering = &font;
  const ui::BitmapFont* plain = nullptr;
  std::vector<Ask> coveringAsks, plainAsks;
  // All services are null, which Draw has to cope with in every test here.
  NerithDate date{nullptr, nullptr, nullptr, nullptr};
  ui::UiDrawList list;
};

constexpr glm::vec4 kBoxFill{1.0f, 0.97f, 0.98f, 0.93f};
constexpr glm::vec4 kPlateFill{1.0f, 0.7f, 0.82f, 1.0f};
constexpr glm::vec4 kCursorFill{1.0f, 0.74f, 0.85f, 0.97f};
constexpr glm::vec4 kOptionFill{1.0f, 0.98f, 0.99f, 0.93f};
constexpr glm::vec4 kFilled{1.0f, 0.38f, 0.6f, 1.0f};
constexpr glm::vec4 kDarkText{0.3f, 0.16f, 0.22f, 1.0f};
constexpr glm::vec4 kSoftText{0.36f, 0.26f, 0.42f, 1.0f};
constexpr glm::vec4 kRed{0.75f, 0.05f, 0.15f, 1.0f};

// --- hearts ---------------------------------------------------------------------------

TEST_F(DateDrawTest, HeartsFillByAffection) {
  Script("say nerith l1\n");
  date.wait = NerithDateWait::None;  // no text box
  // The pairs fit (affection + 2) / 4 rounded down and held between 0 and 5: 5 gives 1, 6 gives 2,
  // and 22 would give 6 but stays at 5. The negative values check that nothing goes below an empty
  // row.
  for (const auto& [affection, filled] : std::vector<std::pair<int, int>>{
           {1, 0}, {2, 1}, {5, 1}, {6, 2}, {21, 5}, {22, 5}, {400, 5}, {-5, 0}, {-6, 0}}) {
    date.runner->affection = affection;
    Draw();
    const std::vector<UiDrawCommand> hearts = Hearts();
    // Five hearts of two draws each, the outer one directly followed by its inner one, so even
    // places are outer and odd places inner.
    ASSERT_EQ(hearts.size(), 10u) << affection;
    int inner = 0;
    for (std::size_t i = 0; i < 10; i += 2) {
      const float x = 1082.0f + 34.0f * static_cast<float>(i / 2);
      // Outer 30 and inner 24: the hub 1.5 a above the centre, the curve
      // 16 a to each side.
      for (const auto& [heart, size] :
           std::vector<std::pair<UiDrawCommand, float>>{{hearts[i], 30.0f}, {hearts[i + 1], 24.0f}}) {
        // For the outer heart a is 30 / 34 = 0.882, which puts the hub at y 35.68 and the sides
        // 14.1 from the centre.
        const float a = size / 34.0f;
        EXPECT_FLOAT_EQ(Vertex(heart).position.x, x);
        EXPECT_FLOAT_EQ(Vertex(heart).position.y, 37.0f - 1.5f * a);
        const Bounds b = BoundsOf(heart);
        EXPECT_NEAR(b.min.x, x - 16.0f * a, 1e-3f);
        EXPECT_NEAR(b.max.x, x + 16.0f * a, 1e-3f);
      }
      EXPECT_EQ(Vertex(hearts[i]).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.7f));
      if (Vertex(hearts[i + 1]).colour == kFilled) ++inner;
    }
    EXPECT_EQ(inner, filled) << affection;
  }
  // Both titles take the screen for themselves, so the affection row must be gone although the
  // runner is still there.
  for (const NerithDateWait title : {NerithDateWait::SceneTitle, NerithDateWait::EndingTitle}) {
    date.wait = title;
    date.waitTime = 1.0f;
    Draw();
    EXPECT_TRUE(Hearts().empty());
  }
}

// --- the choice menu --------------------------------------------------------------------

TEST_F(DateDrawTest, TheMenuStandsCentredAndHandsBackItsFrames) {
  for (const int n : {1, 3, 4}) {
    SCOPED_TRACE(n);
    std::string script = "choice c1\n";
    for (int i = 0; i < n; ++i) script += "option o" + std::to_string(i) + " 1\n";
    Script(script + "end\nsay nerith l1\n");
    ASSERT_EQ(date.wait, NerithDateWait::Choice);
    // The cursor on the last option makes the plain frames line up with the options before it, so
    // others[i] is option i.
    date.cursor = n - 1;
    Draw();
    ASSERT_EQ(date.choiceRects.size(), static_cast<std::size_t>(n));
    // A row is 72 units, a frame of 56 and a gap of 16, and the gap after the last row is taken
    // off before halving. One option starts at 242, three at 170, four at 134, so the menu stays
    // centred on 270.
    const float y0 = 270.0f - (72.0f * static_cast<float>(n) - 16.0f) / 2.0f;
    const std::vector<UiDrawCommand> cursorFrames = Quads(kCursorFill);
    const std::vector<UiDrawCommand> others = Quads(kOptionFill);
    ASSERT_EQ(cursorFrames.size(), 1u);
    ASSERT_EQ(others.size(), static_cast<std::size_t>(n - 1));
    for (int i = 0; i < n; ++i) {
      const glm::vec4 r = date.choiceRects[static_cast<std::size_t>(i)];
      EXPECT_EQ(r, glm::vec4(340.0f, y0 + 72.0f * i, 940.0f, y0 + 72.0f * i + 56.0f));
      const UiDrawCommand& frame = i == n - 1 ? cursorFrames[0] : others[static_cast<std::size_t>(i)];
      const Bounds b = BoundsOf(frame);
      // The rectangles handed back for the pointer must be the frames actually drawn; if they
      // drifted apart, a click would pick another option than the one under it.
      EXPECT_EQ(glm::vec4(b.min, b.max), r);
      EXPECT_FLOAT_EQ(BorderWidth(frame), i == n - 1 ? 4.0f : 2.0f);
    }
    if (n == 4) {
      EXPECT_FLOAT_EQ(date.choiceRects.front().y, 134.0f);
      EXPECT_FLOAT_EQ(date.choiceRects.back().w, 406.0f);
    }
  }
}

// --- the text box -------------------------------------------------------------------------

TEST_F(DateDrawTest, TheTextBoxShowsForLinesMenusAndAHeldLine) {
  struct Case {
    NerithDateWait wait;
    bool lineShown;
    bool box;
  };
  // A blocked script keeps the box while a line is up, so an effect between two lines does not
  // make it vanish; without a line there is nothing to hold. A pause hides the box even though the
  // line is still set.
  for (const Case c : {Case{NerithDateWait::Line, true, true}, Case{NerithDateWait::Choice, true, true},
                       Case{NerithDateWait::Blocked, true, true}, Case{NerithDateWait::Blocked, false, false},
                       Case{NerithDateWait::Pause, true, false}, Case{NerithDateWait::None, true, false},
                       Case{NerithDateWait::SceneTitle, true, false}}) {
    date.wait = c.wait;
    date.lineKey = c.lineShown ? "l1" : "";
    date.lineText = c.lineShown ? "Hello" : "";
    date.speaker = "nerith";
    Draw();
    const std::vector<UiDrawCommand> boxes = Quads(kBoxFill);
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u) << static_cast<int>(c.wait);
    if (!c.box) continue;
    const Bounds b = BoundsOf(boxes[0]);
    EXPECT_EQ(b.min, glm::vec2(140.0f, 528.0f));
    EXPECT_EQ(b.max, glm::vec2(1140.0f, 694.0f));
    EXPECT_FLOAT_EQ(BorderWidth(boxes[0]), 4.0f);
  }
}

TEST_F(DateDrawTest, TheNamePlateAndTheLineColourFollowTheSpeaker) {
  date.texts.english = {{"name_you", "You"}, {"name_nerith", "Nerith"}, {"name_glitch", "NERITH"}};
  date.wait = NerithDateWait::Line;
  date.lineKey = "l1";
  date.lineText = "Hello there";
  date.lineLength = CountUtf8Chars(date.lineText);
  // Far above the 11 characters of the line, so it counts as fully typed and the whole text is
  // drawn.
  date.typed = 100.0f;
  struct Case {
    const char* speaker;
    bool plate;
    glm::vec4 colour;
  };
  for (const Case c : {Case{"you", true, kSoftText}, Case{"nerith", true, kDarkText}, Case{"none", false, kSoftText},
                       Case{"glitch", true, kDarkText}}) {
    SCOPED_TRACE(c.speaker);
    date.speaker = c.speaker;
    date.totalTime = 0.0f;
    Draw();
    const std::vector<UiDrawCommand> plates = Quads(kPlateFill);
    ASSERT_EQ(plates.size(), c.plate ? 1u : 0u);
    const std::vector<UiDrawCommand> texts = Texts();
    // The affection label, the name, the line, the buttons' labels, then
    // the menu hint's label.
    ASSERT_EQ(texts.size(), c.plate ? 6u : 5u);
    // The name is drawn before the line, so the line moves from place 2 to place 1 when the
    // speaker has no plate.
    const UiDrawCommand& line = texts[c.plate ? 2 : 1];
    if (c.plate) {
      EXPECT_FLOAT_EQ(BorderWidth(plates[0]), 3.0f);
      EXPECT_EQ(Vertex(texts[1]).colour, glm::vec4(1.0f));
    }
    // At this time the glitch speaker's line is not red (checked apart).
    if (std::string_view(c.speaker) != "glitch") {
      EXPECT_EQ(Vertex(line).colour, c.colour);
    }
  }
}

TEST_F(DateDrawTest, TheLineShowsItsTypedGlyphs) {
  date.wait = NerithDateWait::Line;
  date.speaker = "none";
  date.lineKey = "l1";
  date.lineText = "abcdefgh";  // blanks have no ink, so every character is a quad
  date.lineLength = 8;
  // The typed count is cut down to whole characters, so 0.99 still shows none and 3.7 shows three.
  // A count past the end, 9 of 8, shows the eight there are.
  for (const auto& [typed, glyphs] :
       std::vector<std::pair<float, unsigned>>{{0.0f, 0u}, {0.99f, 0u}, {3.7f, 3u}, {8.0f, 8u}, {9.0f, 8u}}) {
    date.typed = typed;
    Draw();
    const std::vector<UiDrawCommand> texts = Texts();
    // Without glyphs the line adds no draw: the affection label comes first.
    const std::size_t lineDraws = texts.size() - 4;  // the label, two buttons, the hint
    ASSERT_EQ(lineDraws, glyphs == 0 ? 0u : 1u) << typed;
    if (glyphs > 0) {
      // Two triangles a glyph and a single draw for the whole line, so three typed letters are 18
      // vertices.
      EXPECT_EQ(texts[1].vertexCount, 6 * glyphs) << typed;
    }
  }
}

TEST_F(DateDrawTest, TheTypedOutHeartBlinksOnceASecond) {
  date.wait = NerithDateWait::Line;
  date.speaker = "nerith";
  date.lineKey = "l1";
  date.lineText = "Hi";
  date.lineLength = 2;
  // Without a runner the row of hearts is still drawn, as the ten below show.
  date.runner = nullptr;
  for (const auto& [typed, time, blinkHeart] : std::vector<std::tuple<float, float, bool>>{
           {2.0f, 0.25f, true}, {2.0f, 0.75f, false}, {1.0f, 0.25f, false}, {2.0f, 3.5f, true}}) {
    date.typed = typed;
    date.totalTime = time;
    Draw();
    // Ten affection hearts, and the blinking one at (1110, 672).
    const std::vector<UiDrawCommand> hearts = Hearts();
    // The extra heart needs both a finished line and the right part of the second: at 0.25 it
    // shows with 2 of 2 typed but not with 1 of 2, and at 0.75 it is off. The time 3.5 shows that
    // only the fraction counts and that the half second itself is still on.
    ASSERT_EQ(hearts.size(), blinkHeart ? 11u : 10u) << time;
    if (blinkHeart) {
      EXPECT_FLOAT_EQ(Vertex(hearts.back()).position.x, 1110.0f);
    }
  }
}

TEST_F(DateDrawTest, TheGlitchShakesTheBoxAndPlateButNotTheHeartsOrTheMenu) {
  Script("choice c1\noption a 1\noption b 1\nend\n");
  date.speaker = "nerith";
  date.lineKey = "l1";
  date.lineText = "Stay with me";
  date.typed = 100.0f;
  date.glitch = 1.0f;
  bool moved = false;
  int red = 0, frames = 0;
  for (int tick = 0; tick < 80; ++tick) {
    // Steps of 1/20 s over four seconds. The shake and the colour depend on the clock, so one
    // picture could happen to stand still or keep its colour; the loop needs to meet both states.
    date.totalTime = static_cast<float>(tick) / 20.0f;
    Draw();
    // at() throws if the box is missing, where a plain index would read past the end.
    const Bounds box = BoundsOf(Quads(kBoxFill).at(0));
    const Bounds plate = BoundsOf(Quads(kPlateFill).at(0));
    // The shift is taken from the box and then expected in the plate and the auto button too, so
    // the three have to share one offset per picture and not draw one each.
    const glm::vec2 j = box.min - glm::vec2(140.0f, 528.0f);
    EXPECT_LE(std::fabs(j.x), 4.0f);
    EXPECT_LE(std::fabs(j.y), 2.0f);
    EXPECT_NEAR(plate.min.x - 166.0f, j.x, 1e-3f);
    EXPECT_NEAR(plate.min.y - 498.0f, j.y, 1e-3f);
    moved = moved || j != glm::vec2(0.0f);
    // The auto button moves with the box; the hearts and the menu stay.
    EXPECT_NEAR(date.autoRect.x, 886.0f + j.x, 1e-3f);
    EXPECT_FLOAT_EQ(Vertex(Hearts().at(0)).position.x, 1082.0f);
    // Two options start at 270 - (144 - 16) / 2 = 206. The frame must stay exactly there, since it
    // is also what the pointer is tested against.
    EXPECT_EQ(date.choiceRects.at(0), glm::vec4(340.0f, 206.0f, 940.0f, 262.0f));
    ++frames;
    if (Vertex(Texts().at(2)).colour == kRed) ++red;
  }
  EXPECT_TRUE(moved);
  EXPECT_GT(red, 0);
  // Red has to come and go: at least one picture with it and at least one without.
  EXPECT_LT(red, frames);
  // Without the glitch nothing moves and the line keeps its colour.
  date.glitch = 0.0f;
  Draw();
  EXPECT_EQ(BoundsOf(Quads(kBoxFill).at(0)).min, glm::vec2(140.0f, 528.0f));
  EXPECT_EQ(Vertex(Texts().at(2)).colour, kDarkText);
}

// --- auto and skip ----------------------------------------------------------------------------

TEST_F(DateDrawTest, AutoAndSkipAreHandedBackAndLightUp) {
  date.wait = NerithDateWait::Line;
  date.speaker = "nerith";
  date.lineKey = "l1";
  date.lineText = "Hi";
  constexpr glm::vec4 kOn{0.96f, 0.55f, 0.72f, 0.95f};
  struct Case {
    bool on, over;
    float fillAlpha;  // of the white, when off
  };
  // Pointing at the button raises the white from 0.75 to 0.95 while it is off. While it is on the
  // pink fill is the same with or without the pointer.
  for (const Case c : {Case{false, false, 0.75f}, Case{false, true, 0.95f}, Case{true, false, 0.0f},
                       Case{true, true, 0.0f}}) {
    date.skip = c.on;
    date.pointerInUse = true;
    // The first point lies inside the skip button, x 1006 to 1116 and y 502 to 530; the second is
    // away from both buttons.
    date.pointer = c.over ? glm::vec2(1050.0f, 515.0f) : glm::vec2(10.0f, 10.0f);
    Draw();
    EXPECT_EQ(date.autoRect, glm::vec4(886.0f, 502.0f, 996.0f, 530.0f));
    EXPECT_EQ(date.skipRect, glm::vec4(1006.0f, 502.0f, 1116.0f, 530.0f));
    const glm::vec4 fill = c.on ? kOn : glm::vec4(1.0f, 1.0f, 1.0f, c.fillAlpha);
    // Found by its corner because the fill's colour is what is being tested. The border shares
    // that corner, and the count of 6 leaves it out.
    const std::vector<UiDrawCommand> skips = Where([&](const UiDrawCommand& d) {
      return d.vertexCount == 6 && BoundsOf(d).min == glm::vec2(1006.0f, 502.0f);
    });
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(Vertex(skips[0]).colour, fill) << c.on << c.over;
    EXPECT_FLOAT_EQ(BorderWidth(skips[0]), 2.0f);
    // The label: white while on, else dark.
    EXPECT_EQ(Vertex(Texts().back()).colour, c.on ? glm::vec4(1.0f) : kDarkText);
  }
}

// --- titles --------------------------------------------------------------------------------------

TEST_F(DateDrawTest, TheSceneTitleFadesInAndOut) {
  date.wait = NerithDateWait::SceneTitle;
  date.sceneTitle = "The First Cup";
  // The times run downwards, as waitTime is what is left of the 2.4 s.
  for (const float w : {2.4f, 2.3f, 2.1f, 1.2f, 0.2f, 0.0f}) {
    date.waitTime = w;
    Draw();
    // The first factor fades out at the end, the second fades in at the start. 2.3 gives 0.1 / 0.3
    // = 0.33, 2.1 and 1.2 give 1, and 0.2 gives 0.57.
    const float a = std::min(w / 0.35f, 1.0f) * std::min((2.4f - w) / 0.3f, 1.0f);
    const std::vector<UiDrawCommand> bands =
        Where([](const UiDrawCommand& c) { return c.vertexCount == 12; });
    // At both ends, 2.4 and 0, the alpha is 0 and neither the band nor the text may be drawn at
    // all.
    if (!(a > 0.0f)) {
      EXPECT_TRUE(bands.empty()) << w;
      EXPECT_TRUE(Texts().empty()) << w;
      continue;
    }
    ASSERT_EQ(bands.size(), 1u) << w;
    EXPECT_EQ(BoundsOf(bands[0]).min, glm::vec2(0.0f, 290.0f));
    EXPECT_EQ(BoundsOf(bands[0]).max, glm::vec2(1280.0f, 430.0f));
    EXPECT_NEAR(Vertex(bands[0]).colour.a, 0.92f * a, 1e-5f) << w;
    // The title is the one text on the screen: no affection label, line or button labels beside
    // it.
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NEAR(Vertex(Texts()[0]).colour.a, a, 1e-5f) << w;
  }
}

TEST_F(DateDrawTest, TheEndingTitleByEnding) {
  date.wait = NerithDateWait::EndingTitle;
  date.endingTitle = "The End";
  date.waitTime = 4.25f;  // a = 0.25 / 0.6
  // A quarter second into the 4.5 s the fade stands at 0.417, part of the way, so a missing alpha
  // factor would show in the colours below.
  const float a = (4.5f - 4.25f) / 0.6f;
  const glm::vec4 kPeach{1.0f, 0.86f, 0.74f, 0.9f * a};
  const glm::vec4 kLavender{0.82f, 0.76f, 0.98f, 0.9f * a};
  for (const std::string ending : {"bad", "true", "good", ""}) {
    SCOPED_TRACE(ending);
    date.endingName = ending;
    Draw();
    const std::vector<UiDrawCommand> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    // The bad ending is a single flat black quad with red text. The other endings have a gradient
    // of two quads, 12 vertices.
    if (ending == "bad") {
      ASSERT_EQ(Quads({0.0f, 0.0f, 0.0f, 0.9f * a}).size(), 1u);
      EXPECT_EQ(Vertex(texts[0]).colour, glm::vec4(0.85f, 0.1f, 0.12f, a));
      continue;
    }
    const std::vector<UiDrawCommand> gradients = Where([](const UiDrawCommand& c) { return c.vertexCount == 12; });
    ASSERT_EQ(gradients.size(), 1u);
    EXPECT_EQ(Vertex(gradients[0]).colour, glm::vec4(1.0f, 0.78f, 0.86f, 0.9f * a));
    // Vertex 0 belongs to the first quad and vertex 10 to the second, which carries the colour
    // that depends on the ending. Only "true" gets lavender; any other ending but the bad one
    // falls to peach.
    EXPECT_EQ(Vertex(gradients[0], 10).colour, ending == "true" ? kLavender : kPeach);
    EXPECT_EQ(Vertex(texts[0]).colour, glm::vec4(kDarkText.r, kDarkText.g, kDarkText.b, a));
  }
}

// --- the table picture ---------------------------------------------------------------------------

TEST_F(DateDrawTest, TheTableStandsOnTheLayoutAndMirrorsIntoSideBars) {
  date.wait = NerithDateWait::None;
  // An image handle and an aspect of 4, so across the layout's 1280 units the table is 320 high
  // and stands on the bottom edge, from 400 to 720.
  date.tablePicture = {42, 4.0f};
  date.lights[3] = {0.8f, 0.6f, 0.4f};
  date.lightLevel = 0.5f;
  // The picture is tinted by the last of the four light colours and dimmed by the level: at 0.5
  // the factor is 1 - 0.425 = 0.575, which turns 0.8 into 0.46. The alpha is not dimmed.
  const glm::vec4 colour(glm::vec3(0.8f, 0.6f, 0.4f) * (1.0f - 0.85f * 0.5f), 1.0f);
  const auto tables = [this] {
    return Where([this](const UiDrawCommand& c) { return list.States()[c.drawIndex].images[0] == 42u; });
  };
  Draw();  // 16:9
  ASSERT_EQ(tables().size(), 1u);
  const UiDrawCommand table = tables()[0];
  EXPECT_EQ(BoundsOf(table).min, glm::vec2(0.0f, 720.0f - 320.0f));
  EXPECT_EQ(BoundsOf(table).max, glm::vec2(1280.0f, 720.0f));
  EXPECT_EQ(Vertex(table).colour, colour);
  EXPECT_EQ(Effect(table), static_cast<float>(ui::kUiEffectImage));

  // The layout stays 1280 wide and begins at x 160, which leaves a bar of 160 on either side.
  Draw({1600.0f, 720.0f}, {160.0f, 0.0f}, 1.0f);  // wider than 16:9
  const std::vector<UiDrawCommand> parts = tables();
  ASSERT_EQ(parts.size(), 3u);
  const float strip = 160.0f / 1280.0f;
  struct Part {
    float x0, x1, u0, u1;  // pixels and texture u at the left and right edge
  };
  // A bar shows the neighbouring 160 / 1280 = 0.125 of the picture, turned round. Texture u is 0
  // on both sides of the seam at x 160 and 1 on both sides of the one at 1440, so the table runs
  // on without a visible edge.
  const Part expected[3] = {{160.0f, 1440.0f, 0.0f, 1.0f}, {0.0f, 160.0f, strip, 0.0f}, {1440.0f, 1600.0f, 1.0f, 1.0f - strip}};
  for (int i = 0; i < 3; ++i) {
    const Bounds b = BoundsOf(parts[static_cast<std::size_t>(i)]);
    EXPECT_FLOAT_EQ(b.min.x, expected[i].x0) << i;
    EXPECT_FLOAT_EQ(b.max.x, expected[i].x1) << i;
    EXPECT_FLOAT_EQ(b.min.y, 400.0f) << i;
    // The texture u at the quad's left and right pixel edges.
    for (std::uint32_t v = 0; v < 6; ++v) {
      // The corners are told apart by an exact comparison, which holds because the bounds were
      // taken from these same vertices.
      const ui::UiVertex& vertex = Vertex(parts[static_cast<std::size_t>(i)], v);
      EXPECT_FLOAT_EQ(vertex.texcoord.x, vertex.position.x == b.min.x ? expected[i].u0 : expected[i].u1) << i;
    }
  }
}

// --- the end fade and the intro ------------------------------------------------------------------

TEST_F(DateDrawTest, TheEndFadesToBlackAndBack) {
  // With the scene hidden the fade is the one thing left to draw, so the list can be checked for a
  // single command.
  date.sceneShown = false;
  const auto smooth = [](float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
  };
  for (const float t : {0.0f, 0.2f, 0.4f, 0.79f, 0.8f, 1.2f, 1.6f, 2.0f}) {
    date.phase = NerithDatePhase::Ending;
    date.phaseTime = t;
    Draw();
    ASSERT_EQ(list.Commands().size(), 1u);
    // Black deepens for 0.8 s and lifts for another 0.8 s. 0.2 gives 0.156, 0.4 and 1.2 give 0.5,
    // and at 0.8 the second branch starts from full black, so there is no jump between the halves.
    // Past 1.6 the clamp keeps it at 0.
    const float alpha = t < 0.8f ? smooth(t / 0.8f) : 1.0f - smooth((t - 0.8f) / 0.8f);
    EXPECT_NEAR(Vertex(list.Commands()[0]).colour.a, alpha, 1e-6f) << t;
    EXPECT_EQ(BoundsOf(list.Commands()[0]).max, glm::vec2(1280.0f, 720.0f));
  }
  date.phase = NerithDatePhase::Finished;
  Draw();
  ASSERT_EQ(list.Commands().size(), 1u);
  // After the end the quad is still drawn, but with an alpha of 0 it covers nothing.
  EXPECT_EQ(Vertex(list.Commands()[0]).colour.a, 0.0f);
}

TEST_F(DateDrawTest, TheIntroStaticHeartFlashAndLogo) {
  date.sceneShown = false;
  date.phase = NerithDatePhase::Intro;
  const auto staticLines = [this] {
    return Where([this](const UiDrawCommand& c) { return Effect(c) == static_cast<float>(ui::kUiEffectStaticLines); });
  };
  const ui::UiDrawState noise(9);
  // The static lines: not from the menu, with a picture, while k > 0.
  for (const auto& [fromMenu, image, t, lines] : std::vector<std::tuple<bool, std::uint32_t, float, bool>>{
           {false, 9u, 0.5f, true}, {true, 9u, 0.5f, false}, {false, 0u, 0.5f, false}, {false, 9u, 1.8f, false},
           {false, 9u, 0.0f, false}}) {
    // Each row fails one condition at a time: coming from the menu, having no picture, or a time
    // at which the lines are not running.
    date.request.fromMenu = fromMenu;
    date.phaseTime = t;
    Draw({1280.0f, 720.0f}, {0.0f, 0.0f}, 1.0f, ui::UiDrawState(image));
    EXPECT_EQ(!staticLines().empty(), lines) << fromMenu << image << t;
    for (const UiDrawCommand& c : staticLines()) {
      EXPECT_EQ(BoundsOf(c).max.x, 1280.0f);
      EXPECT_FLOAT_EQ(list.States()[c.drawIndex].effectParameters[3], 1.0f);
    }
  }
  date.request.fromMenu = true;
  // The heart only between 0.45 and 1.6 s; the pink flash peaks at 1 s.
  for (const auto& [t, heart, flash] : std::vector<std::tuple<float, bool, float>>{
           {0.4f, false, -1.0f}, {0.7f, true, 0.0f}, {1.0f, true, 0.9f}, {1.1f, true, 0.9f * 0.6f},
           {1.7f, false, -1.0f}}) {
    date.phaseTime = t;
    Draw();
    // No other hearts may be counted here, since the affection row is not part of the intro.
    EXPECT_EQ(Hearts().size(), heart ? 1u : 0u) << t;
    const std::vector<UiDrawCommand> flashes = Where([this](const UiDrawCommand& c) {
      // Matched by colour without alpha, because the alpha is the value under test. A negative
      // expected flash means no draw at all, while 0 at 0.7 s means a draw that is still
      // invisible.
      return c.vertexCount == 6 && glm::vec3(Vertex(c).colour) == glm::vec3(1.0f, 0.9f, 0.95f);
    });
    if (flash < 0.0f) {
      EXPECT_TRUE(flashes.empty()) << t;
    } else {
      ASSERT_EQ(flashes.size(), 1u) << t;
      EXPECT_NEAR(Vertex(flashes[0]).colour.a, flash, 1e-5f) << t;
    }
  }
  // The logo: the picture, or the title text in accent pink.
  date.phaseTime = 2.0f;
  Draw();
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(glm::vec3(Vertex(Texts()[0]).colour), glm::vec3(0.93f, 0.45f, 0.62f));
  date.logoPicture = {77, 2.0f};
  Draw();
  EXPECT_TRUE(Texts().empty());
  const std::vector<UiDrawCommand> logos =
      Where([this](const UiDrawCommand& c) { return list.States()[c.drawIndex].images[0] == 77u; });
  ASSERT_EQ(logos.size(), 1u);
  // Centred at 640 across and at 0.48 of the height, 345.6, with the width twice the height as the
  // picture's aspect of 2 asks.
  const Bounds b = BoundsOf(logos[0]);
  EXPECT_NEAR((b.min.x + b.max.x) / 2.0f, 640.0f, 1e-3f);
  EXPECT_NEAR((b.min.y + b.max.y) / 2.0f, 345.6f, 1e-3f);
  EXPECT_NEAR(b.max.x - b.min.x, 2.0f * (b.max.y - b.min.y), 1e-2f);
}

// --- notice, leaving, tears and flash ------------------------------------------------------------

TEST_F(DateDrawTest, NoticeLeaveTearsAndFlash) {
  date.wait = NerithDateWait::None;
  date.noticeTimer = 0.25f;
  date.noticeText = "Saved";
  date.leaveHold = 1.0f;
  date.flashTimer = 0.15f;
  date.flashColor = {1.0f, 1.0f, 1.0f};
  Draw();
  // The notice and the leave frame share one colour and are told apart by alpha alone: the notice
  // is 0.9 x 0.5 = 0.45, the leave frame the full 0.9.
  ASSERT_EQ(Quads({1.0f, 0.97f, 0.98f, 0.45f}).size(), 1u);  // the notice at a = 0.5
  ASSERT_EQ(Quads({1.0f, 0.97f, 0.98f, 0.9f}).size(), 1u);   // the leave frame
  const std::vector<UiDrawCommand> bars = Quads({0.93f, 0.45f, 0.62f, 1.0f});
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(BoundsOf(bars[0]).max, glm::vec2(44.0f + 146.0f, 100.0f));
  ASSERT_EQ(Quads({1.0f, 1.0f, 1.0f, 0.5f}).size(), 1u);  // the flash
  EXPECT_TRUE(Where([](const UiDrawCommand& c) { return c.additive != 0; }).empty());

  date.leaveHold = 0.15f;  // not yet
  // The notice's timer still stands at 0.25, so it is the missing text that keeps the frame away.
  date.noticeText.clear();
  Draw();
  EXPECT_TRUE(Quads({1.0f, 0.97f, 0.98f, 0.9f}).empty());
  EXPECT_TRUE(Quads({1.0f, 0.97f, 0.98f, 0.45f}).empty());

  // Tears: additive bands across the window, some frames none.
  date.tear = 2.0f;
  int frames = 0;
  for (int tick = 0; tick < 30; ++tick) {
    date.totalTime = static_cast<float>(tick) / 15.0f;
    Draw();
    const std::vector<UiDrawCommand> tears = Where([](const UiDrawCommand& c) { return c.additive != 0; });
    EXPECT_LE(tears.size(), 5u);
    // A picture without tears is allowed, so what is asked in the end is that at least one of the
    // thirty had some.
    frames += tears.empty() ? 0 : 1;
    for (const UiDrawCommand& t : tears) {
      const Bounds b = BoundsOf(t);
      // The bands span the window from edge to edge, and their height is kept between 2 and 12.
      EXPECT_EQ(b.min.x, 0.0f);
      EXPECT_EQ(b.max.x, 1280.0f);
      EXPECT_GE(b.max.y - b.min.y, 2.0f);
      EXPECT_LE(b.max.y - b.min.y, 12.0f);
      EXPECT_EQ(Vertex(t).colour.a, 0.35f);
      EXPECT_EQ(Effect(t), static_cast<float>(ui::kUiEffectFill));
    }
  }
  EXPECT_GT(frames, 0);
}

// Softened flashes: the tears hold one picture while they run and a glitched
// line keeps its colour and place; without them both change with the clock.
TEST_F(DateDrawTest, SoftenedFlashesHoldTheTearsAndTheLine) {
  const auto tears = [this] {
    std::vector<std::pair<glm::vec2, glm::vec2>> out;
    for (const UiDrawCommand& c : Where([](const UiDrawCommand& c) { return c.additive != 0; })) {
      const Bounds b = BoundsOf(c);
      out.push_back({b.min, b.max});
    }
    return out;
  };
  for (const bool softened : {true, false}) {
    SCOPED_TRACE(softened);
    date.softenedFlashes = softened;
    date.glitch = 0.0f;
    date.wait = NerithDateWait::None;
    date.tear = 2.0f;
    date.totalTime = 0.0f;
    Draw();
    const auto first = tears();
    // Two empty lists would compare equal throughout and the softened case would pass without
    // showing anything.
    ASSERT_FALSE(first.empty());
    int changed = 0;
    for (int tick = 1; tick < 30; ++tick) {
      date.totalTime = static_cast<float>(tick) / 15.0f;
      Draw();
      changed += tears() != first ? 1 : 0;
    }
    // One check for both settings: softened wants no change in 29 pictures, otherwise at least
    // one.
    EXPECT_EQ(changed > 0, !softened);

    // The two effects are tested one after the other, so the tears are switched off before the
    // glitch is switched on.
    date.tear = 0.0f;
    date.glitch = 1.0f;
    date.wait = NerithDateWait::Line;
    date.speaker = "nerith";
    date.lineKey = "l1";
    date.lineText = "Stay with me";
    date.lineLength = CountUtf8Chars(date.lineText);
    date.typed = 100.0f;
    int red = 0, moved = 0;
    for (int tick = 0; tick < 80; ++tick) {
      date.totalTime = static_cast<float>(tick) / 20.0f;
      Draw();
      red += Vertex(Texts().at(2)).colour == kRed ? 1 : 0;
      moved += BoundsOf(Quads(kBoxFill).at(0)).min != glm::vec2(140.0f, 528.0f) ? 1 : 0;
    }
    EXPECT_EQ(red > 0, !softened);
    // Softened flashes hold the box at its usual corner as well as the line's colour, although the
    // glitch is at full strength.
    EXPECT_EQ(moved > 0, !softened);
  }
}

// Softened, the intro's static lines keep their values from picture to
// picture; without it they are picked again 24 times a second.
TEST_F(DateDrawTest, SoftenedFlashesHoldTheIntroLines) {
  date.sceneShown = false;
  date.phase = NerithDatePhase::Intro;
  for (const bool softened : {true, false}) {
    SCOPED_TRACE(softened);
    date.softenedFlashes = softened;
    // Each band's picked values (the picture's two parameters and the
    // colour), as first seen.
    std::vector<std::optional<glm::vec3>> seen(18);
    int kept = 0, changed = 0;
    for (int tick = 0; tick < 12; ++tick) {
      // Twelve pictures, each 1/24 s after the last, so every picture falls on a new pick when the
      // flashes are not softened. They run from 0.6 to about 1.06 s, while the lines are still on.
      date.phaseTime = 0.6f + static_cast<float>(tick) / 24.0f;
      Draw({1280.0f, 720.0f}, {0.0f, 0.0f}, 1.0f, ui::UiDrawState(9));
      for (const UiDrawCommand& c : Where([this](const UiDrawCommand& c) {
             return Effect(c) == static_cast<float>(ui::kUiEffectStaticLines);
           })) {
        // The top edge over the band height of 40 gives the band, and rounding takes up small
        // errors in the position. Matching by band and not by drawing order is needed because a
        // band need not be drawn in every picture.
        const auto band = static_cast<std::size_t>(std::lround(BoundsOf(c).min.y / 40.0f));
        const auto& p = list.States()[c.drawIndex].effectParameters;
        const glm::vec3 values(p[0], p[1], Vertex(c).colour.g);
        // The first sight of a band only stores its values and is not counted, as there is nothing
        // yet to compare it with.
        if (!seen.at(band)) {
          seen[band] = values;
        } else {
          (*seen[band] == values ? kept : changed) += 1;
        }
      }
    }
    // Makes sure that some band was seen at least twice; otherwise the softened case would pass
    // without a comparison.
    EXPECT_GT(kept + changed, 0);
    EXPECT_EQ(changed > 0, !softened);
  }
}

// --- the layout kept and the trace ---------------------------------------------------------------

TEST_F(DateDrawTest, DrawKeepsTheLayoutAndTracesOnlyWhenAsked) {
  test::LogCapture log;
  date.wait = NerithDateWait::None;
  date.trace = false;
  // 1600 x 900 is the 1280 x 720 layout times 1.25. The date keeps the scale and the window size
  // from its last Draw for use outside drawing.
  Draw({1600.0f, 900.0f}, {0.0f, 0.0f}, 1.25f);
  EXPECT_TRUE(date.pointerEnabled);
  EXPECT_EQ(date.uiScale, 1.25f);
  EXPECT_EQ(date.screenSize, glm::vec2(1600.0f, 900.0f));
  EXPECT_FALSE(log.Contains("nerith date trace: phase"));
  date.trace = true;
  date.lineKey = "l9";
  date.typed = 3.0f;
  date.lineLength = 7;
  Draw();
  Draw();
  // The line prints the phase and the wait as numbers, so reordering either enum changes this
  // text. 3/7 is the typed count over the line's length.
  EXPECT_TRUE(log.Contains("nerith date trace: phase 1 wait 0 block 0.00 line l9 typed 3/7")) << log.Text();
}

// --- DrawText ----------------------------------------------------------------------------------------

TEST_F(DateDrawTest, TheFontIsAskedOnceForAllTextsWithAPlainFallback) {
  date.request.language = 20;
  date.texts.english = {{"a", "Hello"}, {"b", "World"}};
  date.texts.language = {{"c", "Witaj"}};
  list.BeginFrame({1280, 720});
  date.DrawText(list, {}, "x", {0.0f, 0.0f}, {100.0f, 50.0f}, 10.0f, glm::vec4(1.0f), 0);
  date.DrawText(list, {}, "y", {0.0f, 0.0f}, {100.0f, 50.0f}, 10.0f, glm::vec4(1.0f), 0);
  ASSERT_EQ(coveringAsks.size(), 1u);
  EXPECT_EQ(coveringAsks[0].id, 2);
  EXPECT_EQ(coveringAsks[0].language, 13);
  // The font has to cover the words the date may show, not the "x" being drawn, so the texts of
  // both tables are joined, English first and without their keys.
  EXPECT_EQ(coveringAsks[0].text, "HelloWorldWitaj");
  EXPECT_TRUE(plainAsks.empty());

  // Without a covering font the plain one draws, asked at each text.
  NerithDate other{nullptr, nullptr, nullptr, nullptr};
  int plainCalls = 0;
  const ui::BitmapFont* plainFont = &font;
  // Answers null to the question for a covering font, which sends each text to the second
  // callback.
  other.SetFonts([](int, int, std::string_view) -> const ui::BitmapFont* { return nullptr; },
                 [&](int id, int, std::string_view) -> const ui::BitmapFont* {
                   ++plainCalls;
                   EXPECT_EQ(id, 2);
                   return plainFont;
                 });
  list.BeginFrame({1280, 720});
  ui::UiCanvas canvas{{1280.0f, 720.0f}, {0.0f, 0.0f}, 1.0f};
  other.DrawText(list, canvas, "ab", {0.0f, 0.0f}, {100.0f, 50.0f}, 10.0f, glm::vec4(1.0f), 0);
  EXPECT_EQ(list.Commands().size(), 1u);
  // With neither, nothing.
  plainFont = nullptr;
  other.DrawText(list, canvas, "ab", {0.0f, 0.0f}, {100.0f, 50.0f}, 10.0f, glm::vec4(1.0f), 0);
  EXPECT_EQ(list.Commands().size(), 1u);
  // Two texts, two asks: unlike the covering font, the plain one is not remembered, and so turning
  // it to null takes effect with the next text.
  EXPECT_EQ(plainCalls, 2);
}

TEST_F(DateDrawTest, ATextTooTallForItsBoxShrinksTenPercentAStep) {
  const ui::UiCanvas canvas{{1280.0f, 720.0f}, {0.0f, 0.0f}, 1.0f};
  // The size drawn, from the distance of the first two glyphs: an advance
  // of 4 of an em of 10.
  const auto drawnSize = [&](std::string_view text, glm::vec2 box, float size) {
    list.BeginFrame({1280, 720});
    date.DrawText(list, canvas, text, {0.0f, 0.0f}, box, size, glm::vec4(1.0f), 1);
    // Two glyph quads need 12 vertices; with fewer there is no distance to measure and 0 is
    // returned.
    if (list.Commands().empty() || list.Vertices().size() < 12) return 0.0f;
    float x0 = 1e9f, x1 = 1e9f;
    for (int i = 0; i < 6; ++i) {
      x0 = std::min(x0, list.Vertices()[i].position.x);
      x1 = std::min(x1, list.Vertices()[6 + i].position.x);
    }
    // The left edges of two neighbouring letters are one advance apart, 0.4 of the size, so 17.6
    // pixels mean a size of 44.
    return (x1 - x0) / 0.4f;
  };
  // "abc abc abc" is 4 x size wide: at 44 two lines in a 120-unit-wide box.
  // A box 120 high holds two lines (2.2 x 44 = 96.8 is not above 120): 44.
  EXPECT_NEAR(drawnSize("abc abc abc", {120.0f, 120.0f}, 44.0f), 44.0f, 1e-3f);
  // 90 high: 0.9 a step until one line.
  float expected = 44.0f;
  while (4.0f * expected > 120.0f) expected *= 0.9f;
  // The steps are 39.6, 35.64, 32.08 and 28.87, where the line is 115.5 wide. Shrinking does not
  // stop at 39.6, although two lines of that size, 87.1 high, would already stand within 90.
  EXPECT_NEAR(drawnSize("abc abc abc", {120.0f, 90.0f}, 44.0f), expected, 1e-3f);
  // A text that never fits one line stops at 9 or just below.
  float floor = 44.0f;
  while (floor > 9.0f) floor *= 0.9f;
  std::string many;
  for (int i = 0; i < 60; ++i) many += "ab ";
  // The steps go on through 9.06, which is still above 9, and end at 8.15. The limit is tested
  // before a step is taken, so the size can end up to a tenth below it.
  EXPECT_NEAR(drawnSize(many, {120.0f, 90.0f}, 44.0f), floor, 1e-3f);
  // A text that fits keeps its size.
  EXPECT_NEAR(drawnSize("ab", {120.0f, 90.0f}, 44.0f), 44.0f, 1e-3f);
}

TEST_F(DateDrawTest, AGlyphLimitRevealsInReadingOrder) {
  const ui::UiCanvas canvas{{1280.0f, 720.0f}, {0.0f, 0.0f}, 1.0f};
  // A limit of 6 on five letters and the unlimited value both show all five, so the limit may
  // exceed the text.
  for (const auto& [limit, quads] : std::vector<std::pair<std::uint64_t, unsigned>>{
           {0, 0u}, {1, 1u}, {5, 5u}, {6, 5u}, {NerithDate::kAllGlyphs, 5u}}) {
    list.BeginFrame({1280, 720});
    date.DrawText(list, canvas, "abcde", {0.0f, 0.0f}, {500.0f, 50.0f}, 10.0f, glm::vec4(1.0f), 0, limit);
    EXPECT_EQ(list.Vertices().size(), 6 * quads) << limit;
  }
  // Lines after the cut are empty; a right-to-left line keeps its last
  // glyphs, moved to the front.
  const auto layout = [](bool rightToLeft) {
    ui::TextLayout l;
    l.rightToLeft = rightToLeft;
    for (int line = 0; line < 2; ++line) {
      ui::TextLine t;
      // The x of a glyph tells where it came from: 10 times its line plus its place, so 11 is the
      // second glyph of the second line.
      for (int g = 0; g < 4; ++g) t.glyphs.push_back({nullptr, static_cast<float>(10 * line + g)});
      l.lines.push_back(t);
    }
    return l;
  };
  ui::TextLayout ltr = layout(false);
  // The limit runs through the lines as one count: four glyphs use up the first line and two are
  // left for the second.
  LimitGlyphs(ltr, 6);
  ASSERT_EQ(ltr.lines[0].glyphs.size(), 4u);
  ASSERT_EQ(ltr.lines[1].glyphs.size(), 2u);
  EXPECT_EQ(ltr.lines[1].glyphs[1].x, 11.0f);
  ui::TextLayout rtl = layout(true);
  LimitGlyphs(rtl, 3);
  ASSERT_EQ(rtl.lines[0].glyphs.size(), 3u);
  // Glyphs are stored from left to right, so on a right-to-left line the one read last comes
  // first, at x 0. A limit of 3 drops that one and keeps 1, 2 and 3 at their places on the screen.
  EXPECT_EQ(rtl.lines[0].glyphs[0].x, 1.0f);
  EXPECT_EQ(rtl.lines[0].glyphs[2].x, 3.0f);
  EXPECT_TRUE(rtl.lines[1].glyphs.empty());
}

}  // namespace
}  // namespace hv::game
