// The results of a fallen survival night: the view dims (at once to black
// after the ghost's catch, slowly to a dark red after an ordinary fall), then
// a summary fades in, centred on the canvas: the night's title, the wave of
// the fall and its cause, six statistics between two rules, the best result,
// the credits earned and, once the night allows it, the retry and leave
// prompts. Everything is a function of the snapshot and its fall time.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "game/animation/pose_math.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/survival_waves.h"
#include "game/ui/game_ui.h"
#include "game/ui/survival_hud_draw.h"
#include "text/localize.h"

namespace hv::game {

namespace {

using anim::Smoothstep;

constexpr std::array<std::string_view, 5> kDifficultyKeys = {
    "pc_survival_easy", "pc_survival_normal", "pc_survival_hard", "pc_survival_nightmare", "pc_survival_insanity",
};
constexpr std::array<std::string_view, 7> kCauseKeys = {
    "pc_survival_cause_doll",   "pc_survival_cause_crawler", "pc_survival_cause_stretched",
    "pc_survival_cause_mother", "pc_survival_cause_nerith",  "pc_survival_cause_giant",
    "pc_survival_cause_dark",
};

// A rule 520 units long and 1 thick centred on y.
void DrawRule(const HudDraw& draw, float y, float alpha) {
  draw.DrawFillQuad({380.0f, y - 0.5f}, {900.0f, y - 0.5f}, {900.0f, y + 0.5f}, {380.0f, y + 0.5f},
                    {1.0f, 1.0f, 1.0f, alpha});
}

// The title: the difficulty, the day's mutator on a day's night, the night
// from the second one on.
std::string ResultsTitle(const SurvivalHud& hud, int language) {
  std::string title = LocalizeCount(language, DifficultyKey(hud.difficulty), 0);
  if (hud.daily && hud.mutator >= 0) {
    title += " - ";
    title += LocalizeCount(language, survival_armory::DailyMutatorById(hud.mutator).name_key, 0);
  }
  if (const std::int32_t night = DifficultyTier(hud.wave); night >= 2) {
    title += " - ";
    title += LocalizeCount(language, "pc_survival_night", night);
  }
  return title;
}

}  // namespace

std::string_view DifficultyKey(std::int32_t difficulty) {
  return kDifficultyKeys[static_cast<std::size_t>(std::clamp(difficulty, 0, 4))];
}

std::string_view CauseKey(std::int32_t cause) {
  return cause >= 0 && cause < static_cast<std::int32_t>(kCauseKeys.size()) ? kCauseKeys[static_cast<std::size_t>(cause)]
                                                                             : std::string_view();
}

std::string StreetTimeText(int language, float seconds) {
  std::string text(Localize("pc_survival_time", language));
  const std::size_t at = text.find("{}");
  if (at == std::string::npos) return text;
  // Whole seconds; a time that is not a number or below 0 shows 0:00.
  const double whole = std::isfinite(seconds) ? std::max(0.0, std::floor(static_cast<double>(seconds))) : 0.0;
  const auto s = static_cast<std::int64_t>(std::min(whole, 1e15));
  text.replace(at, 2, fmt::format("{}:{:02}", s / 60, s % 60));
  return text;
}

void DrawSurvivalResults(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  const HudDraw& draw = frame.draw;
  const int language = frame.language;
  const float t = hud.deadTime;
  const bool caught = hud.caught;

  // 1. The background over the window, on top of the danger vignette.
  const float background = caught ? 1.0f : Smoothstep((t - 0.5f) / 1.4f) * 0.9f;
  const glm::vec4 backgroundColour =
      caught ? glm::vec4(0.0f, 0.0f, 0.0f, 1.0f) : glm::vec4(0.035f, 0.004f, 0.004f, background);
  frame.list->AddQuad({0.0f, 0.0f}, frame.window, glm::vec2(0.0f), glm::vec2(0.0f), backgroundColour,
                      ui::UiDrawState(0), ui::kUiEffectFill, 0);
  const float b = caught ? Smoothstep((t - 0.15f) / 0.6f) : Smoothstep((t - 0.9f) / 0.9f);
  if (b <= 0.0f) return;
  const auto rowFade = [&](int k) {
    const float kf = static_cast<float>(k);
    return caught ? Smoothstep((t - 0.35f - 0.06f * kf) / 0.4f) : Smoothstep((t - 1.2f - 0.08f * kf) * 2.0f);
  };

  // 2. The shade across the screen, darkest at y 370.
  const glm::vec4 shade(0.0f, 0.0f, 0.0f, 0.55f * b);
  const glm::vec4 clear(0.0f);
  draw.DrawVerticalGradient(110.0f, 370.0f, clear, shade);
  draw.DrawVerticalGradient(370.0f, 630.0f, shade, clear);

  // 3. The title, the fall and its cause.
  const float y0 = (1.0f - b) * 10.0f + 150.0f;
  const float titleHeight =
      draw.DrawHudText(ResultsTitle(hud, language), {640.0f, y0}, 0.7f, {1.0f, 1.0f, 1.0f, 0.6f * b}, 1);
  const float y1 = y0 + titleHeight + 8.0f;
  const float fallHeight = draw.DrawHudText(LocalizeCount(language, "pc_survival_dead", CycleWave(hud.wave)),
                                            {640.0f, y1}, 1.5f, {0.9f, 0.18f, 0.14f, b}, 1);
  float y2 = y1 + fallHeight + 10.0f;
  if (const std::string_view cause = CauseKey(hud.cause); !cause.empty()) {
    y2 += draw.DrawHudText(LocalizeCount(language, cause, 0), {640.0f, y2}, 0.78f, {1.0f, 0.86f, 0.82f, 0.85f * b}, 1);
  }
  const float y3 = y2 + 18.0f;
  DrawRule(draw, y3, 0.3f * b);

  // 4. The statistics, two columns, the row pitch the tallest text so far.
  const float y4 = y3 + 16.0f;
  struct Stat {
    std::string text;
    float x;
    int row;
  };
  const std::array<Stat, 6> stats = {{
      {LocalizeCount(language, "pc_survival_kills", hud.kills), 500.0f, 0},
      {LocalizeCount(language, "pc_survival_headshots", hud.headshots), 780.0f, 0},
      {LocalizeCount(language, "pc_survival_accuracy", hud.accuracy), 500.0f, 1},
      {LocalizeCount(language, "pc_survival_score_total", hud.score), 780.0f, 1},
      {LocalizeCount(language, "pc_survival_best_chain", hud.bestChain), 500.0f, 2},
      {StreetTimeText(language, hud.streetTime), 780.0f, 2},
  }};
  float pitch = 0.0f;
  for (int k = 0; k < 6; ++k) {
    const Stat& stat = stats[static_cast<std::size_t>(k)];
    const float h = rowFade(k);
    const float y = y4 + static_cast<float>(stat.row) * pitch + (1.0f - h) * 4.0f;
    const float height = draw.DrawHudText(stat.text, {stat.x, y}, 0.8f, {1.0f, 1.0f, 1.0f, 0.9f * h}, 1);
    pitch = std::max(pitch, height + 12.0f);
  }
  const float y5 = y4 + 3.0f * pitch + 8.0f;
  DrawRule(draw, y5, 0.3f * b);

  // 5. The best result, a new best, the credits.
  const float y6 = y5 + 16.0f;
  const std::string best = hud.bestWave < 101 ? LocalizeCount(language, "pc_survival_best", hud.bestWave)
                                              : LocalizeCount(language, "pc_survival_best_night",
                                                              DifficultyTier(hud.bestWave));
  float y7 = y6 + draw.DrawHudText(best, {640.0f, y6}, 0.82f, {1.0f, 1.0f, 1.0f, 0.9f * b}, 1) + 6.0f;
  if (hud.newBest) {
    y7 += draw.DrawHudText(LocalizeCount(language, "pc_survival_new_best", 0), {640.0f, y7}, 0.78f,
                           {1.0f, 0.84f, 0.5f, 0.9f * b}, 1) +
          6.0f;
  }
  if (hud.payShown >= 1 || hud.payTotal >= 1) {
    std::string gain = fmt::format("+${}", hud.payShown);
    if (hud.payBonusShown >= 1) gain += fmt::format("  (+${})", hud.payBonusShown);
    const float y8 =
        y7 + draw.DrawHudText(gain, {640.0f, y7}, 0.82f, {0.95f, 0.82f, 0.42f, 0.95f * b}, 1) + 4.0f;
    const std::string credits =
        fmt::format("{}: ${}", LocalizeCount(language, "pc_armory_credits", 0), hud.payTotal);
    y7 = y8 + draw.DrawHudText(credits, {640.0f, y8}, 0.68f, {1.0f, 1.0f, 1.0f, 0.72f * b}, 1) + 6.0f;
  }

  // 6. The prompts, breathing, once the night takes a retry.
  if (hud.retryReady) {
    const float alpha = (std::sin((t - 2.5f) * 2.6f + 1.5708f) * 0.14f + 0.86f) * std::max(b, 0.92f);
    DrawSurvivalPromptText(frame, Localize("pc_survival_death_prompts", language), 22.0f, {180.0f, y7 + 16.0f},
                           {1100.0f, y7 + 58.0f}, {1.0f, 1.0f, 1.0f, alpha});
  }
}

}  // namespace hv::game
