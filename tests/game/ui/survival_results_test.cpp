// The results screen of a fallen survival night on the CPU side: its texts
// (title, fall, cause, statistics, best, credits, prompts) from snapshot
// fixtures, their fades, the rules and the row pitch, and what the screen
// shows before its panel fades in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "game/survival/armory/armory_catalogue.h"
#include "game/ui/survival_hud_draw.h"
#include "survival_hud_fixture.h"
#include "text/localize.h"

namespace hv::game {
namespace {

using test_survival_hud::Bounds;
using test_survival_hud::SurvivalHudTest;

std::string L(std::string_view key) { return std::string(Localize(key, 0)); }
std::string L(std::string_view key, std::int64_t n) { return LocalizeCount(0, key, n); }

class SurvivalResults : public SurvivalHudTest {
 protected:
  // A fall on wave 37 of a normal night, everything faded in.
  void SetUp() override {
    SurvivalHudTest::SetUp();
    SurvivalHud& hud = ui.survivalHud;
    hud.dead = true;
    hud.deadTime = 6.0f;
    hud.difficulty = 1;
    hud.wave = 37;
    hud.cause = 0;
    hud.kills = 12;
    hud.headshots = 3;
    hud.accuracy = 41;
    hud.score = 5200;
    hud.bestChain = 4;
    hud.streetTime = 300.0f;
    hud.bestWave = 40;
  }
  // The y of the rules: the 520-unit quads 1 unit thick, top first.
  std::vector<float> Rules() const {
    std::vector<float> out;
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      const glm::vec4 b = Bounds(list, i);
      if (list.Commands()[i].vertexCount == 6 && std::abs(b.z - b.x - 520.0f) < 1e-3f &&
          std::abs(b.w - b.y - 1.0f) < 1e-3f) {
        out.push_back((b.y + b.w) * 0.5f);
      }
    }
    return out;
  }
};

TEST_F(SurvivalResults, TheTextsOfTheSummary) {
  const std::string normal = L("pc_survival_normal");
  const std::string mutator = L(survival_armory::DailyMutatorById(3).name_key);
  struct Case {
    const char* name;
    std::function<void(SurvivalHud&)> set;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"the first night: the difficulty alone, the wave itself", [](SurvivalHud&) {},
       {normal, L("pc_survival_dead", 37), L("pc_survival_cause_doll")},
       {normal + " - "}},
      {"wave 130: the third night's fifth wave", [](SurvivalHud& h) { h.wave = 130; },
       {normal + " - " + L("pc_survival_night", 3), L("pc_survival_dead", 5)},
       {}},
      {"a day's night names its mutator", [](SurvivalHud& h) {
         h.daily = true;
         h.mutator = 3;
       },
       {normal + " - " + mutator},
       {}},
      {"a day's night without a mutator", [](SurvivalHud& h) {
         h.daily = true;
         h.mutator = -1;
       },
       {normal},
       {normal + " - "}},
      {"a night past the first with its mutator", [](SurvivalHud& h) {
         h.daily = true;
         h.mutator = 3;
         h.wave = 101;
       },
       {normal + " - " + mutator + " - " + L("pc_survival_night", 2)},
       {}},
      {"the statistics", [](SurvivalHud&) {},
       {L("pc_survival_kills", 12), L("pc_survival_headshots", 3), L("pc_survival_accuracy", 41),
        L("pc_survival_score_total", 5200), L("pc_survival_best_chain", 4), StreetTimeText(0, 300.0f)},
       {}},
      {"the time in minutes and seconds", [](SurvivalHud& h) { h.streetTime = 125.9f; },
       {[] {
         std::string t = L("pc_survival_time");
         return t.replace(t.find("{}"), 2, "2:05");
       }()},
       {}},
      {"the best wave up to 100", [](SurvivalHud& h) { h.bestWave = 100; }, {L("pc_survival_best", 100)}, {}},
      {"the best night from 101", [](SurvivalHud& h) { h.bestWave = 101; }, {L("pc_survival_best_night", 2)}, {}},
      {"a new best", [](SurvivalHud& h) { h.newBest = true; }, {L("pc_survival_new_best")}, {}},
      {"no credits: no lines", [](SurvivalHud&) {}, {}, {"+$0", L("pc_armory_credits") + ": $0"}},
      {"credits with nothing earned", [](SurvivalHud& h) { h.payTotal = 250; },
       {"+$0", L("pc_armory_credits") + ": $250"},
       {}},
      {"credits and a day's bonus", [](SurvivalHud& h) {
         h.payShown = 120;
         h.payBonusShown = 40;
         h.payTotal = 900;
       },
       {"+$120  (+$40)", L("pc_armory_credits") + ": $900"},
       {}},
      {"a cause of the dark", [](SurvivalHud& h) { h.cause = 6; }, {L("pc_survival_cause_dark")}, {}},
      {"a cause outside the table", [](SurvivalHud& h) { h.cause = 7; }, {}, {L("pc_survival_cause_doll")}},
      {"prompts once the night takes a retry", [](SurvivalHud& h) { h.retryReady = true; },
       {L("pc_survival_death_prompts")},
       {}},
      {"no prompts before", [](SurvivalHud&) {}, {}, {L("pc_survival_death_prompts")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalHud saved = ui.survivalHud;
    c.set(ui.survivalHud);
    Draw();
    for (const std::string& text : c.present) EXPECT_NE(Text(text), nullptr) << text;
    for (const std::string& text : c.absent) {
      for (const HudTextRecord& r : texts) EXPECT_NE(r.text, text);
    }
    if (const HudTextRecord* prompts = Text(L("pc_survival_death_prompts")); prompts != nullptr) {
      EXPECT_EQ(prompts->scale, 22.0f);  // DrawText's size
      EXPECT_EQ(prompts->point.x, 640.0f);
    }
    ui.survivalHud = saved;
  }
  // A cause outside the table also when negative.
  ui.survivalHud.cause = -1;
  Draw();
  EXPECT_EQ(TextStarting("Taken"), nullptr);
}

// Title, fall line and cause stack down from y 150 at their scales and
// colours; the first rule 18 below the cause, moving up without one.
TEST_F(SurvivalResults, TheHeadStacksAndTheRuleMovesUpWithoutACause) {
  Draw();
  const HudTextRecord* title = Text(L("pc_survival_normal"));
  const HudTextRecord* fall = Text(L("pc_survival_dead", 37));
  const HudTextRecord* cause = Text(L("pc_survival_cause_doll"));
  ASSERT_TRUE(title && fall && cause);
  EXPECT_EQ(title->point, glm::vec2(640.0f, 150.0f));
  EXPECT_EQ(title->scale, 0.7f);
  EXPECT_EQ(title->colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.6f));
  EXPECT_EQ(title->alignment, 1);
  EXPECT_FLOAT_EQ(fall->point.y, 150.0f + title->height + 8.0f);
  EXPECT_EQ(fall->scale, 1.5f);
  EXPECT_EQ(fall->colour, glm::vec4(0.9f, 0.18f, 0.14f, 1.0f));
  EXPECT_FLOAT_EQ(cause->point.y, fall->point.y + fall->height + 10.0f);
  EXPECT_EQ(cause->colour, glm::vec4(1.0f, 0.86f, 0.82f, 0.85f));
  const std::vector<float> withCause = Rules();
  ASSERT_EQ(withCause.size(), 2u);
  EXPECT_FLOAT_EQ(withCause[0], cause->point.y + cause->height + 18.0f);
  // Columns at 500 and 780, row 1 16 below the rule.
  const HudTextRecord* kills = Text(L("pc_survival_kills", 12));
  const HudTextRecord* heads = Text(L("pc_survival_headshots", 3));
  ASSERT_TRUE(kills && heads);
  EXPECT_EQ(kills->point, glm::vec2(500.0f, withCause[0] + 16.0f));
  EXPECT_EQ(heads->point, glm::vec2(780.0f, withCause[0] + 16.0f));
  EXPECT_EQ(kills->colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.9f));
  const float pitch = kills->height + 12.0f;
  EXPECT_FLOAT_EQ(withCause[1], withCause[0] + 16.0f + 3.0f * pitch + 8.0f);
  const HudTextRecord* best = Text(L("pc_survival_best", 40));
  ASSERT_NE(best, nullptr);
  EXPECT_FLOAT_EQ(best->point.y, withCause[1] + 16.0f);

  const float causeHeight = cause->height;
  ui.survivalHud.cause = 9;
  Draw();
  const std::vector<float> without = Rules();
  ASSERT_EQ(without.size(), 2u);
  EXPECT_FLOAT_EQ(without[0], withCause[0] - causeHeight);
}

// The pitch of the rows is the tallest text so far: with only the first
// statistic faded in (the others draw nothing yet), the rows keep its pitch.
TEST_F(SurvivalResults, TheRowPitchIsARunningMaximum) {
  ui.survivalHud.deadTime = 1.25f;  // h(0) > 0, h(1..5) = 0
  Draw();
  const HudTextRecord* kills = Text(L("pc_survival_kills", 12));
  ASSERT_NE(kills, nullptr);
  EXPECT_EQ(Text(L("pc_survival_headshots", 3)), nullptr);
  const std::vector<float> rules = Rules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_FLOAT_EQ(rules[1], rules[0] + 16.0f + 3.0f * (kills->height + 12.0f) + 8.0f);
  // Fading in, the kills line sits lower by (1 - h) x 4.
  EXPECT_GT(kills->point.y, rules[0] + 16.0f);
  EXPECT_LT(kills->point.y, rules[0] + 20.0f);
}

// Before the panel: the ghost's catch turns the window black at once and
// shows nothing else at 0.15 s; an ordinary fall reddens it slowly and
// shows nothing else before 0.9 s. The danger vignette lies beneath.
TEST_F(SurvivalResults, BeforeThePanelOnlyTheBackgroundOverTheDangerVignette) {
  struct Case {
    const char* name;
    bool caught;
    float deadTime;
    glm::vec4 background;
  };
  const float slow = 0.9f * (0.3f / 1.4f) * (0.3f / 1.4f) * (3.0f - 2.0f * 0.3f / 1.4f);
  for (const Case c : {Case{"caught at 0.15 s", true, 0.15f, {0.0f, 0.0f, 0.0f, 1.0f}},
                       Case{"fallen at 0.3 s", false, 0.3f, {0.035f, 0.004f, 0.004f, 0.0f}},
                       Case{"fallen at 0.8 s", false, 0.8f, {0.035f, 0.004f, 0.004f, slow}},
                       Case{"fallen at 0.9 s", false, 0.9f, {0.035f, 0.004f, 0.004f, 0.0f}}}) {
    SCOPED_TRACE(c.name);
    ui.survivalHud.caught = c.caught;
    ui.survivalHud.deadTime = c.deadTime;
    Draw(1920, 1080);
    ASSERT_EQ(list.Commands().size(), 2u);
    EXPECT_EQ(list.Commands()[0].vertexCount, 864u);
    EXPECT_EQ(Bounds(list, 1), glm::vec4(0.0f, 0.0f, 1920.0f, 1080.0f));
    const glm::vec4 colour = test_survival_hud::VertexOf(list, 1, 0).colour;
    EXPECT_EQ(glm::vec3(colour), glm::vec3(c.background));
    if (c.deadTime != 0.9f) {
      EXPECT_NEAR(colour.a, c.background.a, 1e-5f);
    }
    EXPECT_TRUE(texts.empty());
  }
  // The catch's panel comes 0.15 s after it, an ordinary fall's after 0.9 s.
  ui.survivalHud.caught = true;
  ui.survivalHud.deadTime = 0.3f;
  Draw();
  EXPECT_NE(Text(L("pc_survival_dead", 37)), nullptr);
  ui.survivalHud.caught = false;
  ui.survivalHud.deadTime = 1.0f;
  Draw();
  const HudTextRecord* fall = Text(L("pc_survival_dead", 37));
  ASSERT_NE(fall, nullptr);
  EXPECT_GT(fall->colour.a, 0.0f);
  EXPECT_LT(fall->colour.a, 0.1f);
}

// The shade runs across the whole window, also past the canvas on a wide
// one, darkest at y 370.
TEST_F(SurvivalResults, TheShadeSpansTheScreenRectangle) {
  Draw(2560, 1080);
  std::vector<glm::vec4> bands;
  for (std::size_t i = 0; i < list.Commands().size(); ++i) {
    const glm::vec4 b = Bounds(list, i);
    if (list.Commands()[i].vertexCount == 6 && b.x <= 0.0f && b.z >= 2560.0f && b.w - b.y < 1000.0f) {
      bands.push_back(b);
    }
  }
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_NEAR(bands[0].x, 0.0f, 1e-2f);
  EXPECT_NEAR(bands[0].z, 2560.0f, 1e-2f);
  EXPECT_NEAR(bands[0].y, 110.0f * 1.5f, 1e-2f);
  EXPECT_NEAR(bands[0].w, 370.0f * 1.5f, 1e-2f);
  EXPECT_NEAR(bands[1].w, 630.0f * 1.5f, 1e-2f);
}

TEST(SurvivalStreetTime, WholeSecondsAsMinutesAndSeconds) {
  const std::string text(Localize("pc_survival_time", 0));
  const std::size_t at = text.find("{}");
  ASSERT_NE(at, std::string::npos);
  const auto with = [&](std::string_view time) { return std::string(text).replace(at, 2, time); };
  EXPECT_EQ(StreetTimeText(0, 125.9f), with("2:05"));
  EXPECT_EQ(StreetTimeText(0, 59.99f), with("0:59"));
  EXPECT_EQ(StreetTimeText(0, 3600.0f), with("60:00"));
  EXPECT_EQ(StreetTimeText(0, -3.0f), with("0:00"));
}

}  // namespace
}  // namespace hv::game
