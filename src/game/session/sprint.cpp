// The street and house sprint: while the sprint input is held and the stick
// points roughly where the player faces, a factor rises from 1 to 1.85 and
// scales the walk; a step phase kept in time with the footsteps feeds the
// view's bob (game_view.cpp).
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "game/session/game.h"

namespace hv::game {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSprintFactor = 1.85f;

}  // namespace

float Game::SprintBlend() const {
  if (!(streetMode || houseSprint || sprintFactor > 1.001f)) return 0.0f;
  return std::clamp((sprintFactor - 1.0f) / 0.85f, 0.0f, 1.0f);
}

void Game::UpdateSprint(float dt, const InputState& input) {
  PlayerController& p = *player;
  const float stick = p.stickMagnitude;
  const bool wanted = stick > 0.45f && std::abs(WrapPi(p.moveDirection - p.Heading())) < 1.0f;
  const bool button = (input.survival & survival_button::kSprint) != 0;
  bool on = false;
  if (streetMode) {
    on = wanted && button;
  } else if (houseSprint && !fade.fullScreenBlur && demos->DemoHoldingPlayer() == nullptr &&
             !puzzles->PeepholeTheaterRuns() && (p.padLocks.Mask('B') & 1) == 0 &&
             p.zoom <= 1.0001f) {
    on = wanted && button;
  }
  if (on != sprint.sprinting) {
    sprint.sprinting = on;
    LogInfo("{}: sprint {}", streetMode ? "street" : "house", on ? "on" : "off");
  }

  const float target = on ? kSprintFactor : 1.0f;
  const float rate = target > sprintFactor ? 3.0f : 5.0f;
  sprintFactor += std::min(rate * dt, 1.0f) * (target - sprintFactor);
  if (!on && std::abs(sprintFactor - 1.0f) < 0.001f) sprintFactor = 1.0f;

  const float base = std::max(0.05f, sprintFactor);
  const float s = std::pow(base, base > 1.0f ? 0.58f : 0.75f);
  p.speedScale = s;
  p.moveScale = sprintFactor / s;

  const float b = SprintBlend();
  if (third.on) {
    p.bobAmount = std::min(1.0f, 1.5f * stick) * 0.015f * b;
    p.walkAnimator.runAmount = p.bodyAnimator.runAmount = b;
  } else {
    p.bobAmount = 0.0f;
    p.walkAnimator.runAmount = p.bodyAnimator.runAmount = bodyView ? b : 0.0f;
  }

  sprint.smoothedStick += std::min(6.0f * dt, 1.0f) * (std::min(stick, 1.0f) - sprint.smoothedStick);

  const float stepRate = stick > 0.1f ? s * std::clamp(0.6f * stick + 0.5f, 0.5f, 1.0f) : 0.0f;
  float v = sprint.stepPhase + 59.94f * dt * stepRate * kPi / 36.0f;
  if (p.footsteps != sprint.stepsSeen) {
    if (p.footsteps > sprint.stepsSeen) {
      // Each footstep pulls the phase a third of the way to the nearest odd
      // multiple of pi/2.
      float a = std::floor(v / kPi) * kPi + kPi / 2.0f - v;
      if (a > kPi / 2.0f) a -= kPi;
      if (a < -kPi / 2.0f) a += kPi;
      v += a / 3.0f;
    }
    sprint.stepsSeen = p.footsteps;
  }
  v = std::fmod(v, 4.0f * kPi);
  if (v < 0.0f) v += 4.0f * kPi;
  sprint.stepPhase = v;

  const Camera camera = p.MakeCamera();
  if (smoothedEyeValid && std::abs(smoothedEyeHeight - camera.position.y) <= 0.3f) {
    smoothedEyeHeight += (1.0f - std::exp(dt / -0.35f)) * (camera.position.y - smoothedEyeHeight);
  } else {
    smoothedEyeHeight = camera.position.y;
    smoothedEyeValid = true;
  }
}

}  // namespace hv::game
