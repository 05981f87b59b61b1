/*
 * Moves a value from its present level to a target in steps of 1024 frames. Start takes the
 * present value from ValueAt and stores the end points, shape and duration. From then on ValueAt
 * depends only on the frame asked for, joining two neighbouring StepValue samples by a straight
 * line. Nothing advances between look-ups, so they may come in any order, and a Start during a
 * running ramp continues from the value reached.
 */
#include "audio/media/ramp.h"

#include <cstdint>
#include <limits>

#include "audio/media/level_math.h"

namespace hv::audio {
namespace {

constexpr std::uint64_t kStepFrames = 1024;

// Whole milliseconds of a bank time, truncated toward zero; NaN and negative
// times give 0, times at or past 2^31 ms give 2^31 - 1.
std::int64_t WholeMs(float ms) {
  // Written as a negated test so that NaN, which fails every comparison, returns here too.
  if (!(ms > 0.0f)) return 0;
  if (ms >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(ms);
}

}  // namespace

std::uint64_t RampFrames(float ms) {
  const std::int64_t n = WholeMs(ms);
  if (n <= 0) return 0;
  // 100 ms gives 120 / 21 = 5 steps, so 5 x 1024 + 1024 = 6144 frames.
  return static_cast<std::uint64_t>((n + 20) / 21) * kStepFrames + kStepFrames;
}

float Ramp::StepValue(std::int64_t k) const {
  if (k < 0) return from;
  if (k >= static_cast<std::int64_t>(steps)) return final;
  const float t = static_cast<float>(k) / static_cast<float>(steps);
  const float shaped = ApplyCurveShape(static_cast<std::uint32_t>(shape), t);
  if (!decibelMode) return shaped * (to - from) + from;
  // The shape runs over linear gains, so both ends leave decibels here and the result goes back.
  const float g0 = FastPow10(from * 0.05f);
  const float g1 = FastPow10(to * 0.05f);
  return FastGainToDb(shaped * (g1 - g0) + g0);
}

float Ramp::ValueAt(std::uint64_t now) const {
  if (length == 0 || now >= startFrame + length) return final;
  if (now <= startFrame) return from;
  const std::uint64_t d = now - startFrame;
  const auto k = static_cast<std::int64_t>(d / kStepFrames);
  const float f = static_cast<float>(d % kStepFrames) / static_cast<float>(kStepFrames);
  // Step k runs from sample k - 1 to sample k, one step late. The extra step in RampFrames lets
  // the last stretch reach `final`.
  const float left = StepValue(k - 1);
  const float right = StepValue(k);
  return (right - left) * f + left;
}

void Ramp::Start(float target, std::uint64_t now, float ms, std::int32_t newShape, bool decibels, bool mirror) {
  // Must come before decibelMode changes, since ValueAt still reads the old ramp by its old mode.
  const float current = ValueAt(now);
  decibelMode = decibels;
  const std::int64_t n = WholeMs(ms);
  if (n <= 0 || current == target) {
    // At rest on the target exactly, in decibel mode too.
    from = to = final = target;
    length = 0;
    steps = 0;
    return;
  }
  from = current;
  to = target;
  startFrame = now;
  steps = static_cast<std::uint32_t>((n + 20) / 21);
  length = RampFrames(ms);
  std::int32_t s = newShape == static_cast<std::int32_t>(CurveShape::Hold)
                       ? static_cast<std::int32_t>(CurveShape::Linear)
                       : newShape;
  const bool symmetric = newShape == static_cast<std::int32_t>(CurveShape::InverseS) ||
                         newShape == static_cast<std::int32_t>(CurveShape::SCurve);
  // A NaN on either side compares as rising.
  if (mirror && from >= to && !symmetric) s = static_cast<std::int32_t>(8 - static_cast<std::int64_t>(s));
  shape = s;
  // Rounds the target through the same approximations as StepValue, so the end agrees with the
  // steps before it.
  final = decibelMode ? FastGainToDb(FastPow10(target * 0.05f)) : target;
}

}  // namespace hv::audio
