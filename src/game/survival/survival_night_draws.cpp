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
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/session/game.h"
#include "game/survival/survival_draw_tags.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

namespace {

constexpr std::uint8_t kDying = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead);
constexpr float kCorpseClearance = 0.45f;  // m: a corpse this close to the eye is not drawn in first person

std::uint64_t Tag(DrawGroup group, std::uint32_t index) { return NightDrawTag(group, index); }

float Smooth(float x) { return SurvivalNight::Smoothstep(x); }

// A night has thousands of items: each starts as a copy of one default
// record (a plain copy the compiler does in a few wide moves) rather than a
// constructor run per item.
DrawItem& Append(std::vector<DrawItem>& out, const GpuMesh* mesh, const glm::mat4& world, std::uint64_t tag) {
  static const DrawItem kBlank{};
  DrawItem& d = out.emplace_back(kBlank);
  d.mesh = mesh;
  d.world = world;
  d.tag = tag;
  return d;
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

}  // namespace

glm::vec3 SurvivalNight::EnemyBodyColour(const Enemy& e) {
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

glm::vec3 SurvivalNight::EnemyBodyPoint(const Enemy& e) const {
  if (const auto ragdoll = ragdolls.find(e.id); ragdoll != ragdolls.end() && ragdoll->second.active != 0)
    return ragdoll->second.Point(1);
  return e.position + glm::vec3(0.0f, ScaleOf(e.kind), 0.0f);
}

void SurvivalNight::AddEnemyDraws(std::vector<DrawItem>& out, const Camera& camera) {
  const bool outside = BodySeenFromOutside();
  for (const Enemy& e : enemies) {
    const bool ghostKind = e.kind == 3 || e.kind == 4;
    const ModelEntry* model = ghostKind ? ghostBody : dollModel;
    const GpuMesh* mesh = model != nullptr ? model->mesh.get() : nullptr;
    if (mesh == nullptr || e.poseSlot >= poseSlots.size() || poseSlots[e.poseSlot].empty()) continue;
    if (e.state == kDying && !outside && glm::distance(camera.position, EnemyBodyPoint(e)) < kCorpseClearance)
      continue;
    if (caught && static_cast<std::int32_t>(e.id) == catcherId) continue;

    const std::vector<glm::mat4>& slot = poseSlots[e.poseSlot];
    const glm::mat4 world = EnemyMatrix(e, true);
    if (const GpuMesh* wound = armory.wound_mesh.get(); wound != nullptr) {
      const float kindScale = e.kind == 5 ? 1.9f : 1.0f;
      for (std::size_t i = 0; i < e.wounds.size(); ++i) {
        const Wound& w = e.wounds[i];
        if (w.bone < 0 || static_cast<std::size_t>(w.bone) >= slot.size()) continue;
        const glm::mat4 bone = world * slot[static_cast<std::size_t>(w.bone)];
        const glm::vec3 at(bone * glm::vec4(w.offset, 1.0f));
        glm::vec3 normal = glm::mat3(bone) * glm::vec3(w.spread[0], w.spread[1], w.spread[2]);
        const float length = glm::length(normal);
        normal = length > 1e-6f ? normal / length : glm::vec3(0.0f, 0.0f, 1.0f);
        const float size = w.spread[3] * kindScale * (0.55f + 0.45f * Smooth(w.age / 0.4f));
        Append(out, wound, Scaled(Along(at, normal, UpFor(normal)), glm::vec3(size)),
               Tag(DrawGroup::kWound, e.id * 16u + static_cast<std::uint32_t>(i)));
      }
    }
    // The renderer skins with world matrices: the slot's model-space
    // matrices under the enemy's placement, kept until the frame is drawn.
    std::vector<glm::mat4>& palette = enemyDrawPalettes[e.poseSlot];
    palette.resize(slot.size());
    for (std::size_t b = 0; b < slot.size(); ++b) palette[b] = world * slot[b];
    DrawItem& d = Append(out, mesh, world, Tag(DrawGroup::kEnemy, e.id));
    d.bones = palette.data();
    d.boneCount = static_cast<std::uint32_t>(palette.size());
    d.tint = glm::vec4(EnemyBodyColour(e), 1.0f);
    if (ghostKind) d.materialOverride = ghostBodyMaterial;
  }
}

void SurvivalNight::AddPropDraws(std::vector<DrawItem>& out) const {
  for (const Pickup& p : pickups) {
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
          Append(out, armory.flare, m * glm::translate(glm::mat4(1.0f), {0.0f, 0.0158f, 0.0f}), Tag(DrawGroup::kProp, base));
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

void SurvivalNight::AddDebrisDraws(std::vector<DrawItem>& out) const {
  // Its rotation with its position as the last column: the translation
  // times the rotation without the matrix product.
  const auto placed = [](const Bit& b) {
    glm::mat4 m = glm::mat4_cast(b.orientation);
    m[3] = glm::vec4(b.position, 1.0f);
    return m;
  };
  for (const Bit& b : bits) {
    const std::uint64_t tag = Tag(DrawGroup::kDebris, static_cast<std::uint32_t>(b.id));
    switch (b.kind) {
      case 3:
        if (const GpuMesh* drop = armory.droplet_mesh.get(); drop != nullptr) {
          if (const float speed = glm::length(b.velocity); speed > 0.05f) {
            const float stretch = std::min(1.0f + 0.35f * speed, 4.0f);
            Append(out, drop,
                   Scaled(Along(b.position, b.velocity / speed, glm::vec3(0.0f, 1.0f, 0.0f)),
                          glm::vec3(b.size, b.size, stretch * b.size)),
                   tag);
          } else {
            Append(out, drop, Scaled(glm::translate(glm::mat4(1.0f), b.position), glm::vec3(b.size)), tag);
          }
        }
        break;
      case 4:
        if (const GpuMesh* spark = armory.spark_mesh.get(); spark != nullptr) {
          const float speed = glm::length(b.velocity);
          Append(out, spark,
                 speed > 0.001f ? Along(b.position, b.velocity / speed, glm::vec3(0.0f, 1.0f, 0.0f)) : placed(b), tag);
        }
        break;
      default: {
        // The rest lie where the debris simulation placed them; 5 and 8 are
        // drawn as effect quads.
        const GpuMesh* mesh = nullptr;
        switch (b.kind) {
          case 0: mesh = armory.casing; break;
          case 1: mesh = armory.shell; break;
          case 2: mesh = armory.guns[1].magazine; break;
          case 6: mesh = armory.pipe_a; break;
          case 7: mesh = armory.pipe_b; break;
          default: break;
        }
        if (mesh != nullptr) Append(out, mesh, placed(b), tag);
        break;
      }
    }
  }
}

void SurvivalNight::AddDecalDraws(std::vector<DrawItem>& out) const {
  for (const Mark& m : marks) {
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

void SurvivalNight::AddTracerDraws(std::vector<DrawItem>& out) const {
  const GpuMesh* model = armory.tracer_mesh.get();
  if (model == nullptr) return;
  for (const Tracer& t : tracers) {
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

void SurvivalNight::AddChestFlashlightDraws(std::vector<DrawItem>& out) const {
  glm::mat4 chest;
  if (!DemoChestMatrix(chest)) return;
  DrawItem& light = Append(out, armory.flashlight.mesh, chest, 0);
  light.flags = 63;
  light.hideMask = FirstPersonHideMask();
  light.unread = 1;
  light.handy = 1;
  if (!game.flashlightOn || armory.lens_glow_mesh == nullptr) return;
  DrawItem glow = light;
  glow.mesh = armory.lens_glow_mesh.get();
  const glm::vec3 lens = armory.flashlight.lens + glm::vec3(0.0f, 0.0f, 0.0004f);
  glow.world[3] = chest * glm::vec4(lens, 1.0f);
  out.push_back(glow);
}

void SurvivalNight::AddPlayerDraws(std::vector<DrawItem>& out, const Camera& camera) {
  const bool fallen = dead && (deadTime >= 1.0f || (game.third.on && game.third.drawPose && !game.bodyView));
  const bool drawn = weapon == 0 && !(PipeHoldWeight() > 0.0f) ? FlareThrowWeight() > 0.0f && !fallen : !fallen;
  if (!drawn || waking || caught) return;
  const bool outside = BodySeenFromOutside();
  if (outside) {
    // The body the mirror and the third-person view show carries the item.
    glm::mat4 grip(1.0f);
    HeldItemMatrix(grip, camera);
    AddHeldItemDraws(out, grip, FirstPersonHideMask());
  } else {
    MakeArms();
    const glm::mat4 grip = PoseArms(camera);
    AddHeldItemDraws(out, grip, 2);
    AddArmDraws(out, camera, grip);
  }
  AddHandDraws(out, camera, !outside);
}

void SurvivalNight::AddDroppedGunDraws(std::vector<DrawItem>& out) const {
  if (!droppedGun.active || droppedGun.slot == 0) return;
  const GunRig& gun = armory.guns[std::min<std::size_t>(droppedGun.slot, armory.guns.size() - 1)];
  const glm::mat4 m = glm::translate(glm::mat4(1.0f), droppedGun.position) * glm::mat4_cast(droppedGun.orientation);
  std::uint32_t next = 0;
  for (const GpuMesh* mesh : {gun.body, gun.moving, gun.hammer, gun.magazine})
    if (mesh != nullptr) Append(out, mesh, m, Tag(DrawGroup::kDroppedGun, next++));
}

void SurvivalNight::AddFlareDraws(std::vector<DrawItem>& out) const {
  const GpuMesh* flare = armory.flare;
  if (flare == nullptr) return;
  const GpuMesh* tip = armory.flare_tip_mesh.get();
  for (const Flare& f : litFlares) {
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), f.position) * glm::mat4_cast(f.orientation);
    const std::uint32_t base = static_cast<std::uint32_t>(f.id) * 2u;
    Append(out, flare, m, Tag(DrawGroup::kFlare, base));
    if (f.Burning() && tip != nullptr) Append(out, tip, m, Tag(DrawGroup::kFlare, base + 1u));
  }
}

void SurvivalNight::AddNightDraws(std::vector<DrawItem>& out, const Camera& camera) {
  if (!active) return;
  street_.AppendDraws(out);
  AddEnemyDraws(out, camera);
  AddPhantomDraws(out);
  AddTaskDraws(out);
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
