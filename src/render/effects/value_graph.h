// Draw-time evaluation of value programs: each time a particle (or a shape
// node without particles) is prepared for drawing, its ports' programs are
// computed from constants, the particle's age, the view, the instance's
// inputs and the wind, reading what the spawn-time evaluation stored in the
// particle's value entries.
//
// Programs come from outside files: inputs are followed to a depth of the
// program count at most (a loop of inputs ends there with zero), each program
// is computed once per evaluation however many paths lead to it, indices and
// slots are checked, and float-to-integer steps are clamped.
//
// Main thread only, like the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/effect/effect_def.h"
#include "render/effects/effect_instance.h"

namespace hv::vfx {

// What one evaluation reads; filled per particle by the draw preparation.
struct ValueContext {
  const EffectDef* def = nullptr;
  const EffectInstance* instance = nullptr;
  const EffectView* view = nullptr;
  const Particle* particle = nullptr;  // null for a shape node without particles
  const SpawnFrame* frame = nullptr;   // the particle's spawn frame; null with no particle
  const glm::vec4* values = nullptr;   // the particle's value entries (def->stateSlotCount); null for none
  float age = 0.0f;                    // seconds; fmodf(age, life) for an endless particle
  float life = 1.0f;                   // seconds
  float normalizedAge = 0.0f;          // clamp01(age / life)
  float instanceSeconds = 0.0f;        // frame time / 60
  float progress = 0.0f;               // clamp01(frame time / length)
  glm::mat4 transform{1.0f};           // spawn transform, or the instance's for local-space shapes
  glm::vec3 particlePosition{0.0f};    // set once the position port is evaluated
  bool worldSpace = false;             // the shape node is not in local space
};

// Fills the time fields of `ctx` from its particle (age, life; an endless
// particle's age taken modulo its life), instance (frame time) and definition
// (length in frames). Without a particle, age and life stay as they are.
void FillValueTimes(ValueContext& ctx);

// The context of particle `i` of `em`, an emitter of `shape` on `inst`, seen
// from `view`: its spawn frame and value entries (the definition's state slots
// per particle), its times, and its transform: the instance's (`blended`
// between its ticks) for a local-space node or a particle without a spawn
// frame, else the spawn frame's.
ValueContext ParticleContext(const EffectDef& def, const EffectInstance& inst, const EffectView& view,
                             const ShapeDef& shape, const EmitterState& em, std::size_t i, const glm::mat4& blended);

}  // namespace hv::vfx
