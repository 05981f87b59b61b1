// The running survival HUD's first items: the world markers projected from
// the player's camera (the task spots and the target), the wave header with
// the countdown before a wave and the wave and enemies left while it is
// fought, the notice line of task results and progress under it, and the
// hold-to-use prompt with its button and progress.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "game/animation/pose_math.h"
#include "game/survival/survival_waves.h"
#include "game/ui/game_ui.h"
#include "game/ui/survival_hud_draw.h"
#include "input/bindings/bindings.h"

namespace hv::game {

namespace {

using anim::Smoothstep;

constexpr glm::vec4 kMarkerColour{1.0f, 0.84f, 0.5f, 1.0f};

glm::vec4 WithAlpha(glm::vec4 colour, float alpha) { return {colour.r, colour.g, colour.b, alpha}; }

}  // namespace

void DrawHudLine(const HudDraw& draw, glm::vec2 a, glm::vec2 b, float halfWidth, glm::vec4 colour) {
  const glm::vec2 d = b - a;
  const float length = glm::length(d);
  if (!(length >= 0.001f)) return;
  const glm::vec2 n = glm::vec2(-d.y, d.x) / length * halfWidth;
  draw.DrawFillQuad(a + n, b + n, b - n, a - n, colour);
}

glm::vec2 MarkerCanvasPoint(const SurvivalHud& hud, const ui::UiCanvas& canvas, glm::vec2 window, glm::vec3 point) {
  const float aspect = window.y > 0.0f ? window.x / window.y : 16.0f / 9.0f;
  const float tanHalf = std::tan(hud.fov * 0.5f);
  const glm::vec4 v = hud.view * glm::vec4(point, 1.0f);
  glm::vec2 n;
  if (v.z > -0.1f) {
    // Beside or behind the camera: on the side it lies to, a little low.
    n = {v.x >= 0.0f ? 2.0f : -2.0f, -0.3f};
  } else {
    n = {v.x / (-v.z * tanHalf * aspect), v.y / (-v.z * tanHalf)};
  }
  if (std::abs(n.x) > 0.92f || std::abs(n.y) > 0.88f) n /= std::max(std::abs(n.y) / 0.88f, std::abs(n.x) / 0.92f);
  const glm::vec2 pixel = (glm::vec2(n.x, -n.y) * 0.5f + 0.5f) * window;
  return (pixel - canvas.offset) / canvas.scale;
}

void DrawSurvivalMarkers(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  const HudDraw& draw = frame.draw;
  const float pulse = std::sin(static_cast<float>(frame.frame) * 0.12f) * 0.25f + 0.75f;
  const auto mark = [&](glm::vec3 p) {
    const float d = glm::distance(p, hud.eye);
    const float k = (d - 1.0f) / 1.5f;
    const float o = (k > 1.0f ? 0.9f : std::max(k, 0.0f) * 0.9f) * pulse;
    // A point that is not a number (or out of all range) shows nothing.
    if (!(o > 0.01f) || !(d < 1e7f)) return;
    const glm::vec2 c = MarkerCanvasPoint(hud, *frame.canvas, frame.window, p);
    for (const float s : {9.0f, 4.0f}) {
      const glm::vec2 corners[4] = {{c.x, c.y - s}, {c.x + s, c.y}, {c.x, c.y + s}, {c.x - s, c.y}};
      for (int e = 0; e < 4; ++e) {
        const glm::vec2 a = corners[e], b = corners[(e + 1) % 4];
        DrawHudLine(draw, a, b, 1.4f, {0.0f, 0.0f, 0.0f, 0.4f * o});
        DrawHudLine(draw, a, b, 0.65f, WithAlpha(kMarkerColour, o));
      }
    }
    draw.DrawHudText(LocalizeCount(frame.language, "pc_survival_metres", std::lround(d)), {c.x, c.y + 12.0f}, 0.42f,
                     WithAlpha(kMarkerColour, 0.9f * o), 1);
  };
  for (const glm::vec3& p : hud.markers) mark(p);
  if (hud.hasTarget) mark(hud.target);
}

void DrawSurvivalWaveAndNotice(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  const HudDraw& draw = frame.draw;
  const int language = frame.language;
  float noticeY = frame.topLine + 50.0f;

  // 1. The wave header.
  const std::int32_t nextTier = DifficultyTier(hud.wave + 1);
  const std::string next = nextTier > DifficultyTier(std::max(hud.wave, 1))
                               ? LocalizeCount(language, "pc_survival_night", nextTier)
                               : LocalizeCount(language, "pc_survival_next_wave", CycleWave(hud.wave + 1));
  const std::uint8_t phase = hud.waveState;
  if (phase == 0 || phase == 2) {
    const float countdown = hud.countdown;
    if (countdown > 0.0f && countdown <= 5.0f) {
      // Each number pops in 35 % larger, settles in a quarter second and
      // fades in the last 0.27 s before the next.
      draw.DrawHudText(next, {640.0f, 150.0f}, 0.62f, {1.0f, 1.0f, 1.0f, 0.75f}, 1);
      const float r = countdown - std::floor(countdown);
      const float m = Smoothstep((r - 0.75f) * 4.0f) * 0.35f + 1.0f;
      draw.DrawHudText(fmt::format("{}", static_cast<int>(std::ceil(countdown))),
                       {640.0f, 178.0f - (m - 1.0f) * 18.0f}, 2.2f * m,
                       {1.0f, 1.0f, 1.0f, std::min(r * 3.0f + 0.2f, 1.0f) * 0.95f}, 1);
    } else if (hud.wave >= 1) {
      draw.DrawHudText(next, {640.0f, frame.topLine}, 0.55f, {1.0f, 1.0f, 1.0f, 0.6f}, 1);
      const float seconds = std::isfinite(countdown) ? std::clamp(std::ceil(countdown), -1e6f, 1e6f) : 0.0f;
      draw.DrawHudText(fmt::format("{}", static_cast<int>(seconds)), {640.0f, frame.topLine + 20.0f}, 0.62f,
                       {1.0f, 1.0f, 1.0f, 0.92f}, 1);
    }
  } else if (phase == 1 && hud.wave >= 1) {
    float y = frame.topLine;
    if (const std::int32_t night = DifficultyTier(hud.wave); night >= 2) {
      y += draw.DrawHudText(LocalizeCount(language, "pc_survival_night", night), {640.0f, y}, 0.52f,
                            {1.0f, 1.0f, 1.0f, 0.6f}, 1) +
           4.0f;
    }
    y += draw.DrawHudText(LocalizeCount(language, "pc_survival_wave", CycleWave(hud.wave)), {640.0f, y}, 0.68f,
                          {1.0f, 1.0f, 1.0f, 0.92f}, 1);
    if (hud.enemiesAlive >= 1) {
      const std::int32_t left = hud.enemiesLeft >= 0 ? hud.enemiesLeft : hud.enemiesAlive;
      y += draw.DrawHudText(LocalizeCount(language, "pc_survival_left", left), {640.0f, y + 8.0f}, 0.48f,
                            {1.0f, 1.0f, 1.0f, 0.6f}, 1) +
           8.0f;
    }
    noticeY = std::max(noticeY, y + 4.0f);
  }

  // 2. The notice line: a task's result for 4.5 s at most, or the task's
  // notice with its progress, settling 6 units down as it fades in.
  const bool result = hud.taskDone || hud.taskLost;
  if (hud.notice.empty() || !(hud.noticeTime >= 0.0f) || !(hud.noticeAlpha > 0.0f) ||
      (result && !(hud.noticeTime < 4.5f))) {
    return;
  }
  const float u = Smoothstep(hud.noticeTime / 0.35f);
  std::string text;
  glm::vec4 colour;
  if (result) {
    const float t = Smoothstep(hud.noticeTime - 3.5f);
    text = LocalizeCount(language, hud.taskDone ? "pc_survival_task_done" : "pc_survival_task_lost", 0);
    colour = hud.taskLost ? glm::vec4(0.86f, 0.5f, 0.45f, 1.0f) : glm::vec4(1.0f, 0.88f, 0.62f, 1.0f);
    colour.a = (1.0f - t) * u * hud.noticeAlpha;
  } else {
    text = LocalizeCount(language, hud.notice, 0);
    if (hud.noticeGoal >= 1) {
      text += fmt::format("  {}", hud.noticeCount);
      text += hud.noticeGoal == 100 ? std::string(" %") : fmt::format(" / {}", hud.noticeGoal);
    }
    colour = {0.94f, 0.92f, 0.88f, 0.85f * u * hud.noticeAlpha};
  }
  draw.DrawHudText(text, {640.0f, noticeY - (1.0f - u) * 6.0f}, 0.48f, colour, 1);
}

void DrawSurvivalUsePrompt(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  if (hud.usePrompt.empty()) return;
  const HudDraw& draw = frame.draw;
  const glm::vec2 c(560.0f, 470.0f);
  if (frame.pad) {
    // The pad's south button: a ring with a cross inside.
    constexpr int kSegments = 20;
    for (int j = 0; j < kSegments; ++j) {
      const float a0 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / kSegments;
      const float a1 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(j + 1) / kSegments;
      DrawHudLine(draw, c + 11.0f * glm::vec2(std::cos(a0), std::sin(a0)),
                  c + 11.0f * glm::vec2(std::cos(a1), std::sin(a1)), 0.8f, {1.0f, 1.0f, 1.0f, 0.9f});
    }
    DrawHudLine(draw, {555.0f, 465.0f}, {565.0f, 475.0f}, 1.0f, {0.55f, 0.75f, 1.0f, 1.0f});
    DrawHudLine(draw, {565.0f, 465.0f}, {555.0f, 475.0f}, 1.0f, {0.55f, 0.75f, 1.0f, 1.0f});
  } else {
    // The E cap is drawn only while the use action is on a key named E, as
    // the binding page names it in the keyboard's layout (on Dvorak the
    // default key writes '.'): otherwise the prompt shows the bound key,
    // ending where the cap ends.
    const std::optional<Binding> bound = FindBinding(action::kSurvivalUse, false);
    const bool onE = bound && bound->mouse == 0 && KeyDisplayName(*bound) == "E";
    if (!onE && frame.promptFont != nullptr) {
      HudDraw prompts = draw;
      prompts.style.font = frame.promptFont;
      const float w = PromptWidth(frame, "{use}", 17.0f);
      prompts.DrawIconText("{use}", 17.0f, {571.0f - w, 459.0f}, {571.0f, 481.0f}, 0.9f);
    } else {
      draw.DrawFill({549.0f, 459.0f}, {571.0f, 481.0f}, {1.0f, 1.0f, 1.0f, 0.9f});
      draw.DrawHudText("E", {560.0f, 460.0f}, 0.5f, {0.05f, 0.05f, 0.05f, 1.0f}, 1);
    }
  }
  draw.DrawHudText(LocalizeCount(frame.language, hud.usePrompt, 0), {582.0f, 460.0f}, 0.5f,
                   {1.0f, 1.0f, 1.0f, 0.92f}, 0);
  draw.DrawFill({582.0f, 484.0f}, {742.0f, 485.0f}, {1.0f, 1.0f, 1.0f, 0.2f});
  draw.DrawFill({582.0f, 484.0f}, {582.0f + 160.0f * hud.useProgress, 485.0f}, {1.0f, 0.84f, 0.5f, 0.95f});
}

}  // namespace hv::game
