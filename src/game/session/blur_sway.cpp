/*
 * Adds two sine phases and a triggered pulse into one sway amount. Step moves the phases every
 * frame but judges camera movement on a 1/30 s clock, so the frame rate does not change how often
 * a pulse is drawn.
 */
#include "game/session/blur_sway.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

namespace hv::game {

namespace {
constexpr double kSample = 1.0 / 30.0;
constexpr float kPulseTarget = 0.9f;
constexpr float kMaxAmount = 0.9f;
constexpr int kPulseChance = 299;  // of 10000 draws
}  // namespace

float BlurSway::Step(float dt, const glm::vec3& position, const glm::vec3& direction, const RandomSource& random) {
  constexpr float kPi = std::numbers::pi_v<float>;
  const float a = 30.0f * dt;
  phase0 += a * 0.037f;
  phase1 += a * 0.051f;
  if (phase0 > kPi) phase0 -= 2.0f * kPi;
  if (phase1 > kPi) phase1 -= 2.0f * kPi;

  sampleClock += dt;
  const bool due = sampleClock + 1e-6 >= kSample;
  // The remainder carries over, keeping samples on the 1/30 s grid; a long frame still gives one
  // sample.
  if (due) sampleClock = std::fmod(sampleClock + 1e-6, kSample);

  if (pulse) {
    if (std::abs(amount - target) <= 1e-6f) {
      const float reached = target;
      amount = target;
      target = 0.0f;
      // Reaching 0.9 turns the pulse back towards 0, and reaching 0 ends it. At 0.9 per second
      // that is one second each way.
      if (reached < 1e-6f) pulse = false;
    } else {
      const float step = 0.9f * dt;
      amount += std::clamp(target - amount, -step, step);
    }
    if (due) {
      lastPosition = position;
      lastDirection = direction;
    }
  } else if (due) {
    const bool moved = glm::length(position - lastPosition) > 0.04f;
    const bool turned = glm::dot(direction, lastDirection) < 0.99f;
    // Draws 1 to 10000, so 299 means 2.99% per moving sample.
    if ((moved || turned) && random && random(10001, 1) <= kPulseChance) {
      target = kPulseTarget;
      pulse = true;
    }
    lastPosition = position;
    lastDirection = direction;
  }
  return std::min(kMaxAmount, std::max({(std::sin(phase0) + std::sin(phase1)) * 0.5f * 0.9f, amount, 0.0f}));
}

}  // namespace hv::game
