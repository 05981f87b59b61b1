// Spawn-time evaluation of value programs: the random programs (random
// vector, random UV cell, UV animation start and flips, spread) are drawn
// once when a particle is born and stored in its value entries; every other
// program is evaluated when the particle is drawn.
#pragma once

#include <cstdint>
#include <span>

#include <glm/vec4.hpp>

#include "formats/effect/effect_def.h"
#include "render/effects/effect_instance.h"

namespace hv::vfx {

// Deepest chain of program inputs that the evaluation follows.
inline constexpr int kMaxValueChainDepth = 256;

// Evaluates program `node` of `def` and its inputs (A before B) for a new
// particle, writing the random programs' results into `values` (the
// particle's entries, one per value slot). Draws come from the instance's
// slot random state of each program's slot. `visited` holds one mark per
// program, cleared by the caller for each particle; a program is evaluated at
// most once. Out-of-range indices and slots are skipped.
void EvaluateSpawnValue(EffectInstance& inst, const EffectDef& def, std::int32_t node, std::span<glm::vec4> values,
                        const Particle& particle, std::span<std::uint8_t> visited, int depth = 0);

}  // namespace hv::vfx
