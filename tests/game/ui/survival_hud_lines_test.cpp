// The running survival HUD's aim marks and message lines from snapshot
// fixtures: the crosshair (its hiding behind the sights, its gap), the hit
// mark, the hit-direction arc, the banner with the title's subline, the omen
// line, the night-kept line and the hint line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "game/survival/armory/armory_catalogue.h"
#include "game/ui/survival_hud_draw.h"
#include "survival_hud_fixture.h"
#include "ui/crosshair/crosshair.h"

namespace hv::game {
namespace {

using test_survival_hud::Bounds;
using test_survival_hud::SurvivalHudTest;
using test_survival_hud::VertexOf;

// Sets fields of the HUD snapshot, draws one frame and checks the recorded draw commands and texts
// for place, size, colour and order. Marks without lettering are found by their exact colour,
// lines by their localized text or by their scale and column. The snapshot keeps its values
// between draws, so a step that switches one thing off first restores what the step before it
// changed. Fields must be set before Draw, and indices or records looked up again after it.
std::string L(std::string_view key, std::int64_t n = 0) { return LocalizeCount(0, key, n); }

// Compared exactly and without alpha, since the alpha differs from segment to segment.
const glm::vec3 kArcColour(0.9f, 0.08f, 0.06f);

// Gives the crosshair a colour and size the tests can recognise and measure: with no gap of its
// own, its right edge lies at the spread's gap plus 10 from the centre.
class SurvivalHudLines : public SurvivalHudTest {
 protected:
  // A magenta dynamic tick crosshair, 10 long without a gap of its own.
  void SetUp() override {
    SurvivalHudTest::SetUp();
    ui.crosshairStyle = {};
    ui.crosshairStyle.shape = ui::kCrosshairTicks;
    ui.crosshairStyle.colour = 4;
    ui.crosshairStyle.length = 10.0f;
    ui.crosshairStyle.thickness = 2.0f;
    ui.crosshairStyle.dynamic = 1;
    ui.survivalHud.fov = 1.0f;
  }
  // The crosshair's strokes: the draw in its colour.
  std::optional<std::size_t> Crosshair() const {
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      // Only the command's first vertex is compared, and the first match wins, so nothing drawn
      // earlier may start with this colour. Alpha is left out so that a dimmed crosshair is still
      // found.
      if (glm::vec3(VertexOf(list, i, 0).colour) == ui::CrosshairColour(4)) return i;
    }
    return std::nullopt;
  }
  // Indices come back in draw order, which lets the arc test treat entry j as segment j.
  std::vector<std::size_t> Arc() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      if (glm::vec3(VertexOf(list, i, 0).colour) == kArcColour) out.push_back(i);
    }
    return out;
  }
};

TEST_F(SurvivalHudLines, TheCrosshairHidesBehindTheSightsUnlessItStays) {
  struct Case {
    const char* name;
    float aim, sights;
    bool shown, whileAiming, hidden;
    int offer;
    float alpha;  // 0: not drawn
  };
  // Two effects multiply: aiming dims by 1 - 0.45 x aim, and raised sights fade by 1 - aim x
  // sights. Half raised gives 0.5 x 0.775 = 0.3875. Keeping the crosshair while aiming drops the
  // second factor, leaving 0.55 at full aim.
  const Case cases[] = {
      {"at rest", 0.0f, 0.0f, true, false, false, 0, 1.0f},
      {"aiming from the hip dims it", 1.0f, 0.0f, true, false, false, 0, 0.55f},
      {"raising the sights hides it", 1.0f, 1.0f, true, false, false, 0, 0.0f},
      {"half raised", 0.5f, 1.0f, true, false, false, 0, 0.5f * (1.0f - 0.45f * 0.5f)},
      {"kept while aiming only dims it", 1.0f, 1.0f, true, true, false, 0, 0.55f},
      {"not shown by the view", 0.0f, 0.0f, false, false, false, 0, 0.0f},
      {"kept while aiming also then", 0.0f, 0.0f, false, true, false, 0, 1.0f},
      {"aim aids hidden", 0.0f, 0.0f, true, false, true, 0, 0.0f},
      {"an offer shows", 0.0f, 0.0f, true, false, false, 2, 0.0f},
  };
  // Each row writes all the fields it depends on, because the same snapshot serves every row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalHud& hud = ui.survivalHud;
    hud.aim = c.aim;
    hud.sightsBlend = c.sights;
    hud.crosshairShown = c.shown;
    hud.offerShown = c.offer;
    hud.offerTime = 1.0f;
    ui.crosshairWhileAiming = c.whileAiming ? 1 : 0;
    ui.aimAidsHidden = c.hidden ? 1 : 0;
    Draw();
    const std::optional<std::size_t> crosshair = Crosshair();
    if (c.alpha == 0.0f) {
      EXPECT_FALSE(crosshair);
      // Leaves before the ASSERT below, which would end the whole test on a row that expects no
      // crosshair.
      continue;
    }
    ASSERT_TRUE(crosshair);
    EXPECT_NEAR(VertexOf(list, *crosshair, 0).colour.a, c.alpha, 1e-5f);
    // Bounds gives the least x and y, then the greatest x and y, so the halved sums are the middle
    // of the strokes.
    const glm::vec4 b = Bounds(list, *crosshair);
    EXPECT_FLOAT_EQ((b.x + b.z) * 0.5f, 640.0f);
    EXPECT_FLOAT_EQ((b.y + b.w) * 0.5f, 360.0f);
  }
}

TEST_F(SurvivalHudLines, TheCrosshairsGapFollowsTheSpreadUpToSixty) {
  struct Case {
    float spread, fov, gap;
  };
  const float half = std::tan(0.5f);
  // A spread of 0.05 at fov 1 gives about 33 units, while 0.5 would give 360 and stops at 60. The
  // fov of 0.05 is expected to count as 0.2, hence tan(0.1): that gives about 35.9, where the
  // unraised angle would run into the cap. A negative spread gives no gap.
  for (const Case c : {Case{0.0f, 1.0f, 0.0f}, Case{0.05f, 1.0f, std::tan(0.05f) / half * 360.0f},
                       Case{0.6f, 1.0f, 60.0f}, Case{0.5f, 1.0f, 60.0f},
                       Case{0.01f, 0.05f, std::tan(0.01f) / std::tan(0.1f) * 360.0f},
                       Case{-0.1f, 1.0f, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << c.spread << " " << c.fov);
    // Checks the formula by itself first, then the drawn strokes, so a failure tells whether the
    // number or its use in drawing is off.
    EXPECT_NEAR(CrosshairGap(c.spread, c.fov), c.gap, 1e-3f);
    ui.survivalHud.crosshairSpread = c.spread;
    ui.survivalHud.fov = c.fov;
    Draw();
    const std::optional<std::size_t> crosshair = Crosshair();
    ASSERT_TRUE(crosshair);
    // The arms reach the gap plus their length from the centre.
    EXPECT_NEAR(Bounds(list, *crosshair).z - 640.0f, c.gap + 10.0f, 1e-3f);
  }
}

// Shots land tan(spread) / tan(fov / 2) x half the window's height in pixels
// from the centre; the gap drawn matches that on every window shape, up to
// its 60 canvas units.
TEST_F(SurvivalHudLines, TheCrosshairsGapMatchesTheSpreadOnEveryWindowShape) {
  struct Case {
    std::uint32_t w, h;
  };
  ui.survivalHud.crosshairSpread = 0.05f;
  ui.survivalHud.fov = 1.0f;
  for (const Case c : {Case{1280, 720}, Case{1920, 1080}, Case{5120, 1440}, Case{1600, 1200}, Case{1080, 1920}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Draw(c.w, c.h);
    const std::optional<std::size_t> crosshair = Crosshair();
    ASSERT_TRUE(crosshair);
    // The right arm ends the gap plus its 10 of length from the centre.
    const float centre = canvas.offset.x + 640.0f * canvas.scale;
    // Bounds are in window pixels here, so the centre and the arm's 10 units must be brought to
    // pixels by the canvas's offset and scale before subtracting.
    const float gap = Bounds(list, *crosshair).z - centre - 10.0f * canvas.scale;
    // At 720 high this is about 33 pixels, at 1920 high about 87.9. The cap is in canvas units, so
    // it grows and shrinks with the window and the smaller of the two is expected.
    const float shots = std::tan(0.05f) / std::tan(0.5f) * 0.5f * static_cast<float>(c.h);
    EXPECT_NEAR(gap, std::min(shots, 60.0f * canvas.scale), 1e-2f);
  }
}

TEST_F(SurvivalHudLines, TheHitMark) {
  SurvivalHud& hud = ui.survivalHud;
  hud.hitMarkTime = 0.5f;
  hud.hitMarkKill = 1;
  const auto marks = [&] {
    int n = 0;
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      // The count of 48 is tested first, so vertex 24 is read only from a command that has it. The
      // red is the one expected with hitMarkKill set.
      n += list.Commands()[i].vertexCount == 48 && glm::vec3(VertexOf(list, i, 24).colour) ==
                                                       glm::vec3(0.92f, 0.16f, 0.12f)
               ? 1
               : 0;
    }
    return n;
  };
  Draw();
  EXPECT_EQ(marks(), 1);
  ui.hitMarkers = 0;
  Draw();
  EXPECT_EQ(marks(), 0);
  // Markers go back on before the aids are hidden, so that the missing mark can only come from the
  // hidden aids.
  ui.hitMarkers = 1;
  ui.aimAidsHidden = 1;
  Draw();
  EXPECT_EQ(marks(), 0);
  ui.aimAidsHidden = 0;
  hud.hitMarkTime = 0.0f;
  Draw();
  EXPECT_EQ(marks(), 0);
}

// The arc of a hit: twelve segments on a circle of 150, centred on the hit's
// direction clockwise from straight up, brightest in the middle.
TEST_F(SurvivalHudLines, TheHitDirectionArc) {
  SurvivalHud& hud = ui.survivalHud;
  hud.hitIndicator = 0.5f;
  struct Case {
    float direction;
    glm::vec2 middle;
  };
  const float pi = std::numbers::pi_v<float>;
  // The middle lies at (640 + 150 sin d, 360 - 150 cos d): a quarter turn gives (790, 360), to the
  // right.
  for (const Case c : {Case{0.0f, {640.0f, 210.0f}}, Case{pi / 2.0f, {790.0f, 360.0f}},
                       Case{pi, {640.0f, 510.0f}}}) {
    SCOPED_TRACE(c.direction);
    hud.hitDirection = c.direction;
    Draw();
    const std::vector<std::size_t> arc = Arc();
    // Must hold before the indexing below, which reads entries up to 11.
    ASSERT_EQ(arc.size(), 12u);
    for (std::size_t j = 0; j < 12; ++j) {
      // The last 0.5 is hitIndicator. Segment 0 comes to about 0.052 and segment 5 to about 0.397,
      // and segments j and 11 - j are equal.
      EXPECT_NEAR(VertexOf(list, arc[j], 0).colour.a,
                  std::sin((static_cast<float>(j) + 0.5f) * pi / 12.0f) * 0.8f * 0.5f, 1e-5f)
          << j;
    }
    // Segments 5 and 6 meet at the middle; the ends lie 0.32 to each side.
    const glm::vec4 a = Bounds(list, arc[5]), b = Bounds(list, arc[6]);
    // The middle of the two boxes' overlap, or of the gap should they not touch. Twelve segments
    // over 0.64 radians are about 8 units long each, so an arc shifted by half a segment would
    // miss the 3.5 allowed.
    const glm::vec2 meet((std::max(a.x, b.x) + std::min(a.z, b.z)) * 0.5f,
                         (std::max(a.y, b.y) + std::min(a.w, b.w)) * 0.5f);
    EXPECT_NEAR(meet.x, c.middle.x, 3.5f);
    EXPECT_NEAR(meet.y, c.middle.y, 3.5f);
  }
  hud.hitIndicator = 0.0f;
  Draw();
  EXPECT_TRUE(Arc().empty());
  // A full indicator, so that only the hidden aids can keep the arc away.
  hud.hitIndicator = 1.0f;
  ui.aimAidsHidden = 1;
  Draw();
  EXPECT_TRUE(Arc().empty());
}

TEST_F(SurvivalHudLines, TheBannerAndTheTitlesSubline) {
  const std::string mutator = L(survival_armory::DailyMutatorById(3).name_key);
  struct Case {
    const char* name;
    std::string banner;
    std::int32_t value;
    float time;
    bool daily;
    std::int32_t mutatorId;
    std::uint8_t difficulty;
    glm::vec4 colour;
    std::string subline;  // empty: none
  };
  // The mutator shows only on a daily night: the ordinary night also carries mutator 3, yet its
  // subline is the difficulty. The ghost's alpha of 0.6 is its time 0.4 x 1.5; the rows with more
  // time stand at 0.95.
  const Case cases[] = {
      {"the title on a day's night with its mutator", "pc_survival_title", 0, 2.0f, true, 3, 1,
       {1.0f, 1.0f, 1.0f, 0.95f}, L("pc_survival_daily") + " - " + mutator},
      {"the title on a day's night without one", "pc_survival_title", 0, 2.0f, true, -1, 1, {1.0f, 1.0f, 1.0f, 0.95f},
       L("pc_survival_daily")},
      {"the title of an ordinary night: its difficulty", "pc_survival_title", 0, 2.0f, false, 3, 3,
       {1.0f, 1.0f, 1.0f, 0.95f}, L("pc_survival_nightmare")},
      {"the ghost's arrival in its pink, fading", "pc_survival_nerith", 0, 0.4f, false, -1, 1,
       {0.95f, 0.3f, 0.5f, 0.6f}, ""},
      {"a banner with its number", "pc_survival_wave", 14, 1.0f, false, -1, 1, {1.0f, 1.0f, 1.0f, 0.95f}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalHud& hud = ui.survivalHud;
    hud.banner = c.banner;
    hud.bannerValue = c.value;
    hud.bannerTime = c.time;
    hud.daily = c.daily;
    hud.mutator = c.mutatorId;
    hud.difficulty = c.difficulty;
    Draw();
    const HudTextRecord* banner = Text(L(c.banner, c.value));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->point, glm::vec2(640.0f, 232.0f));
    EXPECT_EQ(banner->scale, 1.1f);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(banner->colour[k], c.colour[k], 1e-5f) << k;
    const HudTextRecord* subline = nullptr;
    for (const HudTextRecord& t : texts) {
      // Found by look rather than by text, so that an unexpected subline is noticed too. The omen
      // line has the same scale and column and would be taken for one if an omen were set here.
      if (t.scale == 0.62f && t.point.x == 640.0f) subline = &t;
    }
    if (c.subline.empty()) {
      EXPECT_EQ(subline, nullptr);
      continue;
    }
    ASSERT_NE(subline, nullptr);
    EXPECT_EQ(subline->text, c.subline);
    // The banner's top at 232, its height, and 4 between the lines.
    EXPECT_FLOAT_EQ(subline->point.y, 236.0f + banner->height);
    EXPECT_NEAR(subline->colour.a, 0.68f * std::min(c.time * 1.5f, 1.0f), 1e-5f);
  }
  // No time left, no key, or an offer: no banner.
  SurvivalHud& hud = ui.survivalHud;
  // bannerValue is still 14 from the table's last row, and the searches below rely on it. With
  // another last row they would look for a text that could not appear and pass without checking
  // anything.
  hud.banner = "pc_survival_wave";
  hud.bannerTime = 0.0f;
  Draw();
  EXPECT_EQ(TextStarting(L("pc_survival_wave", 14)), nullptr);
  hud.bannerTime = 1.0f;
  hud.offerShown = 1;
  hud.offerTime = 1.0f;
  Draw();
  EXPECT_EQ(TextStarting(L("pc_survival_wave", 14)), nullptr);
}

// The omen as a line only while the handwriting font its flash is written
// in is not ready.
TEST_F(SurvivalHudLines, TheOmenLineOnlyWithoutTheHandwriting) {
  SurvivalHud& hud = ui.survivalHud;
  hud.omen = "pc_survival_omen_fog";
  hud.omenTime = 0.5f;
  const ui::BitmapFont* hand = nullptr;
  // Captures the pointer by reference, so assigning hand changes what the next Draw receives. The
  // lambda stays in ui but refers to a local, so nothing may draw after this test's body returns.
  ui.handFontSource = [&hand](int, std::string_view) { return hand; };
  Draw();
  const HudTextRecord* line = Text(L("pc_survival_omen_fog"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->point, glm::vec2(640.0f, 292.0f));
  EXPECT_EQ(line->scale, 0.62f);
  EXPECT_EQ(line->colour, glm::vec4(0.88f, 0.8f, 0.7f, 0.6f * 0.85f));
  hand = ui.assets->Font(1, 0);
  Draw();
  EXPECT_EQ(Text(L("pc_survival_omen_fog")), nullptr);
  // The font is taken away again, otherwise it would hide the line by itself and the offer would
  // go unchecked.
  hand = nullptr;
  hud.offerShown = 1;
  hud.offerTime = 1.0f;
  Draw();
  EXPECT_EQ(Text(L("pc_survival_omen_fog")), nullptr);
  hud.offerShown = 0;
  hud.omenTime = 0.0f;
  Draw();
  EXPECT_EQ(Text(L("pc_survival_omen_fog")), nullptr);
}

TEST_F(SurvivalHudLines, TheNightKeptLineAndTheHintLineComeLast) {
  SurvivalHud& hud = ui.survivalHud;
  hud.keptBanner = 0.5f;
  hud.keptBannerWave = 40;
  hud.pickupLineKey = "pc_survival_supply";
  hud.pickupLineTime = 0.4f;
  // Beside an offer, after its cards.
  hud.offerShown = 1;
  hud.offerTime = 1.0f;
  Draw();
  const HudTextRecord* kept = Text(L("pc_survival_kept", 40));
  const HudTextRecord* hint = Text(L("pc_survival_supply"));
  const HudTextRecord* title = Text(L("pc_survival_offer_title"));
  // All three are dereferenced below, so a missing line has to stop the test here.
  ASSERT_TRUE(kept && hint && title);
  EXPECT_EQ(kept->point, glm::vec2(640.0f, 560.0f));
  EXPECT_EQ(kept->scale, 0.5f);
  // The 0.75 is the time left, 0.5 x 1.5; the hint's 0.6 is likewise 0.4 x 1.5.
  EXPECT_EQ(kept->colour, glm::vec4(0.85f, 0.9f, 1.0f, 0.75f * 0.85f));
  EXPECT_EQ(hint->point, glm::vec2(640.0f, 520.0f));
  EXPECT_EQ(hint->scale, 0.8f);
  EXPECT_NEAR(hint->colour.a, 0.6f, 1e-6f);
  EXPECT_EQ(glm::vec3(hint->colour), glm::vec3(1.0f, 0.92f, 0.75f));
  EXPECT_GT(kept->draw, title->draw);
  EXPECT_GT(hint->draw, kept->draw);
  // Text returns a pointer into texts, so comparing addresses shows that the hint is the last
  // record. The next Draw refills texts, after which these pointers must not be used.
  EXPECT_EQ(&texts.back(), hint);

  // A hint with a button placeholder is laid out with the device's glyphs
  // at size 22 in its box.
  hud.offerShown = 0;
  // The key itself is expected as the recorded text, with its placeholder unexpanded. The scale
  // then holds the size 22 instead of a factor such as 0.8.
  hud.pickupLineKey = "Press {reload}";
  Draw();
  const HudTextRecord* prompt = Text("Press {reload}");
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->scale, 22.0f);
  EXPECT_EQ(prompt->point, glm::vec2(640.0f, 526.0f));
  // Timed out: neither line.
  hud.keptBanner = 0.0f;
  hud.pickupLineTime = 0.0f;
  Draw();
  EXPECT_EQ(Text(L("pc_survival_kept", 40)), nullptr);
  EXPECT_EQ(Text("Press {reload}"), nullptr);
}

}  // namespace
}  // namespace hv::game
