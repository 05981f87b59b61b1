// The running survival HUD's first items from snapshot fixtures: the world
// markers projected from the player's camera, the wave header with its
// countdown and enemies left, the notice line under it and the hold-to-use
// prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>
#include <string>

#include "game/ui/survival_hud_draw.h"
#include "input/bindings/bindings.h"
#include "survival_hud_fixture.h"

namespace hv::game {
namespace {

using test_survival_hud::Bounds;
using test_survival_hud::SurvivalHudTest;
using test_survival_hud::VertexOf;

std::string L(std::string_view key, std::int64_t n = 0) { return LocalizeCount(0, key, n); }

// The markers' pulse of HUD frame n.
float Pulse(std::uint32_t frame) { return std::sin(static_cast<float>(frame) * 0.12f) * 0.25f + 0.75f; }

class SurvivalRunningHud : public SurvivalHudTest {
 protected:
  // A camera at the origin looking down -z, 1 radian high.
  void SetUp() override {
    SurvivalHudTest::SetUp();
    SurvivalHud& hud = ui.survivalHud;
    hud.view = glm::mat4(1.0f);
    hud.fov = 1.0f;
    hud.eye = glm::vec3(0.0f);
  }
  // The recorded text that begins with the metres text of `metres`.
  const HudTextRecord* Metres(std::int64_t metres) const { return Text(L("pc_survival_metres", metres)); }
  void Pad() { ui.promptStyle.family = PromptFamily::kPlayStation; }
};

TEST_F(SurvivalRunningHud, MarkersFadeInPastAMetreAndAreFullFromTwoAndAHalf) {
  struct Case {
    float distance;
    float opacity;  // before the pulse; 0: not drawn
  };
  for (const Case c : {Case{0.5f, 0.0f}, Case{1.0f, 0.0f}, Case{1.01f, 0.0f}, Case{1.75f, 0.45f},
                       Case{2.5f, 0.9f}, Case{40.0f, 0.9f}}) {
    SCOPED_TRACE(c.distance);
    ui.survivalHud.markers = {{0.0f, 0.0f, -c.distance}};
    Draw();
    const float o = c.opacity * Pulse(ui.hudFrame);
    const HudTextRecord* text = Metres(std::lround(c.distance));
    if (c.opacity == 0.0f) {
      EXPECT_EQ(text, nullptr);
      continue;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->point, glm::vec2(640.0f, 372.0f));
    EXPECT_EQ(text->scale, 0.42f);
    EXPECT_EQ(text->alignment, 1);
    EXPECT_NEAR(text->colour.a, 0.9f * o, 1e-5f);
    // Two diamonds of four edges, each a shadow band then a line band of
    // six vertices, before the distance.
    ASSERT_EQ(text->draw, 16u);
    for (std::size_t i = 0; i < 16; ++i) {
      ASSERT_EQ(list.Commands()[i].vertexCount, 6u) << i;
      const glm::vec4 colour = VertexOf(list, i, 0).colour;
      if (i % 2 == 0) {
        EXPECT_EQ(glm::vec3(colour), glm::vec3(0.0f)) << i;
        EXPECT_NEAR(colour.a, 0.4f * o, 1e-5f) << i;
      } else {
        EXPECT_EQ(glm::vec3(colour), glm::vec3(1.0f, 0.84f, 0.5f)) << i;
        EXPECT_NEAR(colour.a, o, 1e-5f) << i;
      }
    }
    // The outer diamond reaches 9 (plus the shadow's half width) from the
    // centre, the inner one 4.
    const glm::vec4 outer = Bounds(list, 0);
    EXPECT_NEAR(outer.y, 360.0f - 9.0f - 1.4f / std::sqrt(2.0f), 0.2f);
    const glm::vec4 inner = Bounds(list, 9);
    EXPECT_NEAR(inner.x, 640.0f - 0.65f / std::sqrt(2.0f), 0.01f);
    EXPECT_NEAR(inner.z, 644.0f + 0.65f / std::sqrt(2.0f), 0.01f);
  }
}

// The distance rounds halves away from zero; the target follows the marks.
TEST_F(SurvivalRunningHud, TheDistanceRoundsHalvesUpAndTheTargetComesLast) {
  SurvivalHud& hud = ui.survivalHud;
  hud.markers = {{0.0f, 0.0f, -4.5f}, {0.0f, 0.0f, -3.49f}};
  hud.hasTarget = true;
  hud.target = {0.0f, 0.0f, -12.0f};
  Draw();
  ASSERT_NE(Metres(5), nullptr);
  ASSERT_NE(Metres(3), nullptr);
  ASSERT_NE(Metres(12), nullptr);
  EXPECT_LT(Metres(5)->draw, Metres(3)->draw);
  EXPECT_LT(Metres(3)->draw, Metres(12)->draw);
  EXPECT_EQ(Metres(4), nullptr);
  hud.hasTarget = false;
  Draw();
  EXPECT_EQ(Metres(12), nullptr);
  // A point that is not a number, or beyond all range, is not drawn.
  hud.markers = {{std::nanf(""), 0.0f, -3.0f}, {0.0f, 0.0f, -1e30f}};
  Draw();
  for (const HudTextRecord& t : texts) EXPECT_EQ(t.text.find(" m"), std::string::npos) << t.text;
  for (const ui::UiVertex& v : list.Vertices()) {
    ASSERT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y));
  }
}

// Behind the camera: on the left or right edge of the 92 % x 88 % box, a
// little below the middle; far off to a side or above: on that box's edge.
TEST_F(SurvivalRunningHud, MarkersBehindOrOffScreenSitOnTheEdgeBox) {
  struct Case {
    const char* name;
    glm::vec3 point;
    glm::vec2 at;  // canvas
  };
  // (2, -0.3) scaled onto the box: x 0.92, y -0.138.
  const float low = 360.0f + 0.5f * 0.3f / (2.0f / 0.92f) * 720.0f;
  const float tanHalf = std::tan(0.5f);
  // Straight up at 45 degrees: y = 1 / tanHalf beyond 0.88, x 0.
  const Case cases[] = {
      {"behind, right of the middle", {0.5f, 0.0f, 3.0f}, {640.0f + 0.46f * 1280.0f, low}},
      {"behind, straight back", {0.0f, 0.0f, 3.0f}, {640.0f + 0.46f * 1280.0f, low}},
      {"behind, left", {-0.5f, 0.0f, 3.0f}, {640.0f - 0.46f * 1280.0f, low}},
      {"on the camera plane counts as behind", {-2.0f, 0.0f, 0.0f}, {640.0f - 0.46f * 1280.0f, low}},
      {"far above", {0.0f, 5.0f, -5.0f}, {640.0f, 360.0f - 0.44f * 720.0f}},
      {"far right", {50.0f, 0.0f, -5.0f}, {640.0f + 0.46f * 1280.0f, 360.0f}},
      {"in view", {0.0f, 0.5f * tanHalf * 4.0f, -4.0f}, {640.0f, 360.0f - 0.25f * 720.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glm::vec2 p = MarkerCanvasPoint(ui.survivalHud, FitUiCanvas(1280, 720), {1280.0f, 720.0f}, c.point);
    EXPECT_NEAR(p.x, c.at.x, 0.05f);
    EXPECT_NEAR(p.y, c.at.y, 0.05f);
  }
  // On a wider window the box is the window's, mapped back onto the canvas.
  const ui::UiCanvas wide = FitUiCanvas(2560, 1080);
  const glm::vec2 p = MarkerCanvasPoint(ui.survivalHud, wide, {2560.0f, 1080.0f}, {0.0f, 0.0f, 3.0f});
  EXPECT_NEAR(p.x, ((0.92f * 0.5f + 0.5f) * 2560.0f - wide.offset.x) / wide.scale, 0.05f);
  // Drawn where the projection puts it.
  ui.survivalHud.markers = {{-0.5f, 0.0f, 3.0f}};
  Draw();
  const HudTextRecord* text = Metres(3);
  ASSERT_NE(text, nullptr);
  EXPECT_NEAR(text->point.x, 640.0f - 0.46f * 1280.0f, 0.05f);
  EXPECT_NEAR(text->point.y, low + 12.0f, 0.05f);
}

TEST_F(SurvivalRunningHud, TheWaveHeader) {
  struct Case {
    const char* name;
    std::uint8_t phase;
    std::int32_t wave;
    float countdown;
    std::int32_t alive, left;
    // Texts expected, with their anchor and scale, in order.
    std::vector<std::tuple<std::string, glm::vec2, float>> texts;
  };
  const Case cases[] = {
      {"the short countdown into a new night", 0, 100, 3.4f, 0, 0,
       {{L("pc_survival_night", 2), {640.0f, 150.0f}, 0.62f}, {"4", {640.0f, 178.0f}, 2.2f}}},
      {"five seconds is the short countdown", 2, 12, 5.0f, 0, 0,
       {{L("pc_survival_next_wave", 13), {640.0f, 150.0f}, 0.62f}, {"5", {640.0f, 178.0f}, 2.2f}}},
      {"above five the small header", 2, 12, 5.01f, 0, 0,
       {{L("pc_survival_next_wave", 13), {640.0f, 22.0f}, 0.55f}, {"6", {640.0f, 42.0f}, 0.62f}}},
      {"the last wave of a night leads into the next", 2, 125, 9.0f, 0, 0,
       {{L("pc_survival_night", 3), {640.0f, 22.0f}, 0.55f}, {"9", {640.0f, 42.0f}, 0.62f}}},
      {"within a later night the wave of that night", 2, 126, 9.0f, 0, 0,
       {{L("pc_survival_next_wave", 2), {640.0f, 22.0f}, 0.55f}, {"9", {640.0f, 42.0f}, 0.62f}}},
      {"no header before the first wave's long countdown", 0, 0, 8.0f, 0, 0, {}},
      {"a wave under way", 1, 12, 0.0f, 0, 0, {{L("pc_survival_wave", 12), {640.0f, 22.0f}, 0.68f}}},
      {"no header for wave 0 under way", 1, 0, 0.0f, 3, 3, {}},
      {"the fallen state draws no header", 3, 12, 2.0f, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalHud& hud = ui.survivalHud;
    hud.waveState = c.phase;
    hud.wave = c.wave;
    hud.countdown = c.countdown;
    hud.enemiesAlive = c.alive;
    hud.enemiesLeft = c.left;
    Draw();
    std::vector<const HudTextRecord*> header;
    for (const HudTextRecord& t : texts) {
      if (t.point.x == 640.0f && t.point.y < 300.0f) header.push_back(&t);
    }
    ASSERT_EQ(header.size(), c.texts.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
      EXPECT_EQ(header[i]->text, std::get<0>(c.texts[i])) << i;
      EXPECT_EQ(header[i]->point, std::get<1>(c.texts[i])) << i;
      EXPECT_FLOAT_EQ(header[i]->scale, std::get<2>(c.texts[i])) << i;
      EXPECT_EQ(header[i]->alignment, 1);
    }
  }
}

// Each number of the short countdown pops in 35 % larger and settles, and
// fades towards the next.
TEST_F(SurvivalRunningHud, TheCountdownsNumberPopsInAndFades) {
  SurvivalHud& hud = ui.survivalHud;
  hud.wave = 4;
  const auto s = [](float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
  };
  struct Case {
    float countdown;
    float m, alpha;
  };
  // r = 0.99, 0.875, 0.5 and 0.1 of the second.
  for (const Case c : {Case{2.99f, 1.0f + 0.35f * s(0.96f), 0.95f}, Case{2.875f, 1.0f + 0.35f * 0.5f, 0.95f},
                       Case{2.5f, 1.0f, 0.95f}, Case{2.1f, 1.0f, (0.1f * 3.0f + 0.2f) * 0.95f}}) {
    SCOPED_TRACE(c.countdown);
    hud.countdown = c.countdown;
    Draw();
    const HudTextRecord* digit = Text("3");
    ASSERT_NE(digit, nullptr);
    EXPECT_NEAR(digit->scale, 2.2f * c.m, 1e-3f);
    EXPECT_NEAR(digit->point.y, 178.0f - (c.m - 1.0f) * 18.0f, 1e-2f);
    EXPECT_NEAR(digit->colour.a, c.alpha, 1e-3f);
  }
}

// The night line above the wave, the enemies left under it, and the
// notice line pushed below the lot.
TEST_F(SurvivalRunningHud, TheFoughtWavesLinesAndTheNoticeBelowThem) {
  SurvivalHud& hud = ui.survivalHud;
  hud.waveState = 1;
  hud.wave = 130;
  hud.enemiesAlive = 7;
  hud.enemiesLeft = -1;
  hud.notice = "pc_survival_task_radio";
  hud.noticeTime = 1.0f;
  hud.noticeAlpha = 1.0f;
  Draw();
  const HudTextRecord* night = Text(L("pc_survival_night", 3));
  const HudTextRecord* wave = Text(L("pc_survival_wave", 5));
  const HudTextRecord* left = Text(L("pc_survival_left", 7));
  const HudTextRecord* notice = Text(L("pc_survival_task_radio"));
  ASSERT_TRUE(night && wave && left && notice);
  EXPECT_EQ(night->point, glm::vec2(640.0f, 22.0f));
  EXPECT_EQ(night->scale, 0.52f);
  EXPECT_EQ(night->colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.6f));
  EXPECT_FLOAT_EQ(wave->point.y, 22.0f + night->height + 4.0f);
  EXPECT_EQ(wave->colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.92f));
  EXPECT_FLOAT_EQ(left->point.y, wave->point.y + wave->height + 8.0f);
  EXPECT_EQ(left->scale, 0.48f);
  EXPECT_FLOAT_EQ(notice->point.y, left->point.y + left->height + 4.0f);

  // A set count of enemies left wins; none standing draws no count, and the
  // notice keeps its own line when the header is short.
  hud.enemiesLeft = 12;
  Draw();
  EXPECT_NE(Text(L("pc_survival_left", 12)), nullptr);
  hud.enemiesAlive = 0;
  hud.wave = 12;
  Draw();
  EXPECT_EQ(TextStarting(L("pc_survival_left", 12)), nullptr);
  ASSERT_NE(Text(L("pc_survival_task_radio")), nullptr);
  EXPECT_FLOAT_EQ(Text(L("pc_survival_task_radio"))->point.y, 72.0f);
  // Below a letterbox bar the lines move down with it.
  ui.letterboxAspect = 2.39f;
  Draw(1920, 1080);
  const float bar = LetterboxHeight(1920.0f, 1080.0f, 2.39f) / 1.5f;
  ASSERT_NE(Text(L("pc_survival_wave", 12)), nullptr);
  EXPECT_FLOAT_EQ(Text(L("pc_survival_wave", 12))->point.y, bar + 12.0f);
}

TEST_F(SurvivalRunningHud, TheNoticeLine) {
  struct Case {
    const char* name;
    std::int32_t goal, count;
    bool done, lost;
    float time, alpha;
    std::string text;  // empty: not drawn
    glm::vec4 colour;
  };
  const std::string task = L("pc_survival_task_lamps");
  const glm::vec4 plain(0.94f, 0.92f, 0.88f, 0.85f);
  const float u = 0.5f;  // smoothstep(0.5) at 0.175 s
  const Case cases[] = {
      {"a percentage", 100, 40, false, false, 1.0f, 1.0f, task + "  40 %", plain},
      {"a count of a goal", 3, 1, false, false, 1.0f, 1.0f, task + "  1 / 3", plain},
      {"no goal", 0, 5, false, false, 1.0f, 1.0f, task, plain},
      {"fading in", 0, 0, false, false, 0.175f, 1.0f, task, {0.94f, 0.92f, 0.88f, 0.85f * u}},
      {"the night's own fade", 0, 0, false, false, 1.0f, 0.5f, task, {0.94f, 0.92f, 0.88f, 0.85f * 0.5f}},
      {"no time yet", 0, 0, false, false, -1.0f, 1.0f, "", plain},
      {"faded out", 0, 0, false, false, 1.0f, 0.0f, "", plain},
      {"a task done, fully up at 0.35 s", 0, 0, true, false, 0.35f, 1.0f, L("pc_survival_task_done"),
       {1.0f, 0.88f, 0.62f, 1.0f}},
      {"a task done at 3.5 s", 0, 0, true, false, 3.5f, 1.0f, L("pc_survival_task_done"),
       {1.0f, 0.88f, 0.62f, 1.0f}},
      {"a task lost, fading out", 0, 0, false, true, 4.0f, 1.0f, L("pc_survival_task_lost"),
       {0.86f, 0.5f, 0.45f, 0.5f}},
      {"a task result gone by 4.5 s", 0, 0, true, false, 4.5f, 1.0f, "", plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalHud& hud = ui.survivalHud;
    hud.notice = "pc_survival_task_lamps";
    hud.noticeGoal = c.goal;
    hud.noticeCount = c.count;
    hud.taskDone = c.done;
    hud.taskLost = c.lost;
    hud.noticeTime = c.time;
    hud.noticeAlpha = c.alpha;
    Draw();
    const HudTextRecord* line = nullptr;
    for (const HudTextRecord& t : texts) {
      if (t.scale == 0.48f && t.point.x == 640.0f) line = &t;
    }
    if (c.text.empty()) {
      EXPECT_EQ(line, nullptr);
      continue;
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, c.text);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(line->colour[k], c.colour[k], 1e-5f) << k;
    // At 72, settling 6 units down while it fades in.
    const float settle = c.time < 0.35f ? (1.0f - u) * 6.0f : 0.0f;
    EXPECT_NEAR(line->point.y, 72.0f - settle, 1e-4f);
  }
}

TEST_F(SurvivalRunningHud, TheUsePromptOnAPadAndOnTheKeyboard) {
  SurvivalHud& hud = ui.survivalHud;
  hud.usePrompt = "pc_survival_use_radio";
  hud.useProgress = 0.25f;
  Draw();
  const HudTextRecord* key = Text("E");
  const HudTextRecord* prompt = Text(L("pc_survival_use_radio"));
  ASSERT_TRUE(key && prompt);
  EXPECT_EQ(key->point, glm::vec2(560.0f, 460.0f));
  EXPECT_EQ(key->colour, glm::vec4(0.05f, 0.05f, 0.05f, 1.0f));
  EXPECT_EQ(prompt->point, glm::vec2(582.0f, 460.0f));
  EXPECT_EQ(prompt->alignment, 0);
  // The key cap right before the letter; the track and the fill after the text.
  ASSERT_GE(key->draw, 1u);
  EXPECT_EQ(Bounds(list, key->draw - 1), glm::vec4(549.0f, 459.0f, 571.0f, 481.0f));
  const std::size_t track = prompt->draw + 1;
  ASSERT_LT(track + 1, list.Commands().size());
  EXPECT_EQ(Bounds(list, track), glm::vec4(582.0f, 484.0f, 742.0f, 485.0f));
  EXPECT_EQ(Bounds(list, track + 1), glm::vec4(582.0f, 484.0f, 622.0f, 485.0f));
  EXPECT_EQ(VertexOf(list, track + 1, 0).colour, glm::vec4(1.0f, 0.84f, 0.5f, 0.95f));

  // The pad's button: a ring of 20 segments around (560, 470) and a cross.
  Pad();
  Draw();
  ASSERT_EQ(Text("E"), nullptr);
  prompt = Text(L("pc_survival_use_radio"));
  ASSERT_NE(prompt, nullptr);
  ASSERT_GE(prompt->draw, 22u);
  const std::size_t first = prompt->draw - 22;
  for (std::size_t i = first; i < first + 20; ++i) {
    ASSERT_EQ(list.Commands()[i].vertexCount, 6u);
    EXPECT_EQ(VertexOf(list, i, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.9f));
    const glm::vec4 b = Bounds(list, i);
    const glm::vec2 mid((b.x + b.z) * 0.5f, (b.y + b.w) * 0.5f);
    EXPECT_NEAR(glm::distance(mid, glm::vec2(560.0f, 470.0f)), 11.0f, 0.9f) << i;
  }
  for (std::size_t i = first + 20; i < first + 22; ++i) {
    EXPECT_EQ(VertexOf(list, i, 0).colour, glm::vec4(0.55f, 0.75f, 1.0f, 1.0f));
    const glm::vec4 b = Bounds(list, i);
    EXPECT_NEAR(b.x, 555.0f - 0.71f, 0.01f);
    EXPECT_NEAR(b.z, 565.0f + 0.71f, 0.01f);
  }
  // No prompt: nothing of it.
  hud.usePrompt.clear();
  Draw();
  EXPECT_EQ(Text(L("pc_survival_use_radio")), nullptr);
}

// Rebound to F, the keyboard's use prompt shows the bound key (its prompt
// line ending where the E cap ends), not an E that no longer does anything.
TEST_F(SurvivalRunningHud, TheUsePromptShowsARebindingOfTheUseKey) {
  struct ResetAfter {
    ~ResetAfter() { ResetBindings(); }
  } reset;
  ASSERT_TRUE(Rebind(41, 9, 0));  // F
  SurvivalHud& hud = ui.survivalHud;
  hud.usePrompt = "pc_survival_use_radio";
  Draw();
  EXPECT_EQ(Text("E"), nullptr);
  const HudTextRecord* key = Text("{use}");
  const HudTextRecord* prompt = Text(L("pc_survival_use_radio"));
  ASSERT_TRUE(key && prompt);
  EXPECT_EQ(key->scale, 17.0f);
  EXPECT_FLOAT_EQ(key->point.y, 470.0f);
  EXPECT_LT(key->point.x, 571.0f);
  // Its box ends where the E cap ends: the line's width in font 2 at 17
  // left of 571, the record at the box's centre.
  SurvivalHudFrame frame;
  frame.promptFont = ui.assets->Font(2, 0);
  frame.glyphs = ui.assets;
  frame.draw.prompts = ui.promptStyle;
  ASSERT_NE(frame.promptFont, nullptr);
  const float w = PromptWidth(frame, "{use}", 17.0f);
  EXPECT_GT(w, 0.0f);
  EXPECT_NEAR(key->point.x + 0.5f * w, 571.0f, 1e-3f);
  EXPECT_EQ(prompt->point, glm::vec2(582.0f, 460.0f));

  // Back on E: the cap and its letter again.
  ResetBindings();
  Draw();
  EXPECT_EQ(Text("{use}"), nullptr);
  ASSERT_NE(Text("E"), nullptr);
  EXPECT_EQ(Text("E")->point, glm::vec2(560.0f, 460.0f));
  ASSERT_GE(Text("E")->draw, 1u);
  EXPECT_EQ(Bounds(list, Text("E")->draw - 1), glm::vec4(549.0f, 459.0f, 571.0f, 481.0f));
}

// The E cap names the key as the binding page does, in the keyboard's
// layout: on Dvorak the default key (physical E) writes '.', so the prompt
// shows the bound key; use bound to physical D, which writes E there, has
// the cap. Run in a child, since the layout is read once per process.
using SurvivalRunningHudDeathTest = SurvivalRunningHud;

TEST_F(SurvivalRunningHudDeathTest, TheUseKeyCapFollowsTheKeyboardLayout) {
  const auto check = [this] {
    ::setenv("HV_TEST_KEY_LAYOUT", "dvorak", 1);
    ResetBindings();
    ui.survivalHud.usePrompt = "pc_survival_use_radio";
    Draw();
    const bool defaultKey = Text("E") == nullptr && Text("{use}") != nullptr;
    if (!Rebind(41, 7, 0)) return false;  // physical D
    Draw();
    const bool onD = Text("E") != nullptr && Text("{use}") == nullptr;
    return defaultKey && onD;
  };
  EXPECT_EXIT(std::exit(check() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv::game
