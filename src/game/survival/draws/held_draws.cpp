// The held item's draws and what the hands carry, once per drawn frame: the
// weapon at its grip matrix with its moving parts set from the weapon's
// animation state (slide, fore-end, cylinder, hammer, magazine, lever,
// barrels), the muzzle flash, the animated skin's frame, and the small items
// of the hands: the pipe during a swing, the flare in the left hand during a
// throw with its burning tip, and the reload item blended between the hand
// and its seat on the weapon.
//
// Every item has view word 63 and a night tag (survival_draw_tags.h) that
// names the same thing from frame to frame: the held-item group with weapon
// * 16 + part for the weapon, the hands' group for the hand items. Which
// views show an item: a
// weapon item drawn with view value v hides from the views of mask v and is
// a first-person item when v is 2; a hand item is a first-person item in the
// first-person view, else it hides as the player's body does.
//
// Frames: the grip matrix is the weapon model's world frame (+z along the
// barrel, +y up, +x the gun's left); parts turn about their pivots in it.
//
// Threads: main thread only (the frame's draw collection).
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "core/math/quat_math.h"
#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/skin_apply.h"
#include "game/survival/draws/night_draws.h"
#include "game/survival/models/armory_models.h"
#include "game/survival/player/night_body_pose.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_draw_tags.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {
namespace {

constexpr std::uint64_t kPipeTag = NightDrawTag(DrawGroup::kHand, kPipeInHand);
constexpr std::uint64_t kFlareTag = NightDrawTag(DrawGroup::kHand, kFlareInHand);
constexpr std::uint64_t kFlareTipTag = NightDrawTag(DrawGroup::kHand, kFlareTipInHand);

constexpr const char* kRightHandBone = "SKL_023_RHAND";
constexpr const char* kLeftHandBone = "SKL_013_LHAND";

const glm::vec3 kX(1.0f, 0.0f, 0.0f), kZ(0.0f, 0.0f, 1.0f);

// One item of the night's first-person word. `firstPerson` sets the
// first-person byte and its copy and clears their complement.
DrawItem& Append(std::vector<DrawItem>& out, const GpuMesh* mesh, const glm::mat4& world, std::uint64_t tag,
                 std::uint8_t hideMask, bool firstPerson) {
  DrawItem& d = out.emplace_back();
  d.flags = 63;
  d.mesh = mesh;
  d.world = world;
  d.hideMask = hideMask;
  d.handy = firstPerson ? 1 : 0;
  d.unread = firstPerson ? 1 : 0;
  d.survival = firstPerson ? 0 : 1;
  d.tag = tag;
  return d;
}

glm::mat4 Move(const glm::vec3& v) { return glm::translate(glm::mat4(1.0f), v); }

// A turn of `angle` about the axis through `pivot`, inside the frame.
glm::mat4 TurnAbout(const glm::vec3& pivot, float angle, const glm::vec3& axis) {
  return Move(pivot) * glm::rotate(glm::mat4(1.0f), angle, axis) * Move(-pivot);
}

glm::vec3 UnitOr(const glm::vec3& v, const glm::vec3& fallback) {
  const float length = glm::length(v);
  return length > 1e-12f ? v / length : fallback;
}

}  // namespace

std::uint8_t NightDraws::FirstPersonHideMask() const {
  // As the game hides the player's body: shown by the body switch, in the
  // third-person view unless a fixed camera holds the view, else hidden from
  // the main view.
  if (game_.showBody) return 0;
  if (game_.third.shown) return game_.overrideCameraOn ? 1 : 0;
  return 1;
}

bool NightDraws::HandBoneInWorld(const char* bone, glm::mat4& out) const {
  if (game_.player == nullptr) return false;
  glm::mat4 local(1.0f);
  if (held_.posedBodySeam != nullptr) {
    if (!held_.posedBodySeam->BoneMatrix(bone, local)) return false;
  } else {
    const PlayerController& player = *game_.player;
    const anim::PlayerAnimator& animator = game_.third.drawPose ? player.bodyAnimator : player.walkAnimator;
    if (!animator.BoneMatrix(bone, local)) return false;
  }
  glm::mat4 body(1.0f);
  PlayerBodyMatrix(*game_.player, body);
  out = body * local;
  return true;
}

void NightDraws::AddHeldItemDraws(std::vector<DrawItem>& out, const glm::mat4& grip, std::uint8_t view) {
  const std::uint8_t held = std::min<std::uint8_t>(weapons_.weapon, 5);
  const GunRig& gun = arms_.armory.guns[held];
  const std::uint32_t base = held * 16u;
  const bool firstPerson = view == 2;
  const auto add = [&](const GpuMesh* mesh, const glm::mat4& world, std::uint32_t part) {
    if (mesh != nullptr) Append(out, mesh, world, NightDrawTag(DrawGroup::kHeldItem, base + part), view, firstPerson);
  };

  add(gun.body, grip, 0);
  switch (held) {
    case 1: {
      add(gun.moving, grip * Move({0.0f, 0.0f, -gun.slide_travel * weapons_.actionStroke}), 1);
      // The magazine falls along its drop direction and is gone near the end.
      const float drop = weapons_.magazineOut;
      if (drop < 0.999f) add(gun.magazine, grip * Move(0.16f * drop * gun.magazine_drop), 2);
      add(gun.hammer, grip * TurnAbout(gun.hammer_pivot, -0.25f * weapons_.actionStroke, kX), 3);
      break;
    }
    case 2:
      add(gun.moving, grip * Move({0.0f, 0.0f, -gun.pump_travel * weapons_.actionStroke}), 1);
      break;
    case 3: {
      const glm::vec3 axis = gun.cylinder_axis;
      const glm::mat4 swung = grip * Move(axis + weapons_.cylinderOpen * gun.cylinder_swing) *
                              glm::rotate(glm::mat4(1.0f), weapons_.cylinder, kZ);
      add(gun.moving, swung * Move(-axis), 1);
      add(gun.hammer, grip * TurnAbout(gun.hammer_pivot, -0.75f * weapons_.hammer, kX), 2);
      // The rounds show in the open cylinder before the empties fall and
      // again once the new ones are seated.
      ReloadPose pose;
      if (weapons_.reloadTimer > 0.0f && held_.SampleReloadKeys(pose) &&
          (gun.eject > weapons_.reloadPoseTime || pose.seat > 0.98f || pose.spent > 0.5f))
        add(arms_.armory.cylinder_rounds_mesh.get(), swung, 3);
      break;
    }
    case 4:
      add(gun.moving, grip * TurnAbout(gun.lever_pivot, -0.9f * weapons_.leverStroke, kX), 1);
      add(gun.hammer, grip * TurnAbout(gun.hammer_pivot, -0.5f * (1.0f - weapons_.leverCycle), kX), 2);
      break;
    case 5: {
      glm::mat4 barrels(1.0f);
      held_.BreakActionMatrix(barrels);
      add(gun.moving, grip * barrels, 1);
      break;
    }
    default:
      break;
  }
  if (held == 0) return;

  // An animated skin moves with the night's clock. A gun drawn as an earlier
  // slot's (the lever and double as the shotgun) shares that slot's
  // materials and wears that slot's skin, so that skin is the one animated.
  if (arms_.looksApplied && arms_.models != nullptr) {
    const int owner = SkinOwnerSlot(arms_.armory, held);
    const std::int32_t skin = game_.survivalProfile.SkinInForce(static_cast<std::size_t>(owner));
    if (survival_armory::SkinById(skin).rarity == survival_armory::SkinRarity::Mythic)
      survival_armory::AnimateSkin(arms_.models->textures(), arms_.armory.guns[static_cast<std::size_t>(owner)],
                                   skin, rules_.clock);
  }

  // The muzzle flash: wide and deep as it is fired, shrinking to 60 %.
  const float t = weapons_.muzzleFlashTime;
  if (t > 0.0f && arms_.armory.muzzle_flash_mesh != nullptr) {
    const float grow = (0.6f + 8.0f * t) * (held == 1 ? 0.8f : 1.25f) * weapons_.muzzleScale;
    const glm::mat3 turn(UnitOr(glm::vec3(grip[0]), kX), UnitOr(glm::vec3(grip[1]), glm::vec3(0.0f, 1.0f, 0.0f)),
                         UnitOr(glm::vec3(grip[2]), kZ));
    glm::mat4 world = glm::mat4(turn) * glm::rotate(glm::mat4(1.0f), weapons_.muzzleTurn, kZ);
    world[0] *= grow;
    world[1] *= grow;
    world[2] *= (0.8f + 0.4f * weapons_.muzzleScale) * grow;
    world[3] = grip * glm::vec4(gun.muzzle, 1.0f);
    add(arms_.armory.muzzle_flash_mesh.get(), world, 4);
  }
}

void NightDraws::AddHandDraws(std::vector<DrawItem>& out, const Camera& camera, bool firstPerson) {
  // The tip point holds only for the frame that drew the flare in the hand.
  arms_.flareTipValid = false;
  const std::uint8_t hideMask = firstPerson ? 2 : FirstPersonHideMask();

  // The swung pipe: in the swing's hand, or on the body's right hand seen
  // from outside.
  glm::mat4 swing(1.0f);
  if (arms_.armory.pipe != nullptr && held_.PipeHoldWeight() > 0.5f &&
      held_.PipeSwingMatrix(held_.ArmsCamera(camera), swing)) {
    glm::mat4 hand(1.0f);
    if (firstPerson) {
      Append(out, arms_.armory.pipe, swing * held_.PipeInHandMatrix(), kPipeTag, hideMask, firstPerson);
    } else if (HandBoneInWorld(kRightHandBone, hand)) {
      glm::mat4 grip(1.0f);
      body_.GunModelMatrix(grip);
      Append(out, arms_.armory.pipe, hand * glm::inverse(grip) * held_.PipeInHandMatrix(), kPipeTag, hideMask,
             firstPerson);
    }
  }
  // The first-person arms draw their own reload item and flare.
  if (firstPerson) return;

  glm::mat4 left(1.0f);
  if (!HandBoneInWorld(kLeftHandBone, left)) return;
  ReloadItemDraws(out, camera, left, held_.PoseArms(camera), 0);

  if (held_.FlareThrowWeight() > 0.0f && !weapons_.flareReleased) {
    const glm::mat4 flare = left * NightHeldPose::FlareInHandMatrix();
    if (arms_.armory.flare != nullptr) Append(out, arms_.armory.flare, flare, kFlareTag, hideMask, firstPerson);
    if (weapons_.flareTimer >= 0.1f && arms_.armory.flare_tip_mesh != nullptr)
      Append(out, arms_.armory.flare_tip_mesh.get(), flare, kFlareTipTag, hideMask, firstPerson);
    arms_.flareTipPoint = glm::vec3(flare[3]) + 0.1f * glm::vec3(flare[2]);
    arms_.flareTipValid = true;
  }
}

void AddBlendedItemDraw(float weight, bool firstPerson, std::vector<DrawItem>& out, const GpuMesh* model,
                        const glm::mat4& hand, const glm::mat4& seat, const glm::vec3& scale, int index) {
  if (model == nullptr) return;
  const glm::quat from = glm::quat_cast(glm::mat3(hand));
  const glm::quat to = glm::quat_cast(glm::mat3(seat));
  const glm::quat q = glm::normalize(anim::SlerpShorterArc(from, to, weight));
  glm::mat4 world = glm::mat4_cast(q);
  world[0] *= scale.x;
  world[1] *= scale.y;
  world[2] *= scale.z;
  world[3] = glm::vec4(glm::vec3(hand[3]) * (1.0f - weight) + glm::vec3(seat[3]) * weight, 1.0f);
  Append(out, model, world, NightDrawTag(DrawGroup::kHand, kReloadItem + static_cast<std::uint32_t>(index)),
         firstPerson ? 2 : 0, firstPerson);
}

}  // namespace hv::game
