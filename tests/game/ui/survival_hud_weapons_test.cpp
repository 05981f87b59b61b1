// The running survival HUD's lower items from snapshot fixtures: the heart
// monitor's trace and the stamina bar at the bottom left; the weapon's name,
// the weapon strip with its slot keys and swap prompts, the ammunition with
// its pips, reload bar and hint, the flashlight's burst charge, and the
// flares and iron pipe at the bottom right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "game/ui/survival_hud_draw.h"
#include "survival_hud_fixture.h"

namespace hv::game {
namespace {

using test_survival_hud::Bounds;
using test_survival_hud::SurvivalHudTest;
using test_survival_hud::VertexOf;
using test_survival_hud::VerticesOf;

// Expected wording is looked up by key through LocalizeCount, so the tests hold when the text of a
// string changes. A count is only passed where the string needs one; otherwise it is 0.
std::string L(std::string_view key, std::int64_t n = 0) { return LocalizeCount(0, key, n); }

constexpr float kBottom = 698.0f;
// Works out at 672. Y grows downwards here, so "above the baseline" means a smaller y throughout
// these tests.
constexpr float kBaseline = kBottom - 26.0f;
// 480 steps of six vertices make 2880. Trace() recognises the heart trace by this count alone, so
// a change to the number of steps must be made here too.
constexpr std::uint32_t kTraceVertices = 480 * 6;

// Draw commands carry no names, so the helpers find an item by its pixel box or its vertex count.
// Several tests then step to the next index, which makes the drawing order part of what they
// check.
class SurvivalHudLower : public SurvivalHudTest {
 protected:
  // The index of the first draw whose pixel bounds are `box` (within 1e-3).
  std::optional<std::size_t> DrawAt(glm::vec4 box) const {
    // The first match in drawing order wins. Where a full bar's fill covers the same box as its
    // track, this yields the track, and the fill is the draw after it.
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      const glm::vec4 b = Bounds(list, i);
      // All four edges must agree, so a bar that shares only its left edge and height with the box
      // does not match.
      if (glm::all(glm::lessThan(glm::abs(b - box), glm::vec4(1e-3f)))) return i;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> Trace() const {
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      if (list.Commands()[i].vertexCount == kTraceVertices) return i;
    }
    return std::nullopt;
  }
  // Replaces the whole set of owned weapons but touches nothing else: ammunition, flares and
  // opacities keep the values of the previous drawing. The held weapon is not added to the set, so
  // callers list it as well.
  void Own(std::initializer_list<int> weapons, int held) {
    SurvivalHud& hud = ui.survivalHud;
    hud.owned = {};
    for (int w : weapons) hud.owned[static_cast<std::size_t>(w)] = true;
    hud.weapon = static_cast<std::uint8_t>(held);
  }
};

TEST_F(SurvivalHudLower, TheHeartTraceIsFlatWithoutAHeartbeatAndBeatsWithOne) {
  SurvivalHud& hud = ui.survivalHud;
  hud.aliveTime = 30.0f;
  // With the clock at 30 these beats lie 130 s back, far outside the trace, which leaves slot 7 as
  // the only beat that can shape it.
  hud.beats.fill(-100.0f);
  hud.beats[7] = 30.0f - 0.15f;  // the R spike at the present
  struct Case {
    const char* name;
    float heartRate;
    float lastBeatAgo;  // the newest beat, seconds before the clock
    bool shaped;
  };
  // The first row keeps a recent beat and sets only the rate to 0, so its flat line comes from the
  // rate and not from a lack of beats.
  for (const Case c : {Case{"no heartbeat: flat", 0.0f, 0.15f, false}, Case{"a beat at the spike", 68.0f, 0.15f, true},
                       Case{"a beat older than the trace and its 0.6 s", 68.0f, 3.01f, false},
                       Case{"a beat ahead of the clock", 68.0f, -0.1f, false}}) {
    SCOPED_TRACE(c.name);
    hud.heartRate = c.heartRate;
    hud.beats[7] = 30.0f - c.lastBeatAgo;
    Draw();
    const std::optional<std::size_t> trace = Trace();
    ASSERT_TRUE(trace);
    // The smallest y of all vertices is the highest point of the trace; the start value is larger
    // than any of them.
    float top = 1e9f;
    for (const ui::UiVertex& v : VerticesOf(list, *trace)) {
      top = std::min(top, v.position.y);
      // The trace runs from x 40 to 230; the extra unit leaves room for the line's own thickness
      // at both ends.
      EXPECT_GE(v.position.x, 40.0f - 1.0f);
      EXPECT_LE(v.position.x, 230.0f + 1.0f);
    }
    if (c.shaped) {
      // The R spike: nearly the full height factor 18 above the baseline.
      EXPECT_LT(top, kBaseline - 15.0f);
      // Together with the check above, the peak must lie between y 653 and 657.
      EXPECT_GT(top, kBaseline - 18.0f - 1.0f);
    } else {
      // Even a flat line reaches 0.7 above the baseline because it is drawn with a thickness, so
      // its top is 671.3.
      EXPECT_NEAR(top, kBaseline - 0.7f, 1e-3f);
    }
    // The 3 x 3 head on the last point, the present at the right.
    ASSERT_LT(*trace + 1, list.Commands().size());
    const glm::vec4 head = Bounds(list, *trace + 1);
    EXPECT_FLOAT_EQ(head.z - head.x, 3.0f);
    EXPECT_FLOAT_EQ(head.w - head.y, 3.0f);
    // A 3-unit square centred on x 230 starts at 230 - 1.5 = 228.5.
    EXPECT_FLOAT_EQ(head.x, 228.5f);
    if (!c.shaped) {
      EXPECT_FLOAT_EQ(head.y, kBaseline - 1.5f);
    }
  }
  // Fear raises the height factor to 28.
  hud.heartRate = 68.0f;
  // The last row left this beat ahead of the clock, which draws a flat line, so it has to be put
  // back before the height can be measured.
  hud.beats[7] = 30.0f - 0.15f;
  hud.fear = 1.0f;
  Draw();
  float top = 1e9f;
  for (const ui::UiVertex& v : VerticesOf(list, *Trace())) top = std::min(top, v.position.y);
  // The peak must rise above y 648, which the factor 18 could not reach: its limit above was 653.
  EXPECT_LT(top, kBaseline - 24.0f);
}

TEST_F(SurvivalHudLower, TheTracesOpacityAndColour) {
  struct Case {
    const char* name;
    float hp, hurt, heal, fear;
    // The expected opacity. The health rows fit 0.4 + 0.6 x (1 - hp), so half health gives 0.7. A
    // hurt pulse of 0.8 lifts full health from 0.4 to 0.8, while fear changes the colour and
    // leaves the opacity at 0.4.
    float m;
    glm::vec3 colour;
  };
  const Case cases[] = {
      {"full health, no flashes", 1.0f, 0.0f, 0.0f, 0.0f, 0.4f, {0.9f, 0.9f, 0.86f}},
      {"no health", 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, {0.9f, 0.9f, 0.86f}},
      {"half health", 0.5f, 0.0f, 0.0f, 0.0f, 0.7f, {0.9f, 0.9f, 0.86f}},
      {"a hit", 1.0f, 0.8f, 0.0f, 0.0f, 0.8f, {0.9f, 0.9f, 0.86f}},
      {"a heal turns it green", 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, {0.28f, 0.88f, 0.46f}},
      {"fear turns it red", 1.0f, 0.0f, 0.0f, 1.0f, 0.4f, {0.95f, 0.14f, 0.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalHud& hud = ui.survivalHud;
    // All four inputs are written for every row, since the HUD state carries over from one row to
    // the next.
    hud.hpFraction = c.hp;
    hud.hurtPulse = c.hurt;
    hud.healFlash = c.heal;
    hud.fear = c.fear;
    Draw();
    const std::optional<std::size_t> trace = Trace();
    ASSERT_TRUE(trace);
    // Older parts fainter: from 0.25 at the left to 1 at the right.
    const ui::UiVertex& oldest = VertexOf(list, *trace, 0);
    const ui::UiVertex& newest = VertexOf(list, *trace, kTraceVertices - 1);
    // The first vertex already belongs to step 1 of 480, so its factor is 0.25 + 0.75 / 480 =
    // 0.2516 and not exactly 0.25.
    EXPECT_NEAR(oldest.colour.a, (0.25f + 0.75f / 480.0f) * c.m, 1e-5f);
    EXPECT_NEAR(newest.colour.a, c.m, 1e-5f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(newest.colour[k], c.colour[k], 1e-5f) << k;
    // The head is the draw after the trace and shares the opacity of its newest end.
    EXPECT_NEAR(VertexOf(list, *trace + 1, 0).colour.a, c.m, 1e-5f);
  }
}

TEST_F(SurvivalHudLower, TheStaminaBarWhileShortOfBreath) {
  // A track 190 wide and 1 high, from y 684 to 685. At full stamina it must not be drawn at all.
  const glm::vec4 track(40.0f, kBaseline + 12.0f, 230.0f, kBaseline + 13.0f);
  SurvivalHud& hud = ui.survivalHud;
  hud.stamina = 1.0f;
  Draw();
  EXPECT_FALSE(DrawAt(track));
  // Just short of full: the fill ends at 40 + 190 x 0.9985 = 229.715, far enough from 230 for
  // DrawAt to tell it from the track.
  hud.stamina = 0.9985f;
  Draw();
  const std::optional<std::size_t> at = DrawAt(track);
  ASSERT_TRUE(at);
  EXPECT_EQ(VertexOf(list, *at, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.18f));
  const glm::vec4 fill = Bounds(list, *at + 1);
  EXPECT_NEAR(fill.z, 40.0f + 190.0f * 0.9985f, 1e-3f);
  EXPECT_EQ(VertexOf(list, *at + 1, 0).colour, glm::vec4(0.9f, 0.9f, 0.86f, 0.7f));
  hud.stamina = 0.25f;
  hud.winded = true;
  Draw();
  ASSERT_TRUE(DrawAt(track));
  EXPECT_EQ(VertexOf(list, *DrawAt(track) + 1, 0).colour, glm::vec4(0.95f, 0.45f, 0.3f, 0.8f));
  // A quarter of 190 is 47.5, so the fill ends at x 87.5.
  EXPECT_NEAR(Bounds(list, *DrawAt(track) + 1).z, 40.0f + 190.0f * 0.25f, 1e-3f);
}

TEST_F(SurvivalHudLower, TheWeaponsNameFollowsItsFocus) {
  Own({1, 3}, 3);
  ui.survivalHud.labelOpacity = 0.5f;
  Draw();
  const HudTextRecord* name = Text(L("pc_survival_magnum"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->point, glm::vec2(1240.0f, kBottom - 74.0f));
  EXPECT_EQ(name->alignment, 2);
  EXPECT_EQ(name->scale, 0.48f);
  // The opacity runs from 0.45 without focus to 0.85 with full focus; at 0.5 it is 0.65.
  EXPECT_NEAR(name->colour.a, 0.45f + 0.4f * 0.5f, 1e-6f);
}

TEST_F(SurvivalHudLower, TheWeaponStrip) {
  struct Case {
    const char* name;
    std::initializer_list<int> owned;
    int held;
    bool pad;
    std::int32_t flares;
    // A negative value means no pipe. 0 still counts as carrying one, which the last row relies on
    // to lift the strip.
    float pipe;
    // The strip ends at x 1240 and grows leftwards. The handgun takes 1.15 x 34 = 39.1, giving
    // 1200.9; the flashlight adds 1.15 x 30 = 34.5 and a gap of 16, so the two take 89.6 and start
    // at 1150.4.
    float start;  // x0
    float y;      // the strip's line
    std::vector<std::string> labels;
    bool swap, leftRight;
  };
  const Case cases[] = {
      {"the handgun alone", {1}, 1, false, 0, -1.0f, 1200.9f, kBottom - 134.0f, {}, false, false},
      {"flashlight and handgun", {0, 1}, 1, false, 0, -1.0f, 1240.0f - 89.6f, kBottom - 134.0f, {"6", "1"}, true,
       false},
      {"on a pad no keys but the left-right prompt", {0, 1}, 0, true, 0, -1.0f, 1240.0f - 89.6f, kBottom - 134.0f,
       {}, true, true},
      {"flares lift the strip 20 units", {1}, 1, false, 2, -1.0f, 1200.9f, kBottom - 154.0f, {}, false, false},
      {"so does the pipe", {1}, 1, false, 0, 0.0f, 1200.9f, kBottom - 154.0f, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Own(c.owned, c.held);
    ui.promptStyle.family = c.pad ? PromptFamily::kXbox : PromptFamily::kKeyboardMouse;
    SurvivalHud& hud = ui.survivalHud;
    hud.flares = c.flares;
    hud.pipeLeft = c.pipe;
    hud.labelOpacity = 1.0f;
    Draw();
    EXPECT_NEAR(1240.0f - WeaponStripWidth(hud.owned), c.start, 1e-3f);
    // The first owned weapon's first quad at the strip's start, 1.15 times
    // its silhouette units.
    const WeaponSilhouette& first = WeaponSilhouetteOf(static_cast<std::uint8_t>(*c.owned.begin()));
    // An inverted box that the first point sets and the others widen. The owned list must begin
    // with its lowest weapon number, because that is the one drawn at the strip's start.
    glm::vec4 quad(1e9f, 1e9f, -1e9f, -1e9f);
    for (const glm::vec2 p : first.quads[0]) {
      const glm::vec2 at = glm::vec2(c.start, c.y) + 1.15f * p;
      quad = {std::min(quad.x, at.x), std::min(quad.y, at.y), std::max(quad.z, at.x), std::max(quad.w, at.y)};
    }
    EXPECT_TRUE(DrawAt(quad));
    // The rule under the held weapon.
    float heldX = c.start;
    // Each owned weapon before the held one moves the rule by its scaled width and a gap of 16;
    // weapons not owned take no room. With the handgun held after the flashlight, this gives
    // 1150.4 + 34.5 + 16 = 1200.9.
    for (int w = 0; w < c.held; ++w) {
      if (!hud.owned[static_cast<std::size_t>(w)]) continue;
      heldX += 1.15f * WeaponSilhouetteOf(static_cast<std::uint8_t>(w)).width + 16.0f;
    }
    const float heldWidth = 1.15f * WeaponSilhouetteOf(static_cast<std::uint8_t>(c.held)).width;
    EXPECT_TRUE(DrawAt({heldX, c.y + 26.0f, heldX + heldWidth, c.y + 27.0f}));
    // Slot keys on the keyboard with two weapons or more.
    std::vector<std::string> labels;
    for (const HudTextRecord& t : texts) {
      // Slot keys are told from the other texts by their scale and line. They are collected in
      // drawing order, so the comparison also checks that they run from left to right.
      if (t.scale == 0.4f && t.point.y == c.y + 29.0f) labels.push_back(t.text);
    }
    EXPECT_EQ(labels, c.labels);
    const HudTextRecord* swap = Text("{swap}");
    EXPECT_EQ(swap != nullptr, c.swap);
    if (swap != nullptr) {
      EXPECT_LT(swap->point.x, c.start - 14.0f);
      EXPECT_FLOAT_EQ(swap->point.y, c.y + 11.5f);
      EXPECT_EQ(swap->scale, 17.0f);
    }
    const HudTextRecord* leftRight = Text("{leftright}");
    EXPECT_EQ(leftRight != nullptr, c.leftRight);
    if (leftRight != nullptr) {
      // The middle of the strip: for two weapons (1150.4 + 1240) / 2 = 1195.2.
      EXPECT_FLOAT_EQ(leftRight->point.x, (c.start + 1240.0f) * 0.5f);
      EXPECT_EQ(leftRight->scale, 16.0f);
    }
  }
  // The slot keys' places: centred under each silhouette.
  Own({0, 1}, 1);
  ui.promptStyle.family = PromptFamily::kKeyboardMouse;
  Draw();
  ASSERT_NE(Text("6"), nullptr);
  ASSERT_NE(Text("1"), nullptr);
  // 0.575 is half of the scale 1.15, which puts the key at 1150.4 + 17.25 = 1167.65.
  EXPECT_NEAR(Text("6")->point.x, 1150.4f + 0.575f * 30.0f, 1e-3f);
  EXPECT_NEAR(Text("1")->point.x, 1150.4f + 34.5f + 16.0f + 0.575f * 34.0f, 1e-3f);
  // The held weapon's key has the stronger factor, 0.85 against 0.4. Both dim with the label, but
  // to no less than 0.6 of their strength.
  EXPECT_NEAR(Text("1")->colour.a, 0.85f * (0.6f + 0.4f * ui.survivalHud.labelOpacity), 1e-6f);
  EXPECT_NEAR(Text("6")->colour.a, 0.4f * (0.6f + 0.4f * ui.survivalHud.labelOpacity), 1e-6f);
}

TEST_F(SurvivalHudLower, TheRevolversEmptyClip) {
  Own({1, 3}, 3);
  SurvivalHud& hud = ui.survivalHud;
  hud.magazine = 6;
  hud.clip = 0;
  hud.reserve = 12;
  // Half opacity separates what fades with the counters, such as the rule and the reserve, from
  // what an empty clip keeps at full strength: the pips and the red number.
  hud.ammoOpacity = 0.5f;
  Draw();
  // Six pips from the right edge leftwards, all empty, at max(1, 0.5) x 0.15.
  for (int k = 0; k < 6; ++k) {
    const float x = 1239.0f - 7.0f * static_cast<float>(k);
    const std::optional<std::size_t> pip = DrawAt({x, kBottom - 20.0f, x + 1.0f, kBottom - 11.0f});
    ASSERT_TRUE(pip) << k;
    EXPECT_FLOAT_EQ(VertexOf(list, *pip, 0).colour.a, 0.15f);
  }
  // The place of a seventh pip, at x 1197, must stay empty: the count follows the magazine.
  EXPECT_FALSE(DrawAt({1239.0f - 42.0f, kBottom - 20.0f, 1239.0f - 41.0f, kBottom - 11.0f}));
  // The rule is 37 wide: five steps of 7 between six pips, plus 2.
  const std::optional<std::size_t> rule = DrawAt({1203.0f, kBottom - 9.0f, 1240.0f, kBottom - 8.0f});
  ASSERT_TRUE(rule);
  EXPECT_FLOAT_EQ(VertexOf(list, *rule, 0).colour.a, 0.2f * 0.5f);
  // The clip in red, the reserve in white, the reload hint blinking.
  const HudTextRecord* clip = Text("0");
  const HudTextRecord* reserve = Text("12");
  ASSERT_TRUE(clip && reserve);
  EXPECT_EQ(clip->colour, glm::vec4(0.95f, 0.22f, 0.16f, 0.95f));
  EXPECT_EQ(clip->alignment, 2);
  EXPECT_FLOAT_EQ(clip->point.y, kBottom - 50.0f);
  // The reserve is placed by the measured height of the clip's number, so this reads the height
  // from the record and not from a constant.
  EXPECT_EQ(reserve->point, glm::vec2(1240.0f, kBottom - 50.0f + 0.42f * clip->height));
  EXPECT_EQ(reserve->colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.6f * 0.5f));
  const HudTextRecord* hint = Text(L("pc_survival_reload_hint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->point, glm::vec2(1240.0f, kBottom - 92.0f));
  EXPECT_NEAR(hint->colour.a, 0.5f + 0.5f * std::sin(0.25f * static_cast<float>(ui.hudFrame)), 1e-5f);
  // Kept as a value so that it still describes this drawing after the next one. The comparison
  // below needs hudFrame to move on between the two.
  const float first = hint->colour.a;
  Draw();
  ASSERT_NE(Text(L("pc_survival_reload_hint")), nullptr);
  EXPECT_NE(Text(L("pc_survival_reload_hint"))->colour.a, first);

  // No reserve: no hint, the reserve in red; a reload running: no hint and
  // the reload fill over the rule.
  hud.reserve = 0;
  Draw();
  EXPECT_EQ(Text(L("pc_survival_reload_hint")), nullptr);
  ASSERT_NE(Text("0"), nullptr);
  bool redReserve = false;
  // The clip also reads "0", so finding the text proves nothing; only the colour tells the reserve
  // from it.
  for (const HudTextRecord& t : texts) redReserve |= t.text == "0" && t.colour == glm::vec4(0.95f, 0.3f, 0.24f, 0.8f);
  EXPECT_TRUE(redReserve);
  hud.reserve = 12;
  hud.reloading = true;
  hud.reloadProgress = 0.5f;
  Draw();
  EXPECT_EQ(Text(L("pc_survival_reload_hint")), nullptr);
  // Half of the rule's 37 units is 18.5, filled from the left.
  const std::optional<std::size_t> fill = DrawAt({1203.0f, kBottom - 9.0f, 1203.0f + 18.5f, kBottom - 8.0f});
  ASSERT_TRUE(fill);
  EXPECT_EQ(VertexOf(list, *fill, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.85f));
}

TEST_F(SurvivalHudLower, TheHandgunsPipsAreCloserAndShorter) {
  Own({1}, 1);
  SurvivalHud& hud = ui.survivalHud;
  hud.magazine = 10;
  hud.clip = 4;
  hud.reserve = 30;
  hud.ammoOpacity = 0.5f;
  Draw();
  for (int k = 0; k < 10; ++k) {
    const float x = 1239.0f - 4.0f * static_cast<float>(k);
    const std::optional<std::size_t> pip = DrawAt({x, kBottom - 18.0f, x + 1.0f, kBottom - 11.0f});
    ASSERT_TRUE(pip) << k;
    // Loaded pips are the rightmost ones, since k counts from the right edge. With rounds in the
    // clip the pips do follow the counters' opacity: 0.425 when loaded and 0.075 when empty.
    EXPECT_FLOAT_EQ(VertexOf(list, *pip, 0).colour.a, 0.5f * (k < 4 ? 0.85f : 0.15f)) << k;
  }
  // Ten pips 4 apart give nine steps of 4 plus 2, so the rule is 38 wide.
  EXPECT_TRUE(DrawAt({1240.0f - 38.0f, kBottom - 9.0f, 1240.0f, kBottom - 8.0f}));
  // A loaded clip: white at the counters' opacity, no hint.
  ASSERT_NE(Text("4"), nullptr);
  EXPECT_EQ(Text("4")->colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.92f * 0.5f));
  EXPECT_EQ(Text(L("pc_survival_reload_hint")), nullptr);
}

TEST_F(SurvivalHudLower, TheFlashlightsBurstChargeInPlaceOfAmmunition) {
  Own({0, 1}, 0);
  SurvivalHud& hud = ui.survivalHud;
  // Non-zero counts, so that the missing "7" and "20" below show that the flashlight hides
  // ammunition that is there.
  hud.clip = 7;
  hud.reserve = 20;
  for (const float charge : {0.5f, 1.0f}) {
    SCOPED_TRACE(charge);
    hud.burstReady = charge;
    Draw();
    EXPECT_EQ(Text("7"), nullptr);
    EXPECT_EQ(Text("20"), nullptr);
    const std::optional<std::size_t> track = DrawAt({1120.0f, kBottom - 10.0f, 1240.0f, kBottom - 9.0f});
    ASSERT_TRUE(track);
    EXPECT_EQ(VertexOf(list, *track, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.2f));
    const glm::vec4 fill = Bounds(list, *track + 1);
    // A charge of 0.5 ends the fill at x 1180, a full one at 1240. Only the full charge gets the
    // brighter opacity of 0.9.
    EXPECT_FLOAT_EQ(fill.z, 1120.0f + 120.0f * charge);
    EXPECT_EQ(VertexOf(list, *track + 1, 0).colour, glm::vec4(0.85f, 0.92f, 1.0f, charge >= 1.0f ? 0.9f : 0.5f));
  }
}

TEST_F(SurvivalHudLower, FlaresAndTheIronPipe) {
  Own({1}, 1);
  SurvivalHud& hud = ui.survivalHud;
  const float e = kBottom - 96.0f;
  hud.flares = 2;
  hud.pipeLeft = 0.2f;
  Draw();
  // Right edges of the two sticks, 7 apart from the screen side leftwards. Each is 3 wide and 12
  // high with a 2-unit tip above it; a third would lie at 1223 to 1226.
  for (const float f : {1240.0f, 1233.0f}) {
    const std::optional<std::size_t> stick = DrawAt({f - 3.0f, e - 12.0f, f, e});
    ASSERT_TRUE(stick) << f;
    EXPECT_EQ(VertexOf(list, *stick, 0).colour, glm::vec4(0.75f, 0.12f, 0.1f, 0.85f));
    ASSERT_TRUE(DrawAt({f - 3.0f, e - 14.0f, f, e - 12.0f})) << f;
  }
  EXPECT_FALSE(DrawAt({1223.0f, e - 12.0f, 1226.0f, e}));
  // The pipe 8 further left after the flares, its wear short and red.
  const float f = 1226.0f - 8.0f;
  ASSERT_TRUE(DrawAt({f - 40.0f, e - 7.0f, f, e - 4.0f}));
  ASSERT_TRUE(DrawAt({f - 4.0f, e - 11.0f, f - 1.0f, e - 4.0f}));
  ASSERT_TRUE(DrawAt({f - 40.0f, e, f, e + 1.0f}));
  // The wear bar fills from the left by the share that is left: 0.2 x 40 = 8 units. Its track has
  // the same left edge, and the width tells them apart.
  const std::optional<std::size_t> wear = DrawAt({f - 40.0f, e, f - 40.0f + 8.0f, e + 1.0f});
  ASSERT_TRUE(wear);
  EXPECT_EQ(VertexOf(list, *wear, 0).colour, glm::vec4(0.95f, 0.35f, 0.26f, 0.9f));
  // The pipe alone starts at the right edge and wears in grey.
  hud.flares = 0;
  hud.pipeLeft = 0.5f;
  Draw();
  // Without flares the gap of 8 is dropped as well, so the pipe spans 1200 to 1240.
  ASSERT_TRUE(DrawAt({1200.0f, e - 7.0f, 1240.0f, e - 4.0f}));
  const std::optional<std::size_t> grey = DrawAt({1200.0f, e, 1220.0f, e + 1.0f});
  ASSERT_TRUE(grey);
  EXPECT_EQ(VertexOf(list, *grey, 0).colour, glm::vec4(0.9f, 0.9f, 0.86f, 0.75f));
  // Neither: no row.
  hud.pipeLeft = -1.0f;
  Draw();
  EXPECT_FALSE(DrawAt({1200.0f, e - 7.0f, 1240.0f, e - 4.0f}));
}

}  // namespace
}  // namespace hv::game
