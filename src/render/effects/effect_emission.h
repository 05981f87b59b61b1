// How many particles an emitter spawns in one tick: the four emit entry kinds
// (interval-probability with its rolled window and fades, delay, first loop
// only, distance LOD) evaluated against an instance's time and loop.
#pragma once

#include <cstdint>

#include "formats/effect/effect_def.h"
#include "render/effects/effect_instance.h"

namespace hv::vfx {

// Deepest chain of wrapping entries (first-loop-only, LOD) that is followed;
// a longer chain emits nothing.
inline constexpr int kMaxEmitChainDepth = 64;

// Rolls the emission window of an interval-probability entry: its start and
// end frame and its fade in or out, from the entry's frames and the state's
// random stream (the life jitter is drawn before the start jitter). Sums are
// kept in 0..65535.
void RollEmissionWindow(EmissionState& state, const EmitterDef& entry);

// The number of particles that `emitter` of `inst` spawns this tick from
// emit entry `entry` (0 when the index is out of range). `frames` is the
// tick in 60ths of a second, `dt` in seconds.
std::int64_t EvaluateEmission(const EffectDef& def, EffectInstance& inst, EmitterState& emitter, std::int32_t entry,
                              float frames, float dt, const EffectView& view, int depth = 0);

}  // namespace hv::vfx
