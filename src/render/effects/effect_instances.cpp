// Placing, changing, querying and removing effect instances; the instance
// table's bulk removals and the particle counts.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "render/effects/effect_random.h"
#include "render/effects/effect_runtime.h"

namespace hv::vfx {

namespace {

// Keeps the table of live instances, an ordered map from key to EffectInstance. CreateInstance
// builds an instance with all its seeds before it enters the table; the setters then look it up by
// key and write into it, and do nothing when the key is absent. An instance ends in two steps:
// StopInstance marks it and lets its mortal particles stay, and SweepFinishedInstances erases it
// once they are gone. The Remove functions erase at once, particles included. An emitter's
// particles lie in three parallel arrays, so whatever drops a particle must drop it from all
// three.
bool HasParticles(const EffectInstance& inst) {
  return std::any_of(inst.emitters.begin(), inst.emitters.end(),
                     [](const EmitterState& e) { return !e.particles.empty(); });
}

}  // namespace

bool TraceLogEnabled() {
  static const bool on = std::getenv("HV_VFX_TRACE_LOG") != nullptr;
  return on;
}

glm::vec4 EffectInstance::Input(std::uint32_t id, glm::vec4 fallback) const {
  if (const auto it = inputs.find(id); it != inputs.end()) return it->second;
  // Without an input of its own, id 0x20007 reads parameter 7. A parameter whose id is negative or
  // above 65535 is never found this way.
  const auto low = static_cast<std::int32_t>(id & 0xFFFFu);
  for (const auto& [paramId, value] : parameters) {
    if (paramId == low) return value;
  }
  return fallback;
}

// Rounds down, not to nearest: 0.5 scales to 127.5 and gives 127/255.
float QuantizeUnorm8(float x) { return std::floor(std::min(std::max(x, 0.0f), 1.0f) * 255.0f) / 255.0f; }

// The dot product is the cosine of the turn only while both forward vectors have unit length.
// Rolling about the view axis is no cut, as up and right are not compared.
bool IsCameraCut(const EffectView& previous, const EffectView& current) {
  return glm::distance(previous.position, current.position) > 3.0f ||
         glm::dot(previous.forward, current.forward) < 0.7071f;
}

EffectInstance* EffectRuntime::Find(const InstanceKey& key) {
  const auto it = instances_.find(key);
  return it == instances_.end() ? nullptr : &it->second;
}

const EffectInstance* EffectRuntime::FindInstance(const InstanceKey& key) const {
  const auto it = instances_.find(key);
  return it == instances_.end() ? nullptr : &it->second;
}

bool EffectRuntime::CreateInstance(const InstanceKey& key, const std::string& name, const glm::mat4& transform,
                                   std::uint64_t seedOption) {
  std::shared_ptr<const EffectDef> def = LoadEffect(name);
  if (!def) return false;
  // Advances for user-seeded creations too, so each of them shifts the seeds of the counter-seeded
  // ones that follow.
  const std::uint32_t counter = creationCounter_++;
  if (def->shapes.empty() && def->lensFlares.empty()) return false;

  // Bit 32 tells a seed of 0 from no seed: 0x100000005 means user seed 5, while plain 5 means the
  // counter.
  const bool userSeed = (seedOption >> 32) & 1u;
  std::uint32_t seed = userSeed ? static_cast<std::uint32_t>(seedOption) : counter;
  // The first creation has counter 0 and so gets this seed, as does a user seed of 0.
  if (seed == 0) seed = 0xFFFFFF;

  EffectInstance inst;
  inst.transform = transform;
  inst.previousTransform = transform;
  inst.seed = seed;
  inst.random = seed;
  // One step mixes the seed before anything is derived from it. GatherSeed takes the state by
  // value, so it stays the same for all the seeds below, and their order does not matter.
  Rand32(inst.random);
  inst.emitters.resize(def->shapes.size());
  inst.flares.resize(def->lensFlares.size());
  inst.slotRandom.assign(def->stateSlotCount, 1u);
  inst.slotShared.assign(def->stateSlotCount, 0.0f);
  for (const VectorProgram& p : def->programs) {
    // The index comes from the definition, so it is checked before use. Slots that no program
    // names keep the state 1.
    if (p.stateSlot < 0 || static_cast<std::size_t>(p.stateSlot) >= inst.slotRandom.size()) continue;
    inst.slotRandom[static_cast<std::size_t>(p.stateSlot)] =
        GatherSeed(inst.random, p.randomGatherSeedValue, p.randomGatherType, p.seedOrdinal);
  }
  for (std::size_t i = 0; i < inst.emitters.size(); ++i) {
    EmitterState& em = inst.emitters[i];
    const ShapeDef& shape = def->shapes[i];
    em.emission.resize(def->emitters.size());
    for (std::size_t j = 0; j < def->emitters.size(); ++j) {
      const EmitterDef& e = def->emitters[j];
      // Depends on the entry and the instance but not on the shape, so the same entry starts from
      // the same state in every shape.
      em.emission[j].random = GatherSeed(inst.random, e.randomGatherSeedValue, e.randomGatherType, e.seedOrdinal);
    }
    em.lifeRandom =
        GatherSeed(inst.random, shape.life.randomGatherSeedValue, shape.life.randomGatherType, shape.life.seedOrdinal);
    em.particleRandom = inst.random;
    em.emitterRandom = shape.materialSeedOrdinal + 2u * inst.random;
  }
  if (TraceLogEnabled()) {
    LogDebug("vfx: create {} counter {} seed {:#x} ({}) at ({:.6f} {:.6f} {:.6f})", name, counter, seed,
             userSeed ? "user" : "counter", transform[3].x, transform[3].y, transform[3].z);
  }
  // The move empties def, so everything that reads the definition has to stay above this line.
  inst.def = std::move(def);
  instances_[key] = std::move(inst);
  return true;
}

void EffectRuntime::SetInstanceTransform(const InstanceKey& key, const glm::mat4& transform) {
  if (EffectInstance* inst = Find(key)) inst->transform = transform;
}

void EffectRuntime::KeepPreviousTransforms() {
  // Has to run before the tick's new transforms are set; run after them, it would make both
  // transforms equal and lose the movement between the ticks.
  for (auto& [key, inst] : instances_) inst.previousTransform = inst.transform;
}

void EffectRuntime::SetInstanceInput(const InstanceKey& key, std::uint32_t id, const glm::vec4& value) {
  if (EffectInstance* inst = Find(key)) inst->inputs[id] = value;
}

void EffectRuntime::SetInstanceParameter(const InstanceKey& key, std::int32_t id, const glm::vec4& value) {
  EffectInstance* inst = Find(key);
  if (!inst) return;
  // Overwriting in place keeps each id unique and in its first position.
  for (auto& [paramId, v] : inst->parameters) {
    if (paramId == id) {
      v = value;
      return;
    }
  }
  inst->parameters.emplace_back(id, value);
}

bool EffectRuntime::IsInstanceActive(const InstanceKey& key) const {
  const EffectInstance* inst = FindInstance(key);
  if (!inst) return false;
  return !inst->finished || HasParticles(*inst);
}

bool EffectRuntime::IsInstanceStopped(const InstanceKey& key) const {
  const EffectInstance* inst = FindInstance(key);
  // Also false for an unknown key, so the answer turns from true back to false once the sweep has
  // removed the instance.
  return inst && inst->stopped;
}

void EffectRuntime::StopInstance(const InstanceKey& key) {
  EffectInstance* inst = Find(key);
  if (!inst) return;
  inst->finished = true;
  inst->stopped = true;
  const std::size_t slots = inst->def ? inst->def->stateSlotCount : 0;
  for (EmitterState& em : inst->emitters) {
    // Closes the gaps in place and keeps the order. With two value slots and the middle one of
    // three particles endless, the third moves from index 2 to 1 and its values from 4..5 to 2..3.
    // As kept never exceeds i, no particle is overwritten before it has been read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < em.particles.size(); ++i) {
      // An endless particle has no end of life to wait for; kept, it would hold the instance back
      // from the sweep.
      if (em.particles[i].endless) continue;
      if (kept != i) {
        em.particles[kept] = em.particles[i];
        em.frames[kept] = em.frames[i];
        std::copy_n(em.values.begin() + static_cast<std::ptrdiff_t>(i * slots), slots,
                    em.values.begin() + static_cast<std::ptrdiff_t>(kept * slots));
      }
      ++kept;
    }
    em.particles.resize(kept);
    em.frames.resize(kept);
    em.values.resize(kept * slots);
  }
}

std::size_t EffectRuntime::RemoveInstance(const InstanceKey& key) { return instances_.erase(key); }

void EffectRuntime::RemoveOwner(std::uint64_t owner) {
  // The owner's instances are neighbours in key order, from (owner, 0) on.
  auto it = instances_.lower_bound(InstanceKey{owner, 0});
  while (it != instances_.end() && it->first.owner == owner) it = instances_.erase(it);
}

void EffectRuntime::RemoveAllInstances() { instances_.clear(); }

void EffectRuntime::SweepFinishedInstances() {
  for (auto it = instances_.begin(); it != instances_.end();) {
    // An instance that finished by itself but was not stopped stays in the table, even when empty,
    // until it is stopped, replaced or removed.
    if (it->second.stopped && !HasParticles(it->second)) {
      it = instances_.erase(it);
    } else {
      ++it;
    }
  }
}

std::uint64_t EffectRuntime::ParticleCount() const {
  std::uint64_t n = 0;
  for (const auto& [key, inst] : instances_) {
    for (const EmitterState& em : inst.emitters) n += em.particles.size();
  }
  return n;
}

std::vector<std::pair<std::string, std::uint64_t>> EffectRuntime::ParticleCountsByEffect() const {
  std::map<std::string, std::uint64_t> byName;
  for (const auto& [key, inst] : instances_) {
    std::uint64_t n = 0;
    for (const EmitterState& em : inst.emitters) n += em.particles.size();
    // Instances of the same effect add up in one row; an effect without particles still gets a row
    // with 0.
    byName[inst.def ? inst.def->name : std::string()] += n;
  }
  std::vector<std::pair<std::string, std::uint64_t>> out(byName.begin(), byName.end());
  // Rows with equal counts come in no guaranteed order, as the sort is not stable.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace hv::vfx
