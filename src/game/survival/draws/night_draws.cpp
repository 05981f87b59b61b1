// The night's draw list: everything of a running night that the frame
// draws, appended in a fixed order after the stage's own items: the
// street's city shell, the enemies with their wounds, the phantoms, the
// task's things, the props lying on the street, the debris, the decals, the
// tracers, the chest flashlight, the player's arms, the gun a fallen player
// dropped, the thrown flares.
//
// It only reads what the night's tick left. Each item carries a tag that
// names the same thing from frame to frame ("SURV" in the upper half, a
// group and an index inside it in the lower: survival_draw_tags.h), which
// the renderer matches items across frames by. A model the night does not
// have leaves its items out.
//
// Threads: main thread, during the frame's draw collection.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/math/mat4_product.h"
#include "game/session/game.h"
#include "game/survival/draws/night_draws.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/fear/survival_fear.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/player/night_body_pose.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/survival_street.h"
#include "game/survival/survival_draw_tags.h"
#include "game/survival/taskdraws/survival_task_things.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

namespace {

constexpr std::uint8_t kDying = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Dead);
constexpr float kCorpseClearance = 0.45f;  // m: a corpse this close to the eye is not drawn in first person

std::uint64_t Tag(DrawGroup group, std::uint32_t index) { return NightDrawTag(group, index); }

float Smooth(float x) { return NightHeldPose::Smoothstep(x); }

// A night has thousands of items, and writing them is most of the list's
// cost. Each is built straight in its place in the vector (the conversion's
// result initialises the new element itself): the mesh, matrix and tag are
// written once and the rest is copied around them from one default record,
// whose constant bytes the compiler folds into a few wide stores, rather
// than a whole blank copy written over afterwards.
const DrawItem kBlank{};
constexpr std::size_t kWorldAt = offsetof(DrawItem, world), kWorldEnd = kWorldAt + sizeof(glm::mat4);
constexpr std::size_t kTagAt = offsetof(DrawItem, tag), kTagEnd = kTagAt + sizeof(std::uint64_t);
static_assert(std::is_trivially_copyable_v<DrawItem> && std::is_standard_layout_v<DrawItem>);
static_assert(offsetof(DrawItem, mesh) < kWorldAt && kWorldEnd <= kTagAt, "the item's fields changed order");

struct Cleared {
  const GpuMesh* mesh;
  const glm::mat4& world;
  std::uint64_t tag;

  operator DrawItem() const {
    DrawItem d;
    auto* to = reinterpret_cast<unsigned char*>(&d);
    const auto* from = reinterpret_cast<const unsigned char*>(&kBlank);
    std::memcpy(to, from, kWorldAt);
    std::memcpy(to + kWorldEnd, from + kWorldEnd, kTagAt - kWorldEnd);
    std::memcpy(to + kTagEnd, from + kTagEnd, sizeof(DrawItem) - kTagEnd);
    d.mesh = mesh;
    d.world = world;
    d.tag = tag;
    return d;
  }
};

DrawItem& Append(std::vector<DrawItem>& out, const GpuMesh* mesh, const glm::mat4& world, std::uint64_t tag) {
  return out.emplace_back(Cleared{mesh, world, tag});
}

// A frame at `at` whose z axis runs along `axis`; x is up × z (or a fixed
// side where they are parallel), y = z × x.
glm::mat4 Along(const glm::vec3& at, const glm::vec3& axis, const glm::vec3& up) {
  const glm::vec3 z = glm::normalize(axis);
  glm::vec3 x = glm::cross(up, z);
  const float length = glm::length(x);
  x = length < 0.0001f ? glm::vec3(1.0f, 0.0f, 0.0f) : x / length;
  const glm::vec3 y = glm::cross(z, x);
  return glm::mat4(glm::vec4(x, 0.0f), glm::vec4(y, 0.0f), glm::vec4(z, 0.0f), glm::vec4(at, 1.0f));
}

// The reference up of a frame along a surface normal: world up, or +x where
// the normal itself nearly is up.
glm::vec3 UpFor(const glm::vec3& normal) {
  return std::abs(normal.y) > 0.9f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
}

glm::mat4 Scaled(glm::mat4 m, const glm::vec3& s) {
  m[0] *= s.x;
  m[1] *= s.y;
  m[2] *= s.z;
  return m;
}

glm::mat4 TurnY(float angle) { return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 1.0f, 0.0f)); }
glm::mat4 TurnZ(float angle) { return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f)); }

// Four bits as they lie: each one's rotation (its quaternion's) with its
// position as the last column, the translation times the rotation without
// the product. The debris is thousands of bits, and their rotations four
// lanes at a time on SSE cost a fraction of one at a time; each lane does
// the single-precision operations of glm::mat4_cast in its order, so the
// matrices are the plain form's, bit for bit.
[[gnu::always_inline]] inline void PlaceFour(const Bit* const (&four)[4], glm::mat4 (&placed)[4]) {
#if defined(__SSE2__)
  const auto quat = [](const glm::quat& q) { return _mm_set_ps(q.w, q.z, q.y, q.x); };
  __m128 x = quat(four[0]->orientation), y = quat(four[1]->orientation), z = quat(four[2]->orientation),
         w = quat(four[3]->orientation);
  _MM_TRANSPOSE4_PS(x, y, z, w);  // x the four bits' x, y their y, ...
  const __m128 xx = _mm_mul_ps(x, x), yy = _mm_mul_ps(y, y), zz = _mm_mul_ps(z, z);
  const __m128 xz = _mm_mul_ps(x, z), xy = _mm_mul_ps(x, y), yz = _mm_mul_ps(y, z);
  const __m128 wx = _mm_mul_ps(w, x), wy = _mm_mul_ps(w, y), wz = _mm_mul_ps(w, z);
  const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
  const auto twice = [&](__m128 v) { return _mm_mul_ps(two, v); };
  // Row r of column c of the four rotations; the fourth row of the first
  // three columns is 0.
  __m128 a0 = _mm_sub_ps(one, twice(_mm_add_ps(yy, zz))), a1 = twice(_mm_add_ps(xy, wz)),
         a2 = twice(_mm_sub_ps(xz, wy)), a3 = _mm_setzero_ps();
  __m128 b0 = twice(_mm_sub_ps(xy, wz)), b1 = _mm_sub_ps(one, twice(_mm_add_ps(xx, zz))),
         b2 = twice(_mm_add_ps(yz, wx)), b3 = _mm_setzero_ps();
  __m128 c0 = twice(_mm_add_ps(xz, wy)), c1 = twice(_mm_sub_ps(yz, wx)),
         c2 = _mm_sub_ps(one, twice(_mm_add_ps(xx, yy))), c3 = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);  // a0 the first column of the first bit's matrix, ...
  _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  const __m128 columns[3][4] = {{a0, a1, a2, a3}, {b0, b1, b2, b3}, {c0, c1, c2, c3}};
  // The last column: the position read as four floats (the bit's record
  // goes on after it) with the fourth made 1 by masks, not lane moves,
  // which the transpositions above already keep busy.
  static_assert(offsetof(Bit, position) + sizeof(__m128) <= sizeof(Bit));
  const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)), w1 = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 3; ++c) _mm_storeu_ps(&placed[k][c][0], columns[c][k]);
    const __m128 p = _mm_loadu_ps(&four[k]->position.x);
    _mm_storeu_ps(&placed[k][3][0], _mm_or_ps(_mm_and_ps(p, xyz), w1));
  }
#else
  for (int k = 0; k < 4; ++k) {
    placed[k] = glm::mat4_cast(four[k]->orientation);
    placed[k][3] = glm::vec4(four[k]->position, 1.0f);
  }
#endif
}

// A droplet (kind 3) or a spark (kind 4), turned along its flight: a
// droplet faster than 0.05 m/s points its z along its velocity, stretched
// with its speed up to four times, a slower one is unturned; a spark faster
// than 0.001 m/s points its z along its velocity, a slower one lies as
// placed. Out of line: these are few, and the common loop stays small.
[[gnu::noinline]] void AddFlyingBit(std::vector<DrawItem>& out, const Bit& b, const glm::mat4& placed,
                                    const GpuMesh* mesh) {
  if (mesh == nullptr) return;
  const std::uint64_t tag = Tag(DrawGroup::kDebris, static_cast<std::uint32_t>(b.id));
  const float speed = glm::length(b.velocity);
  if (b.kind == 3) {
    if (speed > 0.05f) {
      const float stretch = std::min(1.0f + 0.35f * speed, 4.0f);
      Append(out, mesh,
             Scaled(Along(b.position, b.velocity / speed, glm::vec3(0.0f, 1.0f, 0.0f)),
                    glm::vec3(b.size, b.size, stretch * b.size)),
             tag);
    } else {
      Append(out, mesh, Scaled(glm::translate(glm::mat4(1.0f), b.position), glm::vec3(b.size)), tag);
    }
  } else {
    Append(out, mesh, speed > 0.001f ? Along(b.position, b.velocity / speed, glm::vec3(0.0f, 1.0f, 0.0f)) : placed,
           tag);
  }
}

}  // namespace

NightDraws::NightDraws(Game& game, const NightRulesState& rules, NightEnemies& enemies, const NightPlayerState& player,
                       const NightWeaponsState& weapons, const NightStreetThingsState& things, NightArmModels& arms,
                       const NightHeldPose& held, const NightBodyPose& body, const SurvivalStreet& street,
                       SurvivalFear& fear, const SurvivalTaskThings& taskThings, const SurvivalFlares& flares)
    : game_(game),
      rules_(rules),
      enemies_(enemies),
      player_(player),
      weapons_(weapons),
      things_(things),
      arms_(arms),
      held_(held),
      body_(body),
      city_(street),
      fear_(fear),
      taskThings_(taskThings),
      flares_(flares) {}

glm::vec3 NightEnemiesState::EnemyBodyColour(const Enemy& e) {
  const float h = 0.48f * e.hitFlash;
  glm::vec3 c(1.0f + 0.7f * h, 1.0f - 0.45f * h, 1.0f - 0.52f * h);
  const float f = std::clamp(e.hp / std::max(1.0f, e.maxHp), 0.0f, 1.0f);
  if (f < 0.6f && e.kind != 4) {
    const float u = 0.75f * (1.0f - f / 0.6f);
    c *= glm::vec3(1.0f - u + 0.84f * u, 1.0f - u + 0.66f * u, 1.0f - u + 0.62f * u);
  }
  switch (e.kind) {
    case 0: {
      const float s = 0.9f + 0.07f * std::sin(1.91f * static_cast<float>(e.id));
      c *= glm::vec3(s, 0.97f * s, 0.94f * s);
      break;
    }
    case 1: c *= glm::vec3(0.68f, 0.57f, 0.55f); break;
    case 2: c *= glm::vec3(0.76f, 0.83f, 0.92f); break;
    case 3: c *= glm::vec3(0.92f, 0.84f, 0.72f); break;
    case 5: c *= glm::vec3(0.56f, 0.55f, 0.58f); break;
    default: break;
  }
  if ((e.affix & 2) != 0) c *= glm::vec3(0.42f, 0.45f, 0.5f);
  if ((e.affix & 4) != 0) c *= glm::vec3(1.35f, 1.35f, 1.4f);
  if ((e.affix & 8) != 0) c *= glm::vec3(1.15f, 0.62f, 0.56f);
  if ((e.affix & 1) != 0) c *= glm::vec3(0.98f, 0.9f, 0.55f);
  if (e.state == kDying) c *= 1.0f - 0.45f * Smooth(e.stateTime / 1.5f);
  return c;
}

void NightDraws::AddEnemyDraws(std::vector<DrawItem>& out, const Camera& camera) {
  const ArmoryModels& armory = arms_.armory;
  const bool outside = held_.BodySeenFromOutside();
  // The loop's reads of the other parts, taken once.
  const std::array<std::vector<glm::mat4>, 36>& poseSlots = enemies_.poseSlots;
  std::array<std::vector<glm::mat4>, 36>& enemyDrawPalettes = enemies_.enemyDrawPalettes;
  const ModelEntry* const ghostBody = enemies_.ghostBody;
  const ModelEntry* const dollModel = enemies_.dollModel;
  const bool caught = player_.caught;
  const std::int32_t catcherId = player_.catcherId;
  for (const NightEnemiesState::Enemy& e : enemies_.enemies) {
    const bool ghostKind = e.kind == 3 || e.kind == 4;
    const ModelEntry* model = ghostKind ? ghostBody : dollModel;
    const GpuMesh* mesh = model != nullptr ? model->mesh.get() : nullptr;
    if (mesh == nullptr || e.poseSlot >= poseSlots.size() || poseSlots[e.poseSlot].empty()) continue;
    if (e.state == kDying && !outside && glm::distance(camera.position, enemies_.EnemyBodyPoint(e)) < kCorpseClearance)
      continue;
    if (caught && static_cast<std::int32_t>(e.id) == catcherId) continue;

    const std::vector<glm::mat4>& slot = poseSlots[e.poseSlot];
    const glm::mat4 world = enemies_.EnemyMatrix(e, true);
    // The renderer skins with world matrices: the slot's model-space
    // matrices under the enemy's placement, kept until the frame is drawn.
    // The wounds sit on the same bones.
    std::vector<glm::mat4>& palette = enemyDrawPalettes[e.poseSlot];
    palette.resize(slot.size());
    MulMat4Each(world, slot.data(), palette.data(), slot.size());
    if (const GpuMesh* wound = armory.wound_mesh.get(); wound != nullptr) {
      const float kindScale = e.kind == 5 ? 1.9f : 1.0f;
      for (const NightEnemiesState::Wound& w : e.wounds) {
        if (w.bone < 0 || static_cast<std::size_t>(w.bone) >= slot.size()) continue;
        const glm::mat4& bone = palette[static_cast<std::size_t>(w.bone)];
        const glm::vec3 at(bone * glm::vec4(w.offset, 1.0f));
        glm::vec3 normal = glm::mat3(bone) * glm::vec3(w.spread[0], w.spread[1], w.spread[2]);
        const float length = glm::length(normal);
        normal = length > 1e-6f ? normal / length : glm::vec3(0.0f, 0.0f, 1.0f);
        const float size = w.spread[3] * kindScale * (0.55f + 0.45f * Smooth(w.age / 0.4f));
        Append(out, wound, Scaled(Along(at, normal, UpFor(normal)), glm::vec3(size)),
               Tag(DrawGroup::kWound, e.id * NightEnemiesState::kWoundSerials +
                                          w.serial % NightEnemiesState::kWoundSerials));
      }
    }
    DrawItem& d = Append(out, mesh, world, Tag(DrawGroup::kEnemy, e.id));
    d.bones = palette.data();
    d.boneCount = static_cast<std::uint32_t>(palette.size());
    d.tint = glm::vec4(NightEnemiesState::EnemyBodyColour(e), 1.0f);
    if (ghostKind) d.materialOverride = enemies_.ghostBodyMaterial;
  }
}

void NightDraws::AddPropDraws(std::vector<DrawItem>& out) const {
  const ArmoryModels& armory = arms_.armory;
  for (const Pickup& p : things_.pickups) {
    const std::uint32_t base = p.id * 4u;
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), p.position) * TurnY(static_cast<float>(p.id) * 2.39996f);
    const std::size_t slot = std::min<std::size_t>(p.weapon, armory.ammo.size() - 1);
    switch (p.kind) {
      case 0:
        if (armory.ammo[slot] != nullptr) Append(out, armory.ammo[slot], Scaled(m, glm::vec3(1.2f)), Tag(DrawGroup::kProp, base));
        break;
      case 1:
        if (armory.medkit != nullptr) Append(out, armory.medkit, m, Tag(DrawGroup::kProp, base));
        break;
      case 3:
        if (armory.pipe != nullptr)
          Append(out, armory.pipe,
                 m * TurnY(glm::radians(90.0f)) * glm::translate(glm::mat4(1.0f), {0.0f, 0.0228f, -0.27f}) *
                     TurnZ(glm::radians(90.0f)),
                 Tag(DrawGroup::kProp, base));
        break;
      case 4:
        if (armory.flare != nullptr)
          Append(out, armory.flare, m * glm::translate(glm::mat4(1.0f), {0.0f, 0.0158f, 0.0f}),
                 Tag(DrawGroup::kProp, base));
        break;
      default: {
        const GunRig& gun = armory.guns[std::min<std::size_t>(p.weapon, armory.guns.size() - 1)];
        glm::mat4 g = m;
        g[3] += 0.03f * g[1];
        g = g * TurnZ(glm::radians(90.0f));
        if (gun.body != nullptr) Append(out, gun.body, g, Tag(DrawGroup::kProp, base));
        if (p.kind == 2) {
          std::uint32_t part = 0;
          for (const GpuMesh* mesh : {gun.moving, gun.hammer, gun.magazine})
            if (mesh != nullptr) Append(out, mesh, g, Tag(DrawGroup::kProp, base + ++part));
        }
        break;
      }
    }
  }
}

void NightDraws::AddDebrisDraws(std::vector<DrawItem>& out) const {
  const ArmoryModels& armory = arms_.armory;
  const std::vector<Bit>& bits = things_.bits;
  // The models of the kinds that lie as the debris simulation placed them:
  // 0 casing, 1 shell, 2 the first weapon's magazine, 6 and 7 the pipe's
  // halves. Droplets (3) and sparks (4) turn along their flight (AddFlyingBit);
  // 5 and 8 are drawn as effect quads; other kinds have no item.
  const GpuMesh* const lying[9] = {armory.casing, armory.shell, armory.guns[1].magazine, nullptr, nullptr,
                                   nullptr,       armory.pipe_a, armory.pipe_b,          nullptr};
  const GpuMesh* const drop = armory.droplet_mesh.get();
  const GpuMesh* const spark = armory.spark_mesh.get();
  const auto add = [&](const Bit& b, const glm::mat4& placed) {
    if (b.kind < std::size(lying) && lying[b.kind] != nullptr)
      Append(out, lying[b.kind], placed, Tag(DrawGroup::kDebris, static_cast<std::uint32_t>(b.id)));
    else if (b.kind == 3 || b.kind == 4)
      AddFlyingBit(out, b, placed, b.kind == 3 ? drop : spark);
  };
  // Four bits at a time; each one's matrix as it lies is made whether its
  // kind uses it or not, which costs less than telling them apart.
  const std::size_t count = bits.size();
  std::size_t first = 0;
  for (; first + 4 <= count; first += 4) {
    const Bit* const four[4] = {&bits[first], &bits[first + 1], &bits[first + 2], &bits[first + 3]};
    glm::mat4 placed[4];
    PlaceFour(four, placed);
    for (std::size_t k = 0; k < 4; ++k) add(*four[k], placed[k]);
  }
  if (first < count) {
    // The last few, the last one repeated to fill the four lanes.
    const Bit* const four[4] = {&bits[first], &bits[std::min(first + 1, count - 1)],
                                &bits[std::min(first + 2, count - 1)], &bits[count - 1]};
    glm::mat4 placed[4];
    PlaceFour(four, placed);
    for (std::size_t k = 0; first + k < count; ++k) add(*four[k], placed[k]);
  }
}

void NightDraws::AddDecalDraws(std::vector<DrawItem>& out) const {
  const ArmoryModels& armory = arms_.armory;
  for (const Mark& m : things_.marks) {
    const std::uint64_t tag = Tag(DrawGroup::kDecal, static_cast<std::uint32_t>(m.id));
    if (m.kind == 0 || m.kind == 2) {
      const GpuMesh* blood = armory.blood_meshes[static_cast<std::size_t>(std::clamp(m.variant, 0, 2))].get();
      if (blood == nullptr) continue;
      glm::mat4 frame;
      float grown;
      if (m.kind == 0) {
        frame = glm::translate(glm::mat4(1.0f), m.position) * TurnY(m.angle);
        grown = m.size * (0.35f + 0.65f * Smooth(m.age));
      } else {
        // Lying in the surface: y along its normal, spun about it.
        const glm::vec3 y = glm::normalize(m.normal);
        const glm::vec3 reference = std::abs(y.y) > 0.9f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
        const glm::vec3 x = glm::normalize(glm::cross(reference, y));
        const glm::vec3 z = glm::cross(x, y);
        frame = glm::mat4(glm::vec4(x, 0.0f), glm::vec4(y, 0.0f), glm::vec4(z, 0.0f), glm::vec4(m.position, 1.0f)) *
                TurnY(m.angle);
        grown = m.size * (0.6f + 0.4f * Smooth(m.age));
      }
      Append(out, blood, Scaled(frame, glm::vec3(grown, 1.0f, grown)), tag);
    } else if (const GpuMesh* hole = armory.bullet_hole_mesh.get(); hole != nullptr) {
      const glm::vec3 normal = glm::normalize(m.normal);
      Append(out, hole, Scaled(Along(m.position, normal, UpFor(normal)) * TurnZ(m.angle), glm::vec3(m.size)), tag);
    }
  }
}

void NightDraws::AddTracerDraws(std::vector<DrawItem>& out) const {
  const ArmoryModels& armory = arms_.armory;
  const GpuMesh* model = armory.tracer_mesh.get();
  if (model == nullptr) return;
  for (const Tracer& t : things_.tracers) {
    const glm::vec3 d = t.to - t.from;
    const float length = glm::length(d);
    if (length < 0.05f) continue;
    const float head = std::min(t.age * 400.0f + 4.5f, length);
    const float tail = std::max(head - 3.0f, 1.5f);
    const float l = head - tail;
    if (l < 0.1f) continue;
    const glm::vec3 along = d / length;
    DrawItem& item =
        Append(out, model, Scaled(Along(t.from + along * tail, along, UpFor(along)), glm::vec3(1.0f, 1.0f, l)), 0);
    item.hideMask = 2;
  }
}

void NightDraws::AddChestFlashlightDraws(std::vector<DrawItem>& out) const {
  const ArmoryModels& armory = arms_.armory;
  glm::mat4 chest;
  if (!body_.DemoChestMatrix(chest)) return;
  DrawItem& light = Append(out, armory.flashlight.mesh, chest, 0);
  light.flags = 63;
  light.hideMask = FirstPersonHideMask();
  light.unread = 1;
  light.handy = 1;
  if (!game_.flashlightOn || armory.lens_glow_mesh == nullptr) return;
  DrawItem glow = light;
  glow.mesh = armory.lens_glow_mesh.get();
  const glm::vec3 lens = armory.flashlight.lens + glm::vec3(0.0f, 0.0f, 0.0004f);
  glow.world[3] = chest * glm::vec4(lens, 1.0f);
  out.push_back(glow);
}

void NightDraws::AddPlayerDraws(std::vector<DrawItem>& out, const Camera& camera) {
  const bool fallen =
      rules_.dead && (player_.deadTime >= 1.0f || (game_.third.on && game_.third.drawPose && !game_.bodyView));
  const bool drawn =
      weapons_.weapon == 0 && !(held_.PipeHoldWeight() > 0.0f) ? held_.FlareThrowWeight() > 0.0f && !fallen : !fallen;
  if (!drawn || player_.waking || player_.caught) return;
  const bool outside = held_.BodySeenFromOutside();
  if (outside) {
    // The body the mirror and the third-person view show carries the item.
    glm::mat4 grip(1.0f);
    body_.HeldItemMatrix(grip, camera);
    AddHeldItemDraws(out, grip, FirstPersonHideMask());
  } else {
    arms_.MakeArms();
    const glm::mat4 grip = held_.PoseArms(camera);
    AddHeldItemDraws(out, grip, 2);
    AddArmDraws(out, camera, grip);
  }
  AddHandDraws(out, camera, !outside);
}

void NightDraws::AddDroppedGunDraws(std::vector<DrawItem>& out) const {
  const ArmoryModels& armory = arms_.armory;
  if (!player_.droppedGun.active || player_.droppedGun.slot == 0) return;
  const GunRig& gun = armory.guns[std::min<std::size_t>(player_.droppedGun.slot, armory.guns.size() - 1)];
  const glm::mat4 m =
      glm::translate(glm::mat4(1.0f), player_.droppedGun.position) * glm::mat4_cast(player_.droppedGun.orientation);
  std::uint32_t next = 0;
  for (const GpuMesh* mesh : {gun.body, gun.moving, gun.hammer, gun.magazine})
    if (mesh != nullptr) Append(out, mesh, m, Tag(DrawGroup::kDroppedGun, next++));
}

void NightDraws::AddFlareDraws(std::vector<DrawItem>& out) const {
  const ArmoryModels& armory = arms_.armory;
  const GpuMesh* flare = armory.flare;
  if (flare == nullptr) return;
  const GpuMesh* tip = armory.flare_tip_mesh.get();
  for (const Flare& f : flares_) {
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), f.position) * glm::mat4_cast(f.orientation);
    const std::uint32_t base = static_cast<std::uint32_t>(f.id) * 2u;
    Append(out, flare, m, Tag(DrawGroup::kFlare, base));
    if (f.Burning() && tip != nullptr) Append(out, tip, m, Tag(DrawGroup::kFlare, base + 1u));
  }
}

void NightDraws::AddNightDraws(std::vector<DrawItem>& out, const Camera& camera) {
  if (!rules_.active) return;
  city_.AppendDraws(out);
  AddEnemyDraws(out, camera);
  fear_.AddDraws(out);
  taskThings_.AddDraws(out);
  AddPropDraws(out);
  AddDebrisDraws(out);
  AddDecalDraws(out);
  AddTracerDraws(out);
  AddChestFlashlightDraws(out);
  AddPlayerDraws(out, camera);
  AddDroppedGunDraws(out);
  AddFlareDraws(out);
}

}  // namespace hv::game
