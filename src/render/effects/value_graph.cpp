// EffectRuntime::EvaluateValue: the 24 kinds of value program at draw time.
#include "render/effects/value_graph.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "render/effects/effect_runtime.h"
#include "render/effects/value_cast.h"

namespace hv::vfx {

namespace {

constexpr float kTwoPi = 6.2831855f;

float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

glm::vec3 Column(const glm::mat4& m, int i) { return glm::vec3(m[i]); }

// The transform's axis columns each divided by its length; false when one
// is not longer than 0.000001.
bool UnitAxes(const glm::mat4& m, glm::vec3 axes[3]) {
  for (int i = 0; i < 3; ++i) {
    const glm::vec3 c = Column(m, i);
    const float len = glm::length(c);
    // Written as a negated comparison so that a NaN length is rejected too.
    if (!(len > 0.000001f)) return false;
    axes[i] = c / len;
  }
  return true;
}

// A camera frame: right, up and forward axes and the origin, the order the
// spawn frame keeps them in.
struct Frame {
  glm::vec3 right, up, forward, origin;
};

Frame ViewFrame(const EffectView& v) { return {v.right, v.up, v.forward, v.position}; }
Frame SpawnCameraFrame(const SpawnFrame& f) {
  return {Column(f.cameraFrame, 0), Column(f.cameraFrame, 1), Column(f.cameraFrame, 2), Column(f.cameraFrame, 3)};
}
// Replaces the axes and position only; every other field of the view comes from base.
EffectView ViewOf(const Frame& f, const EffectView& base) {
  EffectView v = base;
  v.right = f.right;
  v.up = f.up;
  v.forward = f.forward;
  v.position = f.origin;
  return v;
}

// The result is an offset without the origin, so callers that need a point add the origin
// themselves.
glm::vec3 AlongFrame(const Frame& f, glm::vec3 v) { return v.x * f.right + v.y * f.up + v.z * f.forward; }

float Track(const CurveChannel& channel, float x) { return EvalCurveChannel(channel, x); }

// The stored spawn-time value of a program's slot; 0 without one.
glm::vec4 Stored(const ValueContext& ctx, const VectorProgram& p) {
  // The values are a bare pointer without a length, so the definition's slot count is the bound
  // for this read.
  if (!ctx.values || p.stateSlot < 0 || static_cast<std::uint32_t>(p.stateSlot) >= ctx.def->stateSlotCount) {
    return glm::vec4(0.0f);
  }
  return ctx.values[p.stateSlot];
}

glm::vec4 UvAnime(const ValueContext& ctx, const VectorProgram& p) {
  const glm::vec4 stored = Stored(ctx, p);
  // Grid counts at least 1; the frame count and index in 64 bits, so that no
  // data value can overflow or make a conversion undefined.
  const std::int64_t w = ClampedInt(p.a.y, 1, 1 << 30), h = ClampedInt(p.a.z, 1, 1 << 30);
  // Each side is at most 2^30, so the product is at most 2^60 and fits.
  const std::int64_t images = w * h;
  // P.x is a rate in images per second: a rate of 10 at age 0.45 has advanced 4 images. A negative
  // rate stays at the start image.
  const std::int64_t advanced = ClampedInt(std::max(0.0f, p.a.x * ctx.age), 0, std::int64_t{1} << 40);
  const std::int64_t n = ClampedInt(stored.x, 0, std::int64_t{1} << 40) + advanced;
  // Bit 1 holds the last image, otherwise the sequence repeats. On a 4 x 2 grid n = 9 gives image
  // 7 when held and image 1 when repeating.
  const std::int64_t i = (p.optionBits & 1u) ? std::min(n, images - 1) : n % images;
  // Images run along rows: image 6 of a 4 x 2 grid is column 2, row 1, so the rectangle starts at
  // (0.5, 0.5) with size (0.25, 0.5).
  glm::vec4 v(static_cast<float>(i % w) / static_cast<float>(w), static_cast<float>(i / w) / static_cast<float>(h),
              1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
  // The particle's stored flip and the program's own flip cancel each other when both are set; the
  // same holds for v below.
  if ((stored.y > 0.5f) != ((p.optionBits & 16u) != 0)) {
    v.x += v.z;
    v.z = -v.z;
  }
  if ((stored.z > 0.5f) != ((p.optionBits & 32u) != 0)) {
    v.y += v.w;
    v.w = -v.w;
  }
  return v;
}

float DragTime(const ValueContext& ctx, const VectorProgram& p) {
  const float drag = p.a.x, scale = p.a.y;
  // With drag and scale both 1 the curve is the identity and is skipped. The unshaped modes 1 and
  // 2 then return plain seconds, which can run past the life or length where the shaped ones level
  // off.
  const bool shaped = drag != 1.0f || scale != 1.0f;
  // An ease-out: drag 2 and scale 1 turn x = 0.5 into 0.75. The base is kept at 0 or above because
  // pow of a negative base with a fractional exponent is NaN.
  const auto eased = [&](float x) { return scale * (1.0f - std::pow(std::max(0.0f, 1.0f - x), drag)); };
  switch (p.mode) {
    case 2: {
      // The length is in frames, so the division by 60 turns the shaped progress into seconds.
      const float length = static_cast<float>(ctx.def->allFrame);
      return shaped ? eased(ctx.progress) * length / 60.0f : ctx.instanceSeconds;
    }
    case 1:
      return shaped ? eased(ctx.normalizedAge) * ctx.life : ctx.age;
    case 0:
      return shaped ? eased(ctx.normalizedAge) : ctx.normalizedAge;
    default:
      return ctx.age;
  }
}

}  // namespace

void FillValueTimes(ValueContext& ctx) {
  if (ctx.particle) {
    ctx.life = ctx.particle->life;
    ctx.age = ctx.particle->age;
    // An endless particle repeats its life: with life 2 an age of 5 becomes 1. The test on life
    // avoids an fmod by zero, which is NaN.
    if (ctx.particle->endless && ctx.life > 0.0f) ctx.age = std::fmod(ctx.age, ctx.life);
  }
  ctx.normalizedAge = Clamp01(ctx.age / ctx.life);
  const float frameTime = ctx.instance ? ctx.instance->frameTime : 0.0f;
  // Frame time counts sixtieths of a second: 90 frames are 1.5 seconds.
  ctx.instanceSeconds = frameTime / 60.0f;
  const float length = ctx.def ? static_cast<float>(ctx.def->allFrame) : 1.0f;
  ctx.progress = Clamp01(frameTime / length);
}

ValueContext ParticleContext(const EffectDef& def, const EffectInstance& inst, const EffectView& view,
                             const ShapeDef& shape, const EmitterState& em, std::size_t i, const glm::mat4& blended) {
  const std::size_t slots = def.stateSlotCount;
  ValueContext ctx;
  ctx.def = &def;
  ctx.instance = &inst;
  ctx.view = &view;
  ctx.particle = &em.particles[i];
  ctx.frame = i < em.frames.size() ? &em.frames[i] : nullptr;
  // Entries are packed particle by particle. With 3 slots particle 2 owns entries 6 to 8, so at
  // least 9 must exist; otherwise the pointer is null and Stored yields zeros.
  ctx.values = slots > 0 && (i + 1) * slots <= em.values.size() ? &em.values[i * slots] : nullptr;
  // Needs the definition, instance and particle set above, because every time field is derived
  // from them.
  FillValueTimes(ctx);
  ctx.transform = shape.localSpace != 0 || ctx.frame == nullptr ? blended : ctx.frame->transform;
  ctx.worldSpace = shape.localSpace == 0;
  return ctx;
}

void EffectRuntime::ReserveEvaluation(std::size_t programs) const {
  // Holds two banks of one entry per program. EvaluateValueAt keeps a reference into this vector
  // while it recurses, so it must have its full size before a walk starts and must not grow during
  // one.
  if (computed_.size() < 2 * programs) computed_.resize(2 * programs);
}

void EffectRuntime::BeginEvaluation(std::size_t programs) const {
  ReserveEvaluation(programs);
  // A new stamp makes every stored result stale without touching the entries. When the counter
  // comes round to 0 the entries are cleared, so that a very old stamp cannot match a new
  // evaluation.
  if (++evaluationStamp_ == 0) {
    for (ComputedValue& c : computed_) c.stamp = 0;
    evaluationStamp_ = 1;
  }
}

void EffectRuntime::EvaluateValue(glm::vec4& out, const ValueContext& ctx, std::int32_t node) const {
  // Each call starts a fresh evaluation, so results are never carried over from another particle
  // or context.
  BeginEvaluation(ctx.def->programs.size());
  EvaluateValueAt(out, ctx, node, 0, 0);
}

glm::vec4 EffectRuntime::EvaluatePort(const ValueContext& ctx, const ShapeDef& shape, std::size_t slot,
                                      const glm::vec4& fallback) const {
  // The fallback serves an unconnected port only. A connected index beyond the program list
  // evaluates to zero instead.
  const std::int32_t node = shape.programSlots[slot];
  if (node < 0) return fallback;
  glm::vec4 v;
  BeginEvaluation(ctx.def->programs.size());
  EvaluateValueAt(v, ctx, node, 0, 0);
  return v;
}

void EffectRuntime::EvaluateValueAt(glm::vec4& out, const ValueContext& ctx, std::int32_t node, std::size_t depth,
                                    std::size_t bank) const {
  const EffectDef& def = *ctx.def;
  // A loop of inputs in a damaged file would recurse without end: no chain
  // is longer than the program count.
  if (node < 0 || static_cast<std::size_t>(node) >= def.programs.size() || depth >= def.programs.size()) {
    // An unconnected input ends here as well, so programs read a missing input as zero unless they
    // test for it themselves. This result is not stored.
    out = glm::vec4(0.0f);
    return;
  }
  // Banks lie one after the other: with 10 programs, node 3 of bank 1 is entry 13.
  ComputedValue& computed = computed_[bank * def.programs.size() + static_cast<std::size_t>(node)];
  if (computed.stamp == evaluationStamp_) {
    out = computed.value;
    return;
  }
  EvaluateProgram(out, ctx, def.programs[static_cast<std::size_t>(node)], depth, bank);
  // Stored only after the inputs are done, so a program inside a loop of inputs is not yet marked
  // when it is met again; the depth limit is what ends the loop.
  computed.value = out;
  computed.stamp = evaluationStamp_;
}

void EffectRuntime::EvaluateProgram(glm::vec4& out, const ValueContext& ctx, const VectorProgram& p,
                                    std::size_t depth, std::size_t bank) const {
  // Inputs stay in the caller's bank and go one level deeper, which is what makes the depth limit
  // count the chain.
  const auto input = [&](std::int32_t index) {
    glm::vec4 v;
    EvaluateValueAt(v, ctx, index, depth + 1, bank);
    return v;
  };
  switch (p.opcode) {
    case kOpConst:
    case kOpRandom:
    case kOpSpread: {
      glm::vec4 v = p.opcode == kOpConst ? p.a : Stored(ctx, p);
      glm::vec3 axes[3];
      // Option bit 1 without bit 8 expresses the vector along the transform's unit axes, so a
      // world direction becomes a local one and the transform's scale has no effect. If an axis is
      // degenerate, the vector stays as it is.
      if ((p.optionBits & 1u) && !(p.optionBits & 8u) && UnitAxes(ctx.transform, axes)) {
        const glm::vec3 xyz(v);
        v = glm::vec4(glm::dot(xyz, axes[0]), glm::dot(xyz, axes[1]), glm::dot(xyz, axes[2]), v.w);
      }
      out = v;
      return;
    }
    case kOpComposition:
      // P.a chooses per component between input B at 0 and the constant P.b at 1; the choice is
      // added to input A.
      out = input(p.inputA) + (1.0f - p.a) * input(p.inputB) + p.b * p.a;
      return;
    case kOpMultiply:
      // The same choice as in the composition, used as a factor. With P.a = 0 and no input B the
      // result is zero.
      out = input(p.inputA) * ((1.0f - p.a) * input(p.inputB) + p.b * p.a);
      return;
    case kOpUniformVelocity:
      out = input(p.inputA) * ctx.age;
      return;
    case kOpUniformAccel:
      // There is no factor of one half: at age 2 an input B of 3 adds 12.
      out = input(p.inputA) * ctx.age + input(p.inputB) * (ctx.age * ctx.age);
      return;
    case kOpUniformVelocityTime:
      out = input(p.inputA) * input(p.inputB);
      return;
    case kOpDragTime:
      out = glm::vec4(DragTime(ctx, p));
      return;
    case kOpTimeScale: {
      // The factor runs from P.b.x to P.b.y over the life. With limits 1 and 3 at half life it is
      // 2; a component with P.a = 0 is doubled and one with P.a = 1 is left alone.
      const float s = p.b.x + (p.b.y - p.b.x) * ctx.normalizedAge;
      out = input(p.inputA) * (s * (1.0f - p.a) + p.a);
      return;
    }
    case kOpKeyframe: {
      const glm::vec4 a = input(p.inputA);
      // The time mode picks the curve position: seconds of age, share of life, instance seconds or
      // instance progress.
      const float m = p.timeMode == 0   ? ctx.age
                      : p.timeMode == 1 ? ctx.normalizedAge
                      : p.timeMode == 2 ? ctx.instanceSeconds
                                        : ctx.progress;
      glm::vec4 v;
      for (int c = 0; c < 4; ++c) {
        const CurveChannel& track = p.curves[static_cast<std::size_t>(c)];
        switch (p.mode) {
          case 0: v[c] = a[c] + Track(track, m); break;
          case 1: v[c] = a[c] - Track(track, m); break;
          case 2: v[c] = a[c] * Track(track, m); break;
          // Here the input is the curve position, not an operand, so the chosen time is ignored.
          default: v[c] = Track(track, a[c]); break;
        }
      }
      out = v;
      return;
    }
    case kOpOscillate2: {
      const glm::vec4 a = input(p.inputA), b = input(p.inputB);
      // Arguments count in full turns: a product of 0.25 gives 1 and a product of 0.5 gives about
      // 0.
      out = glm::vec4(std::sin(kTwoPi * a.x * b.x), std::sin(kTwoPi * a.y * b.y), std::sin(kTwoPi * a.z * b.z),
                      std::sin(kTwoPi * a.w * b.w));
      return;
    }
    case kOpUvMap:
      out = p.a;
      return;
    case kOpUvMapRandom:
      out = Stored(ctx, p);
      return;
    case kOpUvAnimeInterval:
      out = UvAnime(ctx, p);
      return;
    case kOpInterpolateLine: {
      float t = 0.0f;
      // The share never reaches 1: a batch of 4 sits at 0, 0.25, 0.5 and 0.75. Without a particle
      // or a batch it is 0, which gives P.a.
      if (ctx.particle && ctx.particle->batchSize > 0) {
        t = static_cast<float>(ctx.particle->spawnIndex) / static_cast<float>(ctx.particle->batchSize);
      }
      out = p.a + t * (p.b - p.a);
      return;
    }
    case kOpReceive:
      // P.b scales the default P.a too when there is no instance to ask.
      out = (ctx.instance ? ctx.instance->Input(p.receiveKey, p.a) : p.a) * p.b;
      return;
    case kOpPool:
      out = input(p.inputA);
      return;
    case kOpCameraCorrection:
    case kOpCameraFollow:
    case kOpCenterScroll:
    case kOpCenterDistRate:
    case kOpCameraAngle:
    case kOpWind:
      {
        EvaluateViewValue(out, ctx, p, depth, bank);
        return;
      }
    default:
      out = glm::vec4(0.0f);
      return;
  }
}

// The kinds that read the view, the camera frames or the wind: kept out of
// EvaluateProgram so that the common kinds recurse with a small frame.
void EffectRuntime::EvaluateViewValue(glm::vec4& out, const ValueContext& ctx, const VectorProgram& p,
                                      std::size_t depth, std::size_t bank) const {
  const EffectDef& def = *ctx.def;
  const auto input = [&](std::int32_t index) {
    glm::vec4 v;
    EvaluateValueAt(v, ctx, index, depth + 1, bank);
    return v;
  };
  switch (p.opcode) {
    case kOpCameraCorrection: {
      const glm::vec4 a = input(p.inputA);
      bool worldPoint = false;
      glm::vec3 point(ctx.transform[3]);
      if (p.mode == 1) {
        // Mode 1 measures from the input instead of the transform's origin. The input program's
        // follow flag tells whether its value is already a world point; otherwise the transform is
        // applied first.
        const bool inputIsWorld = p.inputA >= 0 && static_cast<std::size_t>(p.inputA) < def.programs.size() &&
                                  def.programs[static_cast<std::size_t>(p.inputA)].followFlag != 0;
        worldPoint = inputIsWorld;
        point = inputIsWorld ? glm::vec3(a) : glm::vec3(ctx.transform * glm::vec4(glm::vec3(a), 1.0f));
      }
      const glm::vec3 d = ctx.view->position - point;
      const float len = glm::length(d);
      // A camera on the point gives no direction to move along, so the input passes through.
      if (len < 0.00001f) {
        out = a;
        return;
      }
      glm::vec3 u = d / len;
      if (!worldPoint) {
        // Brings the world direction into the transform's axes, because the input it is added to
        // is local. The columns may carry scale, so the result is normalised again.
        u = glm::vec3(glm::dot(u, Column(ctx.transform, 0)), glm::dot(u, Column(ctx.transform, 1)),
                      glm::dot(u, Column(ctx.transform, 2)));
        const float ul = glm::length(u);
        if (ul > 0.000001f) u /= ul;
      }
      // Moves the input P.a.x units towards the camera; a negative value moves it away.
      out = glm::vec4(glm::vec3(a) + p.a.x * u, a.w);
      return;
    }
    case kOpCameraFollow: {
      const glm::vec4 a = input(p.inputA);
      // A world-space particle follows the camera as it stood at spawn, so it does not move with
      // later camera motion. Everything else follows the current view.
      Frame f = ctx.particle && ctx.frame && ctx.worldSpace ? SpawnCameraFrame(*ctx.frame) : ViewFrame(*ctx.view);
      if (p.optionBits & 1u) {
        // Bit 1 drops the pitch of the camera. Looking straight up or down leaves no horizontal
        // part, and -z is used instead of dividing by zero.
        glm::vec3 forward(f.forward.x, 0.0f, f.forward.z);
        const float len = glm::length(forward);
        forward = len > 0.00001f ? forward / len : glm::vec3(0.0f, 0.0f, -1.0f);
        f.up = glm::vec3(0.0f, 1.0f, 0.0f);
        f.forward = forward;
        // Both factors are perpendicular unit vectors, so the result needs no normalising: forward
        // (0, 0, -1) gives right (1, 0, 0).
        f.right = glm::cross(forward, f.up);
      }
      // The offset P.a is always taken in the camera frame, but the input only with bit 2;
      // otherwise it follows the transform's axes, scale included.
      const glm::vec3 turned = (p.optionBits & 2u) ? AlongFrame(f, glm::vec3(a))
                                                   : a.x * Column(ctx.transform, 0) + a.y * Column(ctx.transform, 1) +
                                                         a.z * Column(ctx.transform, 2);
      out = glm::vec4(f.origin + AlongFrame(f, glm::vec3(p.a)) + turned, 0.0f);
      return;
    }
    case kOpCenterScroll: {
      glm::vec4 a;
      if ((p.optionBits & 1u) && ctx.particle && ctx.frame) {
        // Lives on the stack and is referred to by the copied context, so it must stay in scope
        // until the evaluation below returns.
        const EffectView spawnView = ViewOf(SpawnCameraFrame(*ctx.frame), *ctx.view);
        ValueContext atSpawn = ctx;
        atSpawn.view = &spawnView;
        // The spawn frame is the particle's own, so every input below sees
        // the same view here: one bank serves them all.
        EvaluateValueAt(a, atSpawn, p.inputA, depth + 1, 1);
      } else {
        // The live view keeps the current bank, so these results are not mixed with those computed
        // for the spawn camera.
        a = input(p.inputA);
      }
      const glm::vec3 centre = ctx.view->position + AlongFrame(ViewFrame(*ctx.view), glm::vec3(p.b));
      glm::vec4 v(0.0f);
      for (int c = 0; c < 3; ++c) {
        // The minimum half size keeps the wrap below from dividing by zero.
        const float h = std::max(p.a[c], 0.001f);
        const float low = centre[c] - h;
        // Shifts the value by whole box widths into the box around the centre. With centre 10 and
        // half size 5 the box starts at 5, and 17 becomes 7.
        v[c] = a[c] - std::floor((a[c] - low) / (2.0f * h)) * (2.0f * h);
      }
      out = v;
      return;
    }
    case kOpCenterDistRate: {
      // A missing input counts as 1 here, so the rate alone becomes the result.
      const glm::vec4 a = p.inputA >= 0 ? input(p.inputA) : glm::vec4(1.0f);
      const glm::vec3 centre = ctx.view->position + AlongFrame(ViewFrame(*ctx.view), glm::vec3(p.d));
      const glm::vec3 e = glm::abs(ctx.particlePosition - centre);
      float k = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float span = p.b[c] - p.a[c];
        // A ramp from P.a to P.b: limits 2 and 6 at distance 3 give 0.25. A range that is empty or
        // reversed becomes a step at P.a, which also avoids the division.
        const float t = span <= 0.00001f ? (p.a[c] < e[c] ? 1.0f : 0.0f) : Clamp01((e[c] - p.a[c]) / span);
        // The axis farthest along its ramp decides, so the falloff has the shape of a box.
        k = c == 0 ? t : std::max(k, t);
      }
      out = a * (p.c.x + (p.c.y - p.c.x) * k);
      return;
    }
    case kOpCameraAngle: {
      glm::vec3 axis = p.mode == 0 ? glm::vec3(1, 0, 0) : p.mode == 1 ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
      if (p.optionBits & 1u) {
        const glm::vec3 turned =
            axis.x * Column(ctx.transform, 0) + axis.y * Column(ctx.transform, 1) + axis.z * Column(ctx.transform, 2);
        const float len = glm::length(turned);
        // A zero axis stays zero; its dot product is 0 and the angle comes out as a quarter turn.
        axis = len > 0.0f ? turned / len : turned;
      }
      // Rounding can push the dot product of two unit vectors just past 1, where acos is NaN;
      // hence the clamp. The angle is in radians and fills all four components.
      out = glm::vec4(std::acos(std::clamp(glm::dot(ctx.view->forward, axis), -1.0f, 1.0f)));
      return;
    }
    case kOpWind: {
      glm::vec3 axes[3];
      for (int i = 0; i < 3; ++i) {
        const glm::vec3 c = Column(ctx.transform, i);
        const float len = glm::length(c);
        // A degenerate axis is kept unscaled, where UnitAxes would give up on the whole transform.
        axes[i] = len > 0.000001f ? c / len : c;
      }
      out = glm::vec4(p.a.x * glm::vec3(glm::dot(wind, axes[0]), glm::dot(wind, axes[1]), glm::dot(wind, axes[2])),
                      0.0f);
      return;
    }
    default:
      out = glm::vec4(0.0f);
      return;
  }
}

}  // namespace hv::vfx
