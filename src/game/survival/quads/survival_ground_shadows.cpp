// The ground shadows: dark patches under the parked cars, the player's body
// seen from outside and the enemies on their feet (survival_quads.h).
#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "game/cutscenes/demo_player.h"
#include "game/session/game.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/draws/night_draws.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/quads/survival_quad_records.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/quads/survival_quads.h"
#include "render/effects/render_list.h"
#include "render/scene/camera.h"

namespace hv::game {
namespace {

// The cars parked along the street: centre x and z, forward x and z.
struct ParkedCar {
  float x, z, fx, fz;
};
constexpr std::array<ParkedCar, 8> kParkedCars = {{{-20.45f, 12.57f, 1.0f, 0.04f},
                                                   {-20.46f, 16.39f, 1.0f, 0.05f},
                                                   {-20.57f, 24.08f, -1.0f, -0.04f},
                                                   {-31.01f, 25.28f, -1.0f, -0.01f},
                                                   {-6.81f, 27.28f, 0.05f, 1.0f},
                                                   {-0.19f, 94.8f, -0.02f, 1.0f},
                                                   {8.04f, 140.13f, -1.0f, 0.03f},
                                                   {-14.7f, 209.56f, 0.71f, -0.71f}}};

// The street scene's demo cars: every visible demo model whose name holds this.
constexpr const char* kDemoCarModel = "qorvsb_carr";
constexpr const char* kLeftFootBone = "SKL_032_LFOOT";
constexpr const char* kRightFootBone = "SKL_042_RFOOT";
constexpr float kShadowHeight = 0.02f;  // above the ground the patch lies on

// One patch centred on (centre.x, height, centre.z), `length` along the unit
// ground direction `forward` and `width` across it.
void PutPatch(SurvivalQuads::Step& step, const glm::vec3& centre, const glm::vec2& forward, float length, float width,
              float height, float opacity, const glm::vec3& depthAt) {
  const glm::vec3 along(forward.x * length, 0.0f, forward.y * length);
  const glm::vec3 across(forward.y * width, 0.0f, -forward.x * width);
  PutQuad(step, glm::vec3(centre.x, height, centre.z), along, across, glm::vec4(0.0f, 0.0f, 0.0f, opacity), 50.0f,
          depthAt);
}

glm::vec2 UnitOr(const glm::vec2& v, const glm::vec2& fallback) {
  const float length = glm::length(v);
  return length > 1e-6f ? v / length : fallback;
}

}  // namespace

void SurvivalQuads::AddGroundShadows(vfx::RenderList& list, const Camera& camera) const {
  const std::uint32_t person = night_.arms.armory.effect_textures[kPersonShadowTextureSlot];
  if (person == 0) return;
  const std::size_t first = list.quads.size();
  const std::uint32_t car = night_.arms.armory.effect_textures[kCarShadowTextureSlot];
  Step step = MakeStep(list, camera, car);

  // Texture 0 would draw plain white: without their own texture the car
  // patches would be hard dark boxes, so they are left out.
  if (car != 0) {
    for (const ParkedCar& parked : kParkedCars)
      AddCarShadow(step, glm::vec3(parked.x, 0.0f, parked.z), parked.fx, parked.fz);
    if (night_.game.demos != nullptr)
      for (const glm::mat4& world : night_.game.demos->ActorMatricesByModel(kDemoCarModel))
        AddCarShadow(step, glm::vec3(world[3]), world[2].x, world[2].z);
  }

  step.texture = person;
  const Game& game = night_.game;
  if (game.player != nullptr && night_.heldPose.BodySeenFromOutside() && !night_.rules.dead && !night_.player.waking) {
    glm::mat4 body(1.0f);
    PlayerBodyMatrix(*game.player, body);
    glm::vec3 feet(body[3]);
    glm::mat4 left, right;
    if (night_.draws.HandBoneInWorld(kLeftFootBone, left) && night_.draws.HandBoneInWorld(kRightFootBone, right))
      feet = 0.5f * (glm::vec3(left[3]) + glm::vec3(right[3]));
    const glm::vec2 forward = UnitOr(glm::vec2(body[2].x + 0.00001f, body[2].z + 0.00001f), {0.0f, 1.0f});
    const float height = body[3].y;
    PutPatch(step, feet, forward, 0.44f, 0.38f, height + kShadowHeight, 0.62f, glm::vec3(feet.x, height, feet.z));
  }

  for (const NightEnemiesState::Enemy& enemy : night_.enemies.enemies) {
    if (enemy.state == static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Dead)) continue;
    const float shown = 1.0f - std::clamp(enemy.sink / 0.4f, 0.0f, 1.0f);
    if (!(shown > 0.0f)) continue;
    float width = 0.42f, length = 0.36f;
    if (enemy.kind == 5) {  // the giant
      width = 0.8f;
      length = 0.68f;
    } else if (enemy.kind == 1) {  // the crawler
      width = 0.55f;
      length = 0.95f;
    }
    const glm::vec2 forward(std::sin(enemy.yaw), std::cos(enemy.yaw));
    PutPatch(step, enemy.position, forward, length, width, enemy.position.y + kShadowHeight, 0.55f * shown,
             enemy.position);
  }

  if (list.quads.size() <= first) return;
  vfx::QuadGroup group;
  group.space = vfx::kSpaceWorld;
  group.blendMode = kShadowGroup;
  group.firstQuad = static_cast<std::uint32_t>(first);
  group.quadCount = static_cast<std::uint32_t>(list.quads.size() - first);
  group.depth = step.farthest;
  list.groups.push_back(group);
}

void SurvivalQuads::AddCarShadow(Step& step, const glm::vec3& centre, float fx, float fz) const {
  const glm::vec2 forward = UnitOr(glm::vec2(fx, fz), {0.0f, 1.0f});
  PutPatch(step, centre, forward, 2.85f, 1.3f, kShadowHeight, 0.92f, centre);
}

}  // namespace hv::game
