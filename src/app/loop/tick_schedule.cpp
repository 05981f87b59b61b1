/*
 * Splits a frame's elapsed time into whole ticks and a remainder, which is the carry for the next
 * frame and also sets the blend.
 */
#include "app/loop/tick_schedule.h"

#include <algorithm>

namespace hv {

float TickRateOf(float option) { return option > 10.0f ? option : 10.0f; }

double FrameDelta(bool window, double clockSeconds, float displayRate, float tickRate) {
  if (window) return std::clamp(clockSeconds, 0.0001, 0.1);
  return 1.0 / static_cast<double>(displayRate > 0.0f ? displayRate : TickRateOf(tickRate));
}

// An unpaced budget is exactly one tick, so nothing carries over. Paced, with a tick of 0.02, a
// carry of 0.01 and a delta of 0.04, the budget of 0.05 gives two ticks and leaves 0.01.
TickBudget::TickBudget(double tickLength, bool paced, double carry, double frameDelta)
    : tick_(tickLength), budget_(paced ? std::min(kMaxTickBudget, carry + frameDelta) : tickLength) {}

TickPlan PlanTicks(double tickLength, bool paced, double carry, double frameDelta) {
  TickBudget budget(tickLength, paced, carry, frameDelta);
  while (budget.More()) budget.Consume();
  return {budget.Ticks(), budget.Carry()};
}

float BlendFactor(double carry, double tickLength) {
  // Negated so that NaN is caught along with zero, before the division.
  if (!(tickLength > 0.0)) return 1.0f;
  return static_cast<float>(std::clamp(carry / tickLength, 0.0, 1.0));
}

double RendererSeconds(bool paced, bool warmUp, double frameDelta, double tickLength) {
  if (warmUp) return 0.0;
  return paced ? frameDelta : tickLength;
}

}  // namespace hv
