// The running survival HUD's vitals at the bottom left: the heart monitor's
// trace, whose beats, height and colour follow the heart, fear, hits and
// healing, and the stamina bar under it while the player is short of
// breath.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>


#include "game/animation/pose_math.h"
#include "game/ui/survival_hud_draw.h"
#include "ui/canvas/ui_canvas.h"

namespace hv::game {

namespace {

using anim::Smoothstep;

constexpr int kTracePoints = 481;  // 2.4 s at 5 ms
constexpr double kTraceStep = 0.005;
constexpr float kBeatLength = 0.6f;  // a beat shapes the trace this long

// Zero where exp(-t^2) would fall below the smallest normal float: nothing
// the trace can show, and the library's underflow path (with its errno) costs
// more than the rest of the monitor.
float Gauss(float x, float c, float w) {
  const float t = (x - c) / w;
  const float tt = t * t;
  return tt > 87.0f ? 0.0f : std::exp(-tt);
}

// A heartbeat x seconds after it began: the P wave, the Q dip, the R spike,
// the S dip and the T wave.
float BeatShape(float x) {
  return 0.12f * Gauss(x, 0.07f, 0.026f) - 0.18f * Gauss(x, 0.132f, 0.007f) + Gauss(x, 0.15f, 0.0088f) -
         0.32f * Gauss(x, 0.172f, 0.0088f) + 0.22f * Gauss(x, 0.317f, 0.044f);
}

}  // namespace

void DrawSurvivalVitals(const SurvivalHudFrame& frame) {
  const SurvivalHud& hud = *frame.hud;
  const HudDraw& draw = frame.draw;
  const float baseline = frame.bottomLine - 26.0f;

  // 1. The heart monitor.
  const float height = hud.fear * 10.0f + 18.0f;
  const float m = std::max({0.4f, 1.0f - 0.6f * hud.hpFraction, hud.hurtPulse, hud.healFlash});
  const glm::vec3 calm(0.9f, 0.9f, 0.86f), afraid(0.95f, 0.14f, 0.1f), healed(0.28f, 0.88f, 0.46f);
  const glm::vec3 colour = glm::mix(glm::mix(calm, afraid, Smoothstep(1.4f * hud.fear)), healed,
                                    Smoothstep(hud.healFlash));
  // Steady between 5 ms steps. Each beat shapes only the points up to 0.6 s
  // after it: their index range first, each point's own offset then.
  const double now = std::floor(static_cast<double>(hud.aliveTime) / kTraceStep) * kTraceStep;
  std::array<float, kTracePoints> shape{};
  if (hud.heartRate > 0.0f) {
    for (const float beat : hud.beats) {
      const double from = (static_cast<double>(beat) - now) / kTraceStep + (kTracePoints - 1);
      const double to = from + kBeatLength / kTraceStep;
      if (!(to >= -1.0) || !(from <= kTracePoints)) continue;  // outside the trace (or not a number)
      const int first = std::max(0, static_cast<int>(std::floor(from)) - 1);
      const int last = std::min(kTracePoints - 1, static_cast<int>(std::ceil(to)) + 1);
      for (int i = first; i <= last; ++i) {
        const double time = now - static_cast<double>(kTracePoints - 1 - i) * kTraceStep;
        const auto x = static_cast<float>(time - static_cast<double>(beat));
        if (x >= 0.0f && x <= kBeatLength) shape[static_cast<std::size_t>(i)] += BeatShape(x);
      }
    }
  }
  // The segments in one draw, older ones fainter; points closer than 0.001
  // to the last one kept are skipped. Built in pixels straight into the
  // frame's buffer, in plain floats (the loop runs 480 times a frame).
  std::vector<ui::UiVertex>& vertices = *frame.scratch;
  vertices.resize((kTracePoints - 1) * 6);
  const ui::UiCanvas& canvas = *frame.canvas;
  const float ox = canvas.offset.x, oy = canvas.offset.y, k = canvas.scale;
  const auto pointX = [](int i) { return 40.0f + 190.0f * static_cast<float>(i) / (kTracePoints - 1); };
  std::size_t n = 0;
  float lastX = pointX(0), lastY = baseline - shape[0] * height;
  for (int i = 1; i < kTracePoints; ++i) {
    const float x = pointX(i), y = baseline - shape[static_cast<std::size_t>(i)] * height;
    const float dx = x - lastX, dy = y - lastY;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length < 0.001f) continue;
    const float sx = -dy * (0.7f / length), sy = dx * (0.7f / length);
    const glm::vec4 c(colour, (0.25f + 0.75f * static_cast<float>(i) / (kTracePoints - 1)) * m);
    ui::UiVertex* v = vertices.data() + n;
    v[0] = {{ox + k * (lastX + sx), oy + k * (lastY + sy)}, {0.0f, 0.0f}, c};
    v[1] = {{ox + k * (x + sx), oy + k * (y + sy)}, {0.0f, 0.0f}, c};
    v[2] = {{ox + k * (x - sx), oy + k * (y - sy)}, {0.0f, 0.0f}, c};
    v[3] = v[0];
    v[4] = v[2];
    v[5] = {{ox + k * (lastX - sx), oy + k * (lastY - sy)}, {0.0f, 0.0f}, c};
    n += 6;
    lastX = x;
    lastY = y;
  }
  vertices.resize(n);
  draw.list->AddTriangles(vertices, draw.fillState, ui::kUiEffectFill, 0);
  const glm::vec2 last(lastX, lastY);
  draw.DrawFill(last - glm::vec2(1.5f), last + glm::vec2(1.5f), glm::vec4(colour, m));

  // 2. The stamina bar.
  if (hud.stamina < 0.999f) {
    draw.DrawFill({40.0f, baseline + 12.0f}, {230.0f, baseline + 13.0f}, {1.0f, 1.0f, 1.0f, 0.18f});
    draw.DrawFill({40.0f, baseline + 12.0f}, {40.0f + 190.0f * hud.stamina, baseline + 13.0f},
                  hud.winded ? glm::vec4(0.95f, 0.45f, 0.3f, 0.8f) : glm::vec4(0.9f, 0.9f, 0.86f, 0.7f));
  }
}

}  // namespace hv::game
