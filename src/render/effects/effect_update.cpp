// The per-tick step: sweep, camera cut, scroll materials, particle ageing,
// frame time and loops, emission and spawning.
#include <algorithm>
#include <cmath>
#include <span>

#include "core/log.h"
#include "render/effects/effect_emission.h"
#include "render/effects/effect_random.h"
#include "render/effects/effect_runtime.h"
#include "render/effects/lens_flare_eval.h"
#include "render/effects/spawn_value.h"

namespace hv::vfx {

namespace {

// Advances the effect instances by one tick. After the sweep, each instance that has a definition
// updates its flares, scrolls and ages its emitters, moves its frame time and then spawns. Ageing
// comes before spawning, so new particles are first aged in a later tick. An emitter's particles,
// frames and values are parallel arrays: particle i owns frames[i] and the values from i * slots
// on, so removal and spawning must change all three together.
constexpr float kTwoPi = 6.2831855f;

// Adds dt to every age when `age` is set, then drops the particles that died
// of age; survivors with their frames and value entries move down in order,
// in place.
void AgeParticles(EmitterState& em, std::size_t slots, float dt, bool age) {
  Particle* p = em.particles.data();
  const std::size_t n = em.particles.size();
  std::size_t i = 0;
  // Up to the first death nothing moves.
  for (; i < n; ++i) {
    if (age) p[i].age += dt;
    if (!p[i].endless && !(p[i].age < p[i].life)) break;
  }
  if (i == n) return;
  SpawnFrame* frames = em.frames.data();
  glm::vec4* values = em.values.data();
  std::size_t kept = i;
  // Starts after the dead particle at i, which the first loop has already aged. With deaths at 1
  // and 3 of five, particle 2 moves to 1, 4 moves to 2, and three remain.
  for (++i; i < n; ++i) {
    if (age) p[i].age += dt;
    if (!p[i].endless && !(p[i].age < p[i].life)) continue;
    p[kept] = p[i];
    frames[kept] = frames[i];
    if (slots != 0) std::copy_n(values + i * slots, slots, values + kept * slots);
    ++kept;
  }
  em.particles.resize(kept);
  em.frames.resize(kept);
  em.values.resize(kept * slots);
}

void Scroll(EmitterState& em, const ShapeDef& shape, float dt) {
  em.scrollU -= shape.scroll27F25FE0 * dt;
  em.scrollV -= shape.scroll27F25FE0 * dt;
  // Wraps the offset by whole periods in either direction: -0.25 becomes 0.75.
  em.scrollU -= std::floor(em.scrollU);
  em.scrollV -= std::floor(em.scrollV);
  for (float* phase : {&em.rotationPhase0, &em.rotationPhase1}) {
    // With a 32-bit draw r lies between 0 and 0.5, so each phase turns at half to full rate. The
    // two phases take separate draws and drift apart.
    const float r = static_cast<float>(Rand32(em.emitterRandom)) * 1.16415322e-10f;  // 2^-33
    *phase = std::fmod(*phase + (0.5f + r) * shape.scrollFBFFDA19 * dt, kTwoPi);
  }
}

}  // namespace

void EffectRuntime::Update(float dt, const EffectView& view) {
  SweepFinishedInstances();
  bool cut = true;
  if (hasPreviousView_) {
    // Compared before previousView_ is overwritten below. The first update has no earlier view and
    // counts as a cut.
    cut = IsCameraCut(previousView_, view);
  } else {
    hasPreviousView_ = true;
  }
  previousView_ = view;
  const float frames = 60.0f * dt;

  for (auto& [key, inst] : instances_) {
    if (!inst.def) continue;
    const EffectDef& def = *inst.def;
    inst.emittedThisTick = false;
    const std::size_t flares = std::min(inst.flares.size(), def.lensFlares.size());
    for (std::size_t t = 0; t < flares; ++t) {
      UpdateFlareState(*this, inst, def.lensFlares[t], inst.flares[t], dt, view, cut);
    }

    const std::size_t shapes = std::min(inst.emitters.size(), def.shapes.size());
    for (std::size_t i = 0; i < shapes; ++i) {
      EmitterState& em = inst.emitters[i];
      if (def.shapes[i].materialKind == kMaterialScroll) Scroll(em, def.shapes[i], dt);
      // On an instance's first update started is still false: ages and frame time stand still, yet
      // emission below already runs.
      AgeParticles(em, def.stateSlotCount, dt, inst.started);
    }

    if (inst.started) {
      inst.frameTime += frames;
      const auto length = static_cast<float>(def.allFrame);
      if (def.playMode == 2) {
        // Loops between the two fade frames and drops the overshoot: with 10 and 40, a time of
        // 40.5 goes back to 10, while exactly 40 plays on.
        if (inst.frameTime > static_cast<float>(def.fadeOutStartFrame)) {
          inst.frameTime = static_cast<float>(def.fadeInEndFrame);
          ++inst.loopCount;
        }
      } else if (def.playMode == 0) {
        if (inst.frameTime >= length) {
          // Set before the emission check below, so the tick that reaches the end no longer
          // spawns.
          inst.finished = true;
          inst.frameTime = length;
        }
      } else if (inst.frameTime >= length) {
        // Keeps the overshoot: 65 in a length of 60 becomes 5. One tick adds one loop even if it
        // spans several lengths.
        inst.frameTime = std::fmod(inst.frameTime, length);
        ++inst.loopCount;
      }
    }
    inst.started = true;

    if (!inst.finished) {
      for (std::size_t i = 0; i < shapes; ++i) {
        const std::int64_t n =
            EvaluateEmission(def, inst, inst.emitters[i], def.shapes[i].emitterIndex, frames, dt, view);
        inst.emittedThisTick |= n > 0;
        SpawnParticles(inst, i, n, view);
      }
    }
    if (inst.emittedThisTick && TraceLogEnabled()) {
      LogDebug("vfx: emitted {} at frame {:.3f}, loop {}, owner {}", def.name, inst.frameTime, inst.loopCount,
               key.owner);
    }
  }
}

void EffectRuntime::SpawnParticles(EffectInstance& inst, std::size_t emitter, std::int64_t count,
                                   const EffectView& view) {
  if (count <= 0) return;
  const EffectDef& def = *inst.def;
  const ShapeDef& shape = def.shapes[emitter];
  EmitterState& em = inst.emitters[emitter];
  const std::uint32_t capSetting = shape.numSimulatedMaxParticle;
  // A setting of 0 means the full kMaxParticlesPerEmitter, not no particles.
  const std::size_t cap = capSetting == 0 || capSetting >= kMaxParticlesPerEmitter ? kMaxParticlesPerEmitter : capSetting;
  const std::size_t slots = def.stateSlotCount;
  if (visited_.size() < def.programs.size()) visited_.resize(def.programs.size());
  const std::span<std::uint8_t> visited(visited_.data(), def.programs.size());
  const glm::mat4 cameraFrame(glm::vec4(view.right, 0.0f), glm::vec4(view.up, 0.0f), glm::vec4(view.forward, 0.0f),
                              glm::vec4(view.position, 1.0f));
  // Particles see the requested count as their batch size, even when the cap ends the loop early.
  const auto batch = static_cast<std::int32_t>(std::min<std::int64_t>(count, 0x7FFFFFFF));

  bool added = false;
  for (std::int32_t k = 0; k < batch && em.particles.size() < cap; ++k) {
    Particle p;
    p.spawnIndex = k;
    p.batchSize = batch;
    p.life = shape.life.minSeconds;
    // The life stream is drawn from only for a real range. Seconds 2 to 5 with a draw of 0.25 give
    // 2.75.
    if (shape.life.maxSeconds > shape.life.minSeconds) {
      p.life += Rand01(em.lifeRandom) * (shape.life.maxSeconds - shape.life.minSeconds);
    }
    p.life = std::max(p.life, 1.0f / 60.0f);
    p.endless = shape.life.infinite != 0;
    if (shape.perParticleUvRandom) p.random = static_cast<std::uint16_t>(Rand32(em.particleRandom));

    const std::size_t first = em.values.size();
    // New slots start at zero, which is what a slot keeps if no program writes it. The span is
    // taken after the resize, since growing may move the storage.
    em.values.resize(first + slots, glm::vec4(0.0f));
    // Cleared per particle, so marks left by one particle's evaluation do not carry over to the
    // next.
    std::fill(visited.begin(), visited.end(), std::uint8_t{0});
    const std::span<glm::vec4> values(em.values.data() + first, slots);
    for (const std::int32_t port : shape.programSlots) {
      EvaluateSpawnValue(inst, def, port, values, p, visited);
    }
    em.particles.push_back(p);
    em.frames.push_back(SpawnFrame{inst.transform, cameraFrame});
    added = true;
  }
  // A batch that added particles takes one more draw at its end: three particles advance this
  // stream by four.
  if (added && shape.perParticleUvRandom) Rand32(em.particleRandom);
}

}  // namespace hv::vfx
