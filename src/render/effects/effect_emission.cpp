// Emission counts per tick for the four emit entry kinds.
#include "render/effects/effect_emission.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "render/effects/effect_random.h"
#include "render/effects/value_cast.h"

namespace hv::vfx {

namespace {

constexpr std::int64_t kMaxFrame16 = 0xFFFF;

std::uint16_t Clamp16(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, kMaxFrame16)); }

std::int64_t DelayEntry(const EffectDef& def, EffectInstance& inst, EmissionState& st, const EmitterDef& e, float dt) {
  const float t = inst.frameTime / 60.0f;
  const std::int64_t count = std::min<std::int64_t>(e.num, std::numeric_limits<std::int32_t>::max());
  if (!st.windowRolled) {
    st.nextDelay = e.delaySeconds;
    st.windowRolled = true;
  }
  if (e.lifeIsOneFrame) {
    if (inst.loopCount != st.lastOneShotLoop) {
      st.oneShotFired = false;
      st.lastOneShotLoop = inst.loopCount;
    }
    if (t >= st.nextDelay && !st.oneShotFired && !(def.playMode == 2 && t >= st.nextDelay + e.lifeSeconds)) {
      st.oneShotFired = true;
      st.nextDelay = Rand01(st.random) * e.delayRandomRangeSeconds + e.delaySeconds;
      return count;
    }
    return 0;
  }
  if (st.nextDelay <= t && t < st.nextDelay + e.lifeSeconds) {
    constexpr float kFrameSeconds = 1.0f / 60.0f;
    st.accumulator = std::min(st.accumulator, 1.0f) + dt;
    if (st.accumulator >= kFrameSeconds) {
      // Keep the part of the tick past the last whole frame, so ticks
      // shorter than a 60 Hz frame still fire once per 1/60 s on average.
      // A tick fires at most once: the whole frames it held beyond the
      // first (the full counter of a first tick, or a stall) are dropped
      // rather than banked as a run of firing ticks after it.
      st.accumulator = std::fmod(st.accumulator, kFrameSeconds);
      return count;
    }
  }
  return 0;
}

std::int64_t IntervalEntry(EffectInstance& inst, EmissionState& st, const EmitterDef& e, float frames) {
  const std::int64_t f = ClampedInt(inst.frameTime, 0, std::numeric_limits<std::int32_t>::max());
  if (f == 0 || !st.windowRolled) RollEmissionWindow(st, e);
  if (f < st.windowStart || f > st.windowEnd) {
    st.accumulator = e.intervalFrame;
    return 0;
  }
  float fade = 1.0f;
  if (e.fadeOutReverse) {
    if (st.fadeInLength > 0 && f >= st.fadeInStart && f <= st.fadeInEnd) {
      fade = static_cast<float>(f - st.fadeInStart) / static_cast<float>(st.fadeInLength);
    }
  } else if (st.fadeOutLength > 0 && f >= st.fadeOutStart && f <= st.fadeOutEnd) {
    fade = 1.0f - static_cast<float>(f - st.fadeOutStart) / static_cast<float>(st.fadeOutLength);
  }
  if (st.accumulator >= e.intervalFrame) {
    st.accumulator = 0.0f;
    const std::uint32_t r = Rand32(st.random);
    if (static_cast<float>(r) * 2.3050234e-8f >= e.probability) return 0;
    const std::uint32_t r2 = Rand32(st.random);
    const std::uint32_t n = e.numMin == e.numMax ? e.numMax : e.numMin + r2 % (e.numMax - e.numMin);
    return ClampedInt(fade * static_cast<float>(n), 0, n);
  }
  // The counter keeps its fraction, so a tick shorter than a 60 Hz frame
  // still counts towards the interval (at 60 Hz and 30 Hz a tick is a whole
  // number of frames, and so the counter stays one).
  st.accumulator += frames;
  return 0;
}

}  // namespace

void RollEmissionWindow(EmissionState& st, const EmitterDef& e) {
  const std::int64_t range = e.lifeRandomRangeFrame;
  std::int64_t jitter = 0;
  if (range != 0) jitter = Rand32(st.random) % (2u * static_cast<std::uint32_t>(range));
  std::int64_t start = e.delayFrame;
  if (e.delayFrameRandomRange != 0) {
    start = Clamp16(start + Rand32(st.random) % (2u * static_cast<std::uint32_t>(e.delayFrameRandomRange)));
  }
  const std::int64_t x = start + jitter - range;
  const std::int64_t sum = std::int64_t{e.lifeFrame} + x;
  const std::int64_t end = sum < 0 ? start : Clamp16(sum);
  const std::int64_t length = end - start;
  st.windowStart = static_cast<std::uint16_t>(start);
  st.windowEnd = static_cast<std::uint16_t>(end);
  if (e.fadeOutReverse) {
    const std::int64_t g = length <= 0 ? 0 : ClampedInt((1.0f - e.fadeOutPosition) * static_cast<float>(length), 0, length);
    st.fadeInStart = static_cast<std::uint16_t>(start);
    st.fadeInEnd = Clamp16(start + g);
    st.fadeInLength = Clamp16(g);
    st.fadeOutStart = st.fadeOutEnd = st.fadeOutLength = 0;
  } else {
    const std::int64_t g = length <= 0 ? 0 : ClampedInt(static_cast<float>(length) * e.fadeOutPosition, 0, length);
    st.fadeOutStart = Clamp16(start + g);
    st.fadeOutEnd = static_cast<std::uint16_t>(end);
    st.fadeOutLength = Clamp16(end - (start + g));
    st.fadeInStart = st.fadeInEnd = st.fadeInLength = 0;
  }
  st.windowRolled = true;
}

std::int64_t EvaluateEmission(const EffectDef& def, EffectInstance& inst, EmitterState& emitter, std::int32_t entry,
                              float frames, float dt, const EffectView& view, int depth) {
  const std::size_t count = std::min(def.emitters.size(), emitter.emission.size());
  auto valid = [&](std::int32_t i) { return i >= 0 && static_cast<std::size_t>(i) < count; };
  if (!valid(entry)) return 0;
  // First-loop-only entries pass through to their child in loop 0 only.
  while (def.emitters[static_cast<std::size_t>(entry)].kind == kEmitFirstLoopOnly) {
    if (inst.loopCount != 0 || ++depth > kMaxEmitChainDepth) return 0;
    entry = def.emitters[static_cast<std::size_t>(entry)].child;
    if (!valid(entry)) return 0;
  }
  const EmitterDef& e = def.emitters[static_cast<std::size_t>(entry)];
  EmissionState& st = emitter.emission[static_cast<std::size_t>(entry)];
  switch (e.kind) {
    case kEmitDelayNum:
      return DelayEntry(def, inst, st, e, dt);
    case kEmitNumLod: {
      if (depth + 1 > kMaxEmitChainDepth) return 0;
      const std::int64_t a = EvaluateEmission(def, inst, emitter, e.child, frames, dt, view, depth + 1);
      if (a <= 0 || e.lodDistance <= 0.00001f) return a;
      const glm::vec3 d = glm::vec3(inst.transform[3]) - view.position;
      float k = std::min(1.0f, glm::dot(d, d) / (e.lodDistance * e.lodDistance));
      if (e.inverse) k = 1.0f - k;
      return a - ClampedInt(std::floor(static_cast<float>(a) * e.lodRate) * k, 0, a);
    }
    default:
      return IntervalEntry(inst, st, e, frames);
  }
}

}  // namespace hv::vfx
