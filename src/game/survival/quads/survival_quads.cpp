// The night's effect quads: the step that runs them, the mist group and the
// glow group (survival_quads.h). The ground shadows are in
// survival_ground_shadows.cpp.
#include "game/survival/quads/survival_quads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/player/night_body_pose.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/quads/survival_quad_records.h"
#include "game/survival/rules/night_rules.h"
#include "render/effects/render_list.h"
#include "render/scene/camera.h"

namespace hv::game {
namespace {

// The debris kinds drawn here: the blood mist of hits and the green glows.
constexpr std::uint8_t kBloodMistBit = 5;
constexpr std::uint8_t kGreenGlowBit = 8;

// The flashlight's beam for the mist's light: where it starts and where it points.
struct Beam {
  glm::vec3 start{0.0f};
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
};

bool PoseLogOn() {
  static const bool on = std::getenv("HV_SURVIVAL_POSE_LOG") != nullptr;
  return on;
}

float Fract(float x) { return x - std::floor(x); }

// A turn by an angle: its cosine and sine, in double so that products of a
// few stay within float rounding of the angle's own.
struct Rotation {
  double c = 1.0, s = 0.0;
};
Rotation Turned(double angle) { return {std::cos(angle), std::sin(angle)}; }
Rotation operator*(const Rotation& a, const Rotation& b) { return {a.c * b.c - a.s * b.s, a.s * b.c + a.c * b.s}; }

// A smoke puff of seed 19 j + 7 n (n the flare's id) at phase p has three
// angles: its drift's 1.3 seed + 1.9 p, its depth's seed + 2.3 p and its
// turn's 0.73 seed + 1.15 p (even j) or 0.73 seed - 1.15 p (odd j). Its
// phase is the first puff's p0 plus j / 24, less one once that passes 1, so
// each angle is the flare's part (n and p0) plus the puff's own (j) plus,
// once wrapped, a fixed turn back: the sines and cosines of the 24 puffs
// come from products of turns made once per flare and a table made once.
constexpr double kDriftSeed = 1.3f, kDriftPhase = 1.9f;
constexpr double kDepthPhase = 2.3f;
constexpr double kTurnSeed = 0.73f, kTurnPhase = 1.15f;
constexpr double kPuffSeedStep = 19.0, kFlareSeedStep = 7.0;

struct PuffTurns {
  Rotation drift, depth, turn, turnOdd;
};
struct SmokeTurns {
  std::array<PuffTurns, kSmokePuffs> puff;  // the puff's own parts (turnOdd unused)
  PuffTurns back;                           // one whole phase back
};

const SmokeTurns& SmokeTurnTable() {
  static const SmokeTurns table = [] {
    SmokeTurns t;
    for (int j = 0; j < kSmokePuffs; ++j) {
      const double seed = kPuffSeedStep * j, phase = static_cast<double>(j) / kSmokePuffs;
      const double sign = (j % 2) == 0 ? 1.0 : -1.0;
      PuffTurns& own = t.puff[static_cast<std::size_t>(j)];
      own.drift = Turned(kDriftSeed * seed + kDriftPhase * phase);
      own.depth = Turned(seed + kDepthPhase * phase);
      own.turn = Turned(kTurnSeed * seed + sign * kTurnPhase * phase);
    }
    t.back.drift = Turned(-kDriftPhase);
    t.back.depth = Turned(-kDepthPhase);
    t.back.turn = Turned(-kTurnPhase);
    t.back.turnOdd = Turned(kTurnPhase);
    return t;
  }();
  return table;
}

// The flare's parts of the three angles for its id `n` and first phase `p0`
// (turn for the even puffs, turnOdd for the odd ones).
PuffTurns FlareTurns(double n, double p0) {
  const double seed = kFlareSeedStep * n;
  PuffTurns t;
  t.drift = Turned(kDriftSeed * seed + kDriftPhase * p0);
  t.depth = Turned(seed + kDepthPhase * p0);
  t.turn = Turned(kTurnSeed * seed + kTurnPhase * p0);
  t.turnOdd = Turned(kTurnSeed * seed - kTurnPhase * p0);
  return t;
}

// The chest flashlight's beam from its lens toward the place the player's
// eye looks at, at least 3 m ahead; none without the chest flashlight.
std::optional<Beam> FlashlightBeam(const SurvivalQuads::Parts& night) {
  glm::mat4 chest;
  if (night.game.player == nullptr || !night.bodyPose.DemoChestMatrix(chest)) return std::nullopt;
  const Camera eye = night.game.player->MakeCamera();
  const HandyAim& aim = night.game.handyAim;
  const float reach = std::max(3.0f, aim.valid ? glm::distance(eye.position, aim.point) : 0.0f);
  Beam beam;
  beam.start = glm::vec3(chest * glm::vec4(night.arms.armory.flashlight.lens, 1.0f));
  const glm::vec3 toward = eye.position + eye.Forward() * reach - beam.start;
  const float length = glm::length(toward);
  if (!(length > 1e-6f)) return std::nullopt;
  beam.direction = toward / length;
  return beam;
}

void AppendGroup(vfx::RenderList& list, std::uint8_t kind, std::size_t first, float farthest) {
  if (list.quads.size() <= first) return;
  vfx::QuadGroup group;
  group.space = vfx::kSpaceWorld;
  group.blendMode = kind;
  group.firstQuad = static_cast<std::uint32_t>(first);
  group.quadCount = static_cast<std::uint32_t>(list.quads.size() - first);
  group.depth = farthest;
  list.groups.push_back(group);
}

}  // namespace

SurvivalQuads::Step SurvivalQuads::MakeStep(vfx::RenderList& list, const Camera& camera, std::uint32_t texture) {
  Step step{list};
  step.eye = camera.position;
  step.forward = camera.Forward();
  step.up = camera.Up();
  step.right = glm::normalize(glm::cross(step.forward, step.up));
  step.texture = texture;
  return step;
}

void SurvivalQuads::AddEffectQuads(vfx::RenderList& list, const Camera& camera) const {
  if (!night_.rules.active) return;
  AddGroundShadows(list, camera);
  GlowBits seen;
  AddMist(list, camera, &seen);
  AddGlows(list, camera, &seen);
}

void SurvivalQuads::AddMist(vfx::RenderList& list, const Camera& camera, GlowBits* seen) const {
  const std::uint32_t smoke = night_.arms.armory.effect_textures[kSmokeTextureSlot];
  if (smoke == 0) return;
  const std::size_t first = list.quads.size();
  Step step = MakeStep(list, camera, smoke);
  const double clock = night_.rules.clock;
  const glm::vec3 away = LevelAway(step.right);
  // Kept apart from the step, which the quads' stores might otherwise reach.
  const glm::vec3 right = step.right, up = step.up;

  // The smoke of the flares: puffs born in turn over the first 3 s, each
  // rising, growing, turning and drifting as its phase runs from 0 to 1.
  const SmokeTurns& turns = SmokeTurnTable();
  for (const Flare& flare : night_.flares) {
    if (!(flare.age < flare.life)) continue;
    const glm::vec3 source = flare.position + flare.orientation * glm::vec3(0.0f, 0.0f, 0.1f);
    const float fade = 0.25f + 0.75f * std::clamp(flare.life - 1.0f - flare.age, 0.0f, 1.0f);
    const float n = static_cast<float>(flare.id);
    const float f1 = 0.86f + 0.14f * std::sin(27.0f * clock + 1.7f * n);
    const float f2 = f1 + 0.08f * std::sin(43.0f * clock + 1.7f * 1.9f * n);
    const float f3 = 0.85f + 0.15f * f2;
    const glm::vec3 hot = f2 * glm::vec3(3.4f, 0.26f, 0.11f);
    const glm::vec3 cool = f3 * glm::vec3(1.1f, 0.12f, 0.065f);
    const float cycle = flare.age * (1.0f / 3.0f);
    // The first puff's phase, and the flare's parts of the three angles.
    const double phase0 = static_cast<double>(cycle) - std::floor(static_cast<double>(cycle));
    const PuffTurns base = FlareTurns(static_cast<double>(n), phase0);
    // The same once a puff's phase has wrapped round: turned back by one
    // whole phase.
    const PuffTurns wrapped{base.drift * turns.back.drift, base.depth * turns.back.depth,
                            base.turn * turns.back.turn, base.turnOdd * turns.back.turnOdd};
    for (int j = 0; j < kSmokePuffs; ++j) {
      const float p = Fract(cycle + static_cast<float>(j) * (1.0f / static_cast<float>(kSmokePuffs)));
      // Born once its phase has come round; the first at the lighting itself,
      // whatever the rounding of its phase.
      if (3.0f * p > flare.age + 1e-5f) continue;
      // The puff's angles: the flare's part turned by the puff's own step.
      const PuffTurns& own = turns.puff[static_cast<std::size_t>(j)];
      const bool wrap = phase0 + static_cast<double>(j) * (1.0 / kSmokePuffs) - static_cast<double>(p) > 0.5;
      const PuffTurns& part = wrap ? wrapped : base;
      const Rotation drift = part.drift * own.drift, depth = part.depth * own.depth;
      const Rotation turn = ((j % 2) == 0 ? part.turn : part.turnOdd) * own.turn;
      // p^0.85 and p^0.72 from one logarithm (0 at p = 0).
      const float logP = std::log2(p);
      const glm::vec3 centre = source + SmokePuffOffset(p, std::exp2(0.85f * logP), static_cast<float>(drift.c),
                                                        static_cast<float>(depth.s), away, right, up);
      const float halfSide = 0.5f * (0.28f + 1.65f * std::exp2(0.72f * logP));
      const float c = static_cast<float>(turn.c), s = static_cast<float>(turn.s);
      const glm::vec3 along = halfSide * (c * right + s * up);
      const glm::vec3 across = halfSide * (c * up - s * right);
      const glm::vec3 colour = p < 0.32f ? glm::mix(hot, cool, SmoothStep01(p * (1.0f / 0.32f)))
                                         : glm::mix(cool, glm::vec3(0.22f, 0.065f, 0.055f),
                                                    SmoothStep01((p - 0.32f) * (1.0f / 0.68f)));
      const float alpha = fade * std::pow(1.0f - p, 0.72f) * 0.88f * SmoothStep01(p * (1.0f / 0.06f));
      PutQuad(step, centre, along, across, glm::vec4(colour, alpha), 5.5556f, centre);
    }
  }

  // The blood mist: laid along its motion on screen when it moves, else
  // along its heading, and lit by the flashlight's beam.
  const std::optional<Beam> beam = FlashlightBeam(night_);
  for (const Bit& bit : night_.things.bits) {
    // Most bits are neither mist nor glow: one test of the kind passes them.
    if (bit.kind != kBloodMistBit && bit.kind != kGreenGlowBit) continue;
    if (!(bit.age < bit.lifetime)) continue;
    if (bit.kind == kGreenGlowBit) {
      if (seen != nullptr) {
        if (seen->count < seen->found.size())
          seen->found[seen->count++] = &bit;
        else
          seen->overflow = true;
      }
      continue;
    }
    const float e = std::clamp(bit.age / std::max(bit.lifetime, 0.001f), 0.0f, 1.0f);
    const float size = bit.size * (0.55f + 0.45f * std::sqrt(e));
    const glm::vec3 onScreen = bit.velocity - step.forward * glm::dot(bit.velocity, step.forward);
    const float speed = glm::length(onScreen);
    // A direction crossed from two unit ones at right angles is unit within
    // rounding: only the first of each pair is divided by its length.
    glm::vec3 along, across;
    if (speed > 0.15f) {
      along = onScreen * (1.0f / speed);
      across = glm::cross(step.forward, along);
    } else {
      across = glm::cross(step.forward, MistHeading(bit));
      const float acrossLength = glm::length(across);
      across = acrossLength > 1e-4f ? across * (1.0f / acrossLength) : step.right;
      along = glm::cross(across, step.forward);
    }
    const float width = 0.85f * size;
    const float length = size * (1.0f + 0.5f * std::min(speed, 1.0f) * (1.0f - e));
    const glm::vec3 centre = bit.position + along * (0.32f * length);
    float light = 0.7f;
    if (beam) {
      const glm::vec3 toPuff = bit.position - beam->start;
      const float distance = glm::length(toPuff);
      const float cosine = distance > 1e-6f ? glm::dot(toPuff, beam->direction) / distance : 1.0f;
      if (cosine > 0.88f)
        light = 0.7f + 0.5f * SmoothStep01((cosine - 0.88f) / 0.09f) / (distance * distance / 64.0f + 1.0f);
    }
    const glm::vec4 colour(0.42f * light, 0.03f * light, 0.022f * light, 0.8f * std::pow(1.0f - e, 1.7f));
    PutQuad(step, centre, 0.5f * length * along, 0.5f * width * across, colour, 25.0f, centre);
  }
  if (seen != nullptr) seen->complete = true;

  if (list.quads.size() > first && PoseLogOn()) {
    const vfx::Quad& q = list.quads[first];
    LogInfo("survival: {} mist quads, texture {}, the first at ({:.2f} {:.2f} {:.2f}) alpha {:.2f}",
            static_cast<int>(list.quads.size() - first), static_cast<int>(smoke), q.corners[0].x, q.corners[0].y,
            q.corners[0].z, q.colour.w);
  }
  AppendGroup(list, kMistGroup, first, step.farthest);
}

void SurvivalQuads::AddGlows(vfx::RenderList& list, const Camera& camera, const GlowBits* seen) const {
  const std::uint32_t glow = night_.arms.armory.effect_textures[kGlowTextureSlot];
  if (glow == 0) return;
  const std::size_t first = list.quads.size();
  Step step = MakeStep(list, camera, glow);
  const double clock = night_.rules.clock;

  // The burning flares: a hot core, a red halo and a wide dim glow.
  for (const Flare& flare : night_.flares) {
    const float w = SmoothStep01(flare.age / 0.15f) * std::clamp(flare.life - 1.0f - flare.age, 0.0f, 1.0f);
    if (!(w > 0.0f)) continue;
    const glm::vec3 tip = flare.position + flare.orientation * glm::vec3(0.0f, 0.0f, 0.105f);
    const float n = static_cast<float>(flare.id);
    const float g1 = 0.84f + 0.14f * std::sin(23.0f * clock + 1.7f * n);
    const float g2 = g1 + 0.1f * std::sin(41.0f * clock + 1.7f * 2.3f * n);
    const float e = std::clamp(g2 + 0.08f * static_cast<float>(std::sin(7.3f * clock + 1.7f * 0.7f * n)), 0.6f, 1.25f);
    AddGlowBillboard(step, tip + glm::vec3(0.0f, 0.09f, 0.0f), 0.44f * (0.9f + 0.16f * e),
                     glm::vec4(5.5f, 1.85f, 1.35f, 0.95f * w), 0.12f);
    AddGlowBillboard(step, tip + glm::vec3(0.0f, 0.19f, 0.0f), 1.85f * (0.92f + 0.14f * e),
                     glm::vec4(2.4f * e, 0.17f * e, 0.08f * e, 0.8f * w), 0.28f);
    AddGlowBillboard(step, tip + glm::vec3(0.0f, 0.45f, 0.0f), 3.8f,
                     glm::vec4(0.75f * e, 0.045f * e, 0.022f * e, 0.42f * w), 0.45f);
  }

  // The flare struck in the hand, from 0.1 s into the throw until it leaves.
  if (night_.arms.flareTipValid && night_.weapons.flareTimer >= 0.1f && !night_.weapons.flareReleased) {
    const float h = SmoothStep01((night_.weapons.flareTimer - 0.1f) / 0.08f);
    AddGlowBillboard(step, night_.arms.flareTipPoint, 0.22f, glm::vec4(3.6f, 1.2f, 0.85f, 0.85f * h), 0.04f);
    AddGlowBillboard(step, night_.arms.flareTipPoint, 0.75f, glm::vec4(1.4f, 0.12f, 0.06f, 0.55f * h), 0.12f);
  }

  // The green glows: they swell in, then fade.
  const auto greenGlow = [&](const Bit& bit) {
    const float v = std::clamp(bit.age / std::max(bit.lifetime, 0.001f), 0.0f, 1.0f);
    const float b = std::pow(1.0f - v, 1.35f) * SmoothStep01(v / 0.14f);
    AddGlowBillboard(step, bit.position, (0.75f + 0.55f * v) * bit.size, glm::vec4(0.35f, 2.35f, 0.95f, 0.72f * b),
                     0.08f);
    AddGlowBillboard(step, bit.position, 2.2f * bit.size, glm::vec4(0.14f, 0.95f, 0.38f, 0.26f * b), 0.16f);
  };
  if (seen != nullptr && seen->complete && !seen->overflow) {
    for (std::size_t i = 0; i < seen->count; ++i) greenGlow(*seen->found[i]);
  } else {
    for (const Bit& bit : night_.things.bits)
      if (bit.kind == kGreenGlowBit && bit.age < bit.lifetime) greenGlow(bit);
  }
  AppendGroup(list, kGlowGroup, first, step.farthest);
}

void SurvivalQuads::AddGlowBillboard(Step& step, const glm::vec3& centre, float size, const glm::vec4& colour,
                                     float softness) const {
  const float half = 0.5f * size;
  PutQuad(step, centre, half * step.right, half * step.up, colour, 1.0f / softness, centre);
}

}  // namespace hv::game
