// Spawn-time draws of the random value programs.
#include "render/effects/spawn_value.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "render/effects/effect_random.h"
#include "render/effects/value_cast.h"

namespace hv::vfx {

namespace {

// Random cell of a width x height grid, optionally mirrored in u and v.
glm::vec4 RandomUvCell(const VectorProgram& p, std::uint32_t& state) {
  // A zero grid size gives scale 1 and cell 0 on that axis. With w = 4, h = 2 and draws 7 and 5
  // the cell is (3, 1), so the result is (0.75, 0.5, 0.25, 0.5).
  const std::uint32_t w = ClampedUint32(p.a.x);
  const std::uint32_t h = ClampedUint32(p.a.y);
  float sx = w == 0 ? 1.0f : 1.0f / static_cast<float>(w);
  float sy = h == 0 ? 1.0f : 1.0f / static_cast<float>(h);
  // Both draws are always taken, so that the stream does not depend on the grid.
  const std::uint32_t rx = Rand32(state);
  const std::uint32_t ry = Rand32(state);
  const std::uint32_t cx = w == 0 ? 0 : rx % w;
  const std::uint32_t cy = h == 0 ? 0 : ry % h;
  glm::vec4 v(static_cast<float>(cx) * sx, static_cast<float>(cy) * sy, sx, sy);
  // Either mirror option costs two more draws, so enabling one axis or both moves the stream by
  // the same amount.
  if (p.optionBits & 3u) {
    const std::uint32_t r1 = Rand32(state);
    const std::uint32_t r2 = Rand32(state);
    if ((p.optionBits & 1u) && (r1 & 1u)) {
      // Mirroring moves the origin to the far edge and negates the size: 0.75 with width 0.25
      // becomes 1.0 with width -0.25, the same cell read backwards.
      v.x += v.z;
      v.z = -v.z;
    }
    if ((p.optionBits & 2u) && (r2 & 1u)) {
      v.y += v.w;
      v.w = -v.w;
    }
  }
  return v;
}

glm::vec4 UvAnimeStart(const VectorProgram& p, const Particle& particle) {
  // Uses the particle's own random number, so this program does not advance the slot's stream.
  const std::uint32_t r = particle.random;
  std::uint32_t start = 0;
  // The lower bound of 1 keeps the modulo defined for an empty grid.
  if (p.optionBits & 2u) start = r % std::max<std::uint32_t>(1, ClampedUint32(p.a.y * p.a.z));
  return glm::vec4(static_cast<float>(start), (p.optionBits & 4u) ? static_cast<float>(r & 1u) : 0.0f,
                   (p.optionBits & 8u) ? static_cast<float>((r >> 1) & 1u) : 0.0f, 0.0f);
}

// Direction on a cone around +y (elevation and azimuth range in P.x, P.y)
// times a force in [P.z, P.w], turned by the quaternion in Q.
glm::vec4 Spread(const VectorProgram& p, const Particle& particle, std::uint32_t& state, float& shared) {
  float c = 0.0f, s = 0.0f, a = 0.0f, f = 0.0f;
  if ((p.mode & 1u) == 0) {
    // P.x = 0 fixes the elevation at 1.5703, almost straight up; P.x = 1 spreads it from 0 to
    // 1.5703.
    const float e = (1.5703f - p.a.x * 1.5703f) + Rand01(state) * (p.a.x * 1.5703f);
    a = Rand01(state) * p.a.y;
    f = p.a.z + Rand01(state) * (p.a.w - p.a.z);
    c = std::cos(e);
    s = std::sin(e);
  } else {
    // Here the tilt from +y is fixed at w, so directions lie on the cone's surface instead of
    // filling it.
    const float w = p.a.x * 1.57f;
    c = std::sin(w);
    s = std::cos(w);
    if (p.mode & 2u) {
      // One force for the whole batch, drawn by its first particle.
      if (particle.spawnIndex == 0) shared = p.a.z + Rand01(state) * (p.a.w - p.a.z);
      f = shared;
      // Azimuths are spaced evenly over P.y: a batch of 4 gets 0, 1/4, 2/4 and 3/4 of it.
      a = static_cast<float>(particle.spawnIndex) * p.a.y / static_cast<float>(std::max(1, particle.batchSize));
    } else {
      f = p.a.z + Rand01(state) * (p.a.w - p.a.z);
      a = Rand01(state) * p.a.y;
    }
  }
  glm::vec3 v(f * std::sin(a) * c, f * s, f * std::cos(a) * c);
  // The program stores x, y, z, w, while the glm constructor takes w first. The identity skips the
  // rotation.
  if (p.b != glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)) v = glm::quat(p.b.w, p.b.x, p.b.y, p.b.z) * v;
  return glm::vec4(v, 0.0f);
}

}  // namespace

void EvaluateSpawnValue(EffectInstance& inst, const EffectDef& def, std::int32_t node, std::span<glm::vec4> values,
                        const Particle& particle, std::span<std::uint8_t> visited, int depth) {
  if (node < 0 || depth > kMaxValueChainDepth) return;
  const auto index = static_cast<std::size_t>(node);
  if (index >= def.programs.size() || index >= visited.size() || visited[index]) return;
  // Marked before the inputs are followed, so a loop of inputs stops at its first repeat.
  visited[index] = 1;
  const VectorProgram& p = def.programs[index];
  EvaluateSpawnValue(inst, def, p.inputA, values, particle, visited, depth + 1);
  EvaluateSpawnValue(inst, def, p.inputB, values, particle, visited, depth + 1);

  // Tested after the inputs, because a program without a slot can still lead to random ones.
  if (p.stateSlot < 0) return;
  const auto slot = static_cast<std::size_t>(p.stateSlot);
  if (slot >= values.size() || slot >= inst.slotRandom.size() || slot >= inst.slotShared.size()) return;
  // A reference, so that each draw advances the stored state for the next particle.
  std::uint32_t& state = inst.slotRandom[slot];
  switch (p.opcode) {
    case kOpRandom: {
      glm::vec4 r;
      if (p.optionBits & 2u) {
        // One draw fills all four components, which keeps the result on the straight line between
        // the two limits.
        r = glm::vec4(Rand01(state));
      } else {
        r.x = Rand01(state);
        r.y = Rand01(state);
        r.z = Rand01(state);
        r.w = Rand01(state);
      }
      values[slot] = p.a + r * (p.b - p.a);
      break;
    }
    case kOpUvMapRandom:
      values[slot] = RandomUvCell(p, state);
      break;
    case kOpUvAnimeInterval:
      values[slot] = UvAnimeStart(p, particle);
      break;
    case kOpSpread:
      values[slot] = Spread(p, particle, state, inst.slotShared[slot]);
      break;
    default:
      break;
  }
}

}  // namespace hv::vfx
