// The survival enemies' posing each tick, which plays their sounds: the
// ghost's motions for the mother and Nerith, the poser's hand-over for the
// doll, crawler, stretched and giant with the walkers' steps, the point body
// of a living posed enemy and the ragdoll of a dead one with its thud, and
// the screamer's scream. The bodies' own queries are the enemies' part
// (enemies/night_enemies.h).
//
// Enemies are found by id: the physics maps are keyed by it and nothing here
// keeps a pointer into `enemies` past a call.
//
// Main thread only (the night's tick); no locks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/enemies/night_enemy_tick.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "render/models/model_cache.h"

namespace hv::game {
namespace {

using Enemy = NightEnemiesState::Enemy;
using EnemyKind = NightEnemiesState::EnemyKind;

// Kind 4 (Nerith) has no constant here: she is handled beside the mother through IsSpecialKind,
// and kMother is needed only where the two differ.
constexpr std::uint8_t kDoll = 0, kCrawler = 1, kStretched = 2, kMother = 3, kGiant = 5;
constexpr std::uint8_t kDead = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Dead);
constexpr std::uint8_t kRising = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Rising);
constexpr std::uint8_t kApproaching = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Approaching);
constexpr std::uint8_t kAttacking = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Attacking);
constexpr std::uint8_t kStaggered = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Staggered);
constexpr double kFramesPerSecond = 59.94;
constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};
// The point aimed at as the head, relative to the head bone. It is added in bind space for the
// ghost's skeleton and turned by the bone's rotation for the poser's.
constexpr glm::vec3 kHeadOffset{0.0f, 0.1f, 0.02f};

// Callers pass arguments far below 0 and above 1, such as a time minus a start that has not come
// yet, so the timing curves rely on the ends holding at 0 and 1.
float Smooth(float x) { return survival_pose::SmoothStep(x); }

// Translation to the feet, the yaw and the scale: the frame the poser's
// model space stands in (no sinking, no fall).
glm::mat4 StandingFrame(const glm::vec3& position, float yaw, float scale) {
  // A point is scaled first, then turned, then moved: the scale grows the body from its feet and
  // does not touch the position.
  glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
  m = glm::rotate(m, yaw, kUp);
  return glm::scale(m, glm::vec3(scale));
}

// One tick of a fallen enemy's body on the street: logs the tick it comes
// to rest and returns the impact it took.
float StepFallenBody(NightEnemies& enemies, const NightEnemiesState::Enemy& e, SurvivalRagdoll& ragdoll, float dt) {
  // Taken before the step, so that the log line appears on the tick the body falls asleep and not
  // on each tick it lies there.
  const bool wasAsleep = ragdoll.asleep != 0;
  ragdoll.Step(dt, enemies.RagdollGround(e.position.y), enemies.RagdollSegmentCast(), enemies.RagdollNearestWall());
  if (!wasAsleep && ragdoll.asleep != 0) LogInfo("survival: body {} at rest after {:.1f} s", e.id, ragdoll.age);
  return ragdoll.TakeImpact();
}

// The environment is read on the first call and kept, so setting the variable later in the run
// changes nothing.
bool PoseLogOn() {
  static const bool on = std::getenv("HV_SURVIVAL_POSE_LOG") != nullptr;
  return on;
}

void LogPose(std::string_view kind, const NightEnemiesState::Enemy& e, float waistY, float headY) {
  LogInfo("survival pose: {} state {} at ({:.2f} {:.2f} {:.2f}) sink {:.2f} waist y {:.3f} head y {:.3f}", kind,
          static_cast<unsigned>(e.state), e.position.x, e.position.y, e.position.z, e.sink, waistY, headY);
}

// The height of a bone of the ghost's skeleton as its skinning matrix in
// `slot` poses it (model space, no sink); 0 without the bone.
float GhostBoneHeight(const anim::Skeleton& skeleton, const std::vector<glm::mat4>& slot, std::string_view bone) {
  const std::int32_t b = skeleton.FindBone(bone);
  if (b < 0 || static_cast<std::size_t>(b) >= slot.size() ||
      static_cast<std::size_t>(b) >= skeleton.bindPositions.size())
    return 0.0f;
  const std::size_t i = static_cast<std::size_t>(b);
  // A skinning matrix carries bind-pose points to posed ones, so applying it to the bone's own
  // bind position gives where the joint now stands.
  return (slot[i] * glm::vec4(skeleton.bindPositions[i], 1.0f)).y;
}

// The push direction of a fresh ragdoll: the last hit's, else the fall
// direction, else backwards from the facing.
glm::vec3 PushDirection(const NightEnemiesState::Enemy& e) {
  // The two components of fallDirection are ground x and z. A valid hit with a near-zero direction
  // skips the fall direction and goes straight to the facing below.
  glm::vec3 d = e.lastHitValid ? e.lastHitDirection : glm::vec3(e.fallDirection.x, 0.0f, e.fallDirection.y);
  const float length = glm::length(d);
  // Avoids dividing by a near-zero length. With a yaw of 0 the body is pushed along -z.
  if (length < 0.001f) return {-std::sin(e.yaw), 0.0f, -std::cos(e.yaw)};
  return d / length;
}

}  // namespace

// ---- posing

void NightEnemyTick::PoseEnemy(Enemy& e, float dt) {
  // The glance, for every kind.
  e.glanceTimer -= dt;
  // With draws in 0..1, a new glance comes every 0.35 to 1.95 s. Three in ten look straight ahead;
  // the others reach up to 0.45 in the first component and 0.55 in the second.
  if (e.glanceTimer <= 0.0f) {
    e.glanceTimer = rules_.NextRandom() * 1.6f + 0.35f;
    if (rules_.NextRandom() < 0.3f) {
      e.glanceTarget = glm::vec2(0.0f);
    } else {
      // Drawn into locals because the order in which call arguments are evaluated is not fixed,
      // and the order of draws decides which component gets which number.
      const float a = rules_.NextRandom();
      const float b = rules_.NextRandom();
      e.glanceTarget = glm::vec2((b - 0.5f) * 0.9f, (a - 0.5f) * 1.1f);
    }
  }
  // The cap keeps a long tick from overshooting: at 1/60 s the glance covers about 43% of the gap,
  // and from about 0.038 s on it lands on the target.
  e.glance += (e.glanceTarget - e.glance) * std::min(26.0f * dt, 1.0f);
  // During a hit stop, an enemy hit a moment ago holds its walk frame. Curves driven by stateTime
  // and the crawler's stride phase do not use this factor.
  const float animation = weapons_.hitStop > 0.0f && e.hitFlash > 0.85f ? 0.0f : 1.0f;
  const glm::vec3 player = game_.player->body.position;
  const EnemyKind& row = NightEnemies::KindRow(e.kind);
  const float windUp = row.windUp;
  const float t = e.stateTime;

  if (NightEnemies::IsSpecialKind(e.kind)) {
    const anim::Skeleton* skeleton = enemies_.GhostSkeleton();
    // The pose line of the mother and Nerith: her slot's waist and head.
    const auto logPose = [&] {
      if (!PoseLogOn() || game_.tickCount % 30 != 0) return;
      const bool posed = skeleton != nullptr && e.poseSlot < enemies_.poseSlots.size();
      LogPose(row.name, e, posed ? GhostBoneHeight(*skeleton, enemies_.poseSlots[e.poseSlot], "SKL_000_WAIST") : 0.0f,
              posed ? GhostBoneHeight(*skeleton, enemies_.poseSlots[e.poseSlot], "SKL_004_HEAD") : 0.0f);
    };
    // PoseGhostRagdoll reads one slot matrix for every bone without checking, so the slot must
    // already hold a full pose.
    if (e.state == kDead && rules_.physicsOn && skeleton != nullptr && e.poseSlot < enemies_.poseSlots.size() &&
        enemies_.poseSlots[e.poseSlot].size() >= skeleton->BoneCount()) {
      // A ragdoll that cannot start leaves her on her motion, toppling.
      if (PoseGhostRagdoll(e, *skeleton, dt)) {
        logPose();
        return;
      }
    }
    switch (e.state) {
      case kRising: enemies_.PlayEnemyMotion(e, "OchoStop", 0.4f, dt); break;
      // Once the player is dead they stop walking and idle. Otherwise the mother's rate of -1 ties
      // the clip to her walking speed, while Nerith's plays at a fixed 0.9.
      case kApproaching:
        if (rules_.dead)
          enemies_.PlayEnemyMotion(e, "OchoStop", 1.0f, dt * animation);
        else
          enemies_.PlayEnemyMotion(e, "Ocho", e.kind == kMother ? -1.0f : 0.9f, dt * animation);
        break;
      case kAttacking: enemies_.PlayEnemyMotion(e, "OchoDash", 1.0f, dt); break;
      case kStaggered: enemies_.PlayEnemyMotion(e, "OchoStop", 0.3f, dt); break;
      // Reached by a corpse without a ragdoll: its motion runs on while it topples and freezes
      // once it has tipped past 1.4 rad, about 80 degrees.
      default: enemies_.PlayEnemyMotion(e, "OchoStop", 0.5f, e.fallAngle > 1.4f ? 0.0f : dt); break;
    }
    logPose();
    // On this and the next early return headPoint keeps its last value.
    if (skeleton == nullptr || e.poseSlot >= enemies_.poseSlots.size()) return;
    const std::int32_t head = skeleton->FindBone("SKL_004_HEAD");
    const std::vector<glm::mat4>& slot = enemies_.poseSlots[e.poseSlot];
    if (head < 0 || static_cast<std::size_t>(head) >= slot.size() ||
        static_cast<std::size_t>(head) >= skeleton->bindPositions.size())
      return;
    // The offset is added before skinning, so it turns with the head.
    const glm::vec4 local = slot[static_cast<std::size_t>(head)] *
                            glm::vec4(skeleton->bindPositions[static_cast<std::size_t>(head)] + kHeadOffset, 1.0f);
    e.headPoint = glm::vec3(StandingFrame(e.position, e.yaw, 1.0f) * local);
    return;
  }

  if (!enemies_.poser) return;
  // One poser serves all the posed enemies in turn. Its pose is lost at the next enemy's call, so
  // it has to be skinned into this enemy's slot before returning.
  SurvivalPoser& p = *enemies_.poser;
  const float scale = NightEnemies::ScaleOf(e.kind);
  const glm::mat4 inverseFrame = glm::inverse(StandingFrame(e.position, e.yaw, scale));
  // The aim is 1.3 m above the player's feet, brought into the enemy's model space. The inverse
  // also undoes the scale: for the giant, 19 m away becomes 10 units.
  glm::vec3 target = glm::vec3(inverseFrame * glm::vec4(player + glm::vec3(0.0f, 1.3f, 0.0f), 1.0f));

  if (e.kind == kCrawler) {
    float c = 0.0f, l = 0.0f, k = 0.0f, g = 0.0f;
    switch (e.state) {
      case kRising: c = 1.0f - Smooth(t / row.rise); break;
      case kAttacking: {
        // A crawler that has grabbed the player holds its lunge pose 0.42 s longer before letting
        // it fade.
        const float end = windUp + e.lungeTime + (e.grabbed ? 0.42f : 0.0f);
        if (t < windUp) {
          // Full at 60% of the wind-up, then it quivers between 0.84 and 1 about ten times a
          // second until the leap.
          c = Smooth(t / (0.6f * windUp)) * (0.92f + 0.08f * std::sin(63.0f * rules_.clock));
        } else if (t < end) {
          l = Smooth((t - windUp) / 0.06f);
          // Can become 1 only in the extra 0.42 s of a grab, since without one this branch ends
          // exactly at windUp + lungeTime.
          g = t >= windUp + e.lungeTime ? 1.0f : 0.0f;
        } else {
          // Fades over a quarter of a second after the lunge.
          l = 1.0f - Smooth((t - end) * 4.0f);
        }
        break;
      }
      case kStaggered: c = 0.6f; break;
      case kDead: k = Smooth(2.0f * t); break;
      default: break;
    }
    p.PoseCrawler(e.stridePhase, c, l, k, e.glance, rules_.clock, g);
  } else {
    // The walk cycle.
    float rate = 0.0f;
    // The timers are compared with exactly 0, so whoever counts them down must stop them there: a
    // negative remainder would keep the legs from walking.
    const bool walking = e.state == kApproaching && e.stunTime == 0.0f && e.hesitateTime == 0.0f && !rules_.dead;
    if (walking) {
      const float v = e.speed * e.speedScale * (e.slowTime > 0.0f ? 0.35f : 1.0f);
      // Despite its name this is a speed: the metres per second the clip covers at rate 1. With
      // the defaults, 1.4 m in 60 frames is about 1.4 m/s, and 2.66 for the giant. Dividing the
      // real speed by it keeps the feet from sliding.
      const float stride = (e.kind == kStretched ? 1.22f : 1.0f) * scale * enemies_.strideLength /
                           static_cast<float>(enemies_.walkCycleFrames / kFramesPerSecond);
      rate = stride > 0.05f ? v / stride : 1.0f;
    } else if (e.state == kAttacking) {
      rate = 0.35f;
    } else if (e.state == kRising || e.state == kStaggered) {
      rate = 0.1f;
    }
    e.motionFrame += static_cast<double>(animation * dt) * kFramesPerSecond * static_cast<double>(rate);
    const double half = enemies_.walkCycleFrames * 0.5;
    // A foot lands each time the frame crosses into another half cycle: with a 60-frame cycle,
    // going from 29.6 to 30.6 sounds a step. The slow rates of rising, staggering and attacking
    // pass the test too.
    if (rate > 0.05f && half > 0.0 && std::floor(e.motionFrame / half) != std::floor(e.previousMotionFrame / half)) {
      const float d = glm::distance(e.position, player);
      if (e.kind == kGiant) {
        if (d <= 45.0f) {
          media_.PlayGiantSteps(e.position, 0.0f);
          // The shake grows as the giant nears: a step 9 m away adds 0.16, and the total is held
          // at 1.
          if (d <= 18.0f) player_.shake = std::min(player_.shake + (1.0f - d / 18.0f) * 0.32f, 1.0f);
        }
      } else if (d <= 24.0f) {
        media_.PlayRandomVariant(9, &e.position, 0.0f, 1.0f / std::sqrt(scale));
      }
    }
    // Must follow the step test, which compares the two frames.
    e.previousMotionFrame = e.motionFrame;

    const bool attacking = e.state == kAttacking;
    if (e.kind == kDoll) {
      float raise = 0.0f;
      if (attacking) {
        // The arms rise through the wind-up, stay up for 0.15 s after it and drop over the next
        // 0.3 s.
        raise = Smooth(t / windUp) * (1.0f - Smooth((t - windUp - 0.15f) / 0.3f));
      } else if (e.state == kApproaching && e.screamTime >= 0.0f) {
        raise = Smooth(e.screamTime / 0.3f) * (1.0f - Smooth((e.screamTime - 1.1f) / 0.4f));
        // While screaming the doll reaches for a point above its own head instead of the player.
        target = glm::vec3(0.0f, 2.7f, 0.35f);
      } else if (e.state == kApproaching) {
        const float d = glm::length(glm::vec2(player.x - e.position.x, player.z - e.position.z));
        // The arms come up as the doll closes in: nothing from 4 m, about 0.28 at 2.75 m, and 0.55
        // from 1.5 m inwards.
        raise = (1.0f - Smooth((d - 1.5f) / 2.5f)) * 0.55f;
      }
      enemies_.lastArmRaise = raise;
      // The sine of the id gives each doll its own value in -1..1 that stays the same from tick to
      // tick.
      p.PoseWalker(e.motionFrame, raise, target, e.glance, 0.0f, 0.0f, std::sin(2.17f * static_cast<float>(e.id)));
    } else if (e.kind == kStretched) {
      float reach = 0.0f, swing = 0.0f;
      if (attacking) {
        // Reach and swing share this fade, so both let go together, from 0.45 s after the wind-up
        // and over half a second.
        const float fade = 1.0f - Smooth((t - windUp - 0.45f) * 2.0f);
        reach = Smooth(t / windUp) * fade;
        swing = Smooth((t - windUp) / 0.18f) * fade;
      }
      enemies_.lastReach = reach;
      enemies_.lastSwing = swing;
      p.PoseStretched(e.motionFrame, reach, swing, target - glm::vec3(0.0f, 0.5f, 0.0f), e.glance);
    } else {
      float reach = 0.0f, swing = 0.0f;
      if (attacking) {
        const float fade = 1.0f - Smooth((t - windUp - 0.5f) / 0.6f);
        reach = Smooth(t / windUp) * fade;
        swing = Smooth((t - windUp) / 0.22f) * fade;
      }
      enemies_.lastReach = reach;
      enemies_.lastSwing = swing;
      // The target is lowered in model units, so for the giant 0.45 is about 0.86 m in the world,
      // which brings the aim from 1.3 m down to roughly 0.45 m above the player's feet.
      p.PoseWalker(e.motionFrame, 0.0f, target - glm::vec3(0.0f, 0.45f, 0.0f), e.glance, reach, swing, 0.0f);
    }
  }

  // A corpse under physics gets neither lean nor collapse, as its ragdoll takes over the pose in
  // ApplyPhysical.
  if (e.state != kDead)
    p.ApplyLean(glm::vec2(e.lean.x, e.lean.y), e.lean.z);
  else if (!rules_.physicsOn)
    p.Collapse(e.stateTime / 0.6f);
  // ApplyPhysical reads the model-space positions, so they have to be current before it runs.
  p.UpdateModelSpace();

  ApplyPhysical(e, p, dt);

  // Skinned after the physics, which may have changed the pose; the other way round the drawn body
  // would miss this tick's push or fall.
  if (e.poseSlot < enemies_.poseSlots.size()) p.SkinMatrices(enemies_.poseSlots[e.poseSlot]);

  const bool hasHead = p.head >= 0 && static_cast<std::size_t>(p.head) < p.modelPositions.size();
  const bool hasWaist = p.waist >= 0 && static_cast<std::size_t>(p.waist) < p.modelPositions.size();
  if (PoseLogOn() && game_.tickCount % 30 == 0) {
    LogPose(row.name, e, hasWaist ? p.modelPositions[static_cast<std::size_t>(p.waist)].y : 0.0f,
            hasHead ? p.modelPositions[static_cast<std::size_t>(p.head)].y : 0.0f);
  }
  const glm::vec3 local =
      hasHead ? p.modelPositions[static_cast<std::size_t>(p.head)] + p.ModelRotation(p.head) * kHeadOffset
              : kHeadOffset;
  // Uses the standing frame, so the sinking is not in the head point.
  e.headPoint = glm::vec3(StandingFrame(e.position, e.yaw, scale) * glm::vec4(local, 1.0f));
}

// A dead mother or Nerith handed to her ragdoll on the game's skeleton: the
// ragdoll starts from the slot's pose and writes its own back.
bool NightEnemyTick::PoseGhostRagdoll(Enemy& e, const anim::Skeleton& skeleton, float dt) {
  std::vector<glm::mat4>& slot = enemies_.poseSlots[e.poseSlot];
  // The first use creates an inactive entry. When Build fails it stays inactive, and the start is
  // tried again on the next tick.
  SurvivalRagdoll& ragdoll = enemies_.ragdolls[e.id];
  // A copy marked physical gives the starting tick the same kind of matrix as the later ones,
  // while the enemy itself is marked only after Build succeeds.
  Enemy standing = e;
  standing.physical = true;
  const glm::mat4 world = enemies_.EnemyMatrix(standing, false);
  if (ragdoll.active == 0) {
    // The slot holds skinning matrices; the ragdoll wants model space.
    std::vector<glm::mat4> model(skeleton.BoneCount());
    // Undoes the skinning: the bind pose is taken as pure translations, so multiplying by a bone's
    // bind position turns its skinning matrix back into its model matrix.
    for (std::size_t b = 0; b < model.size(); ++b)
      model[b] = slot[b] * glm::translate(glm::mat4(1.0f), b < skeleton.bindPositions.size() ? skeleton.bindPositions[b]
                                                                                             : glm::vec3(0.0f));
    if (!ragdoll.Build(skeleton, model, world, NightEnemies::ScaleOf(e.kind), e.knockback)) return false;
    e.physical = true;
    e.crumple = false;
    const glm::vec3 d = PushDirection(e);
    ragdoll.SetFall(d, e.lastHitHead);
    if (e.lastHitHead) {
      ragdoll.ApplyImpulse(2, 4.8f * d + glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f));
      ragdoll.ApplyImpulse(1, 1.4f * d, glm::vec3(0.0f));
    } else {
      // A force of 1 gives 3.4; weak hits are lifted to 2 and strong ones held at 6.2, so that a
      // body is always thrown, but not too far.
      const float f = std::clamp(e.lastHitForce * 3.4f, 2.0f, 6.2f);
      ragdoll.Blast(e.lastHitValid ? e.lastHitPoint : ragdoll.Point(1), f * d + glm::vec3(0.0f, 0.85f, 0.0f), 0.72f);
    }
  }
  const float v = StepFallenBody(enemies_, e, ragdoll, dt);
  if (v > 1.2f && !e.thudPlayed) {
    e.thudPlayed = true;
    const glm::vec3 thudAt = ragdoll.Point(0);
    // The quietest thud, just above an impact of 1.2, plays at about -2.2 dB; the gain stops
    // growing at 4 dB, from an impact of about 5.3.
    media_.PlayRandomVariant(13, &thudAt, std::min(1.5f * v - 4.0f, 4.0f), 1.0f);
  }
  // Falling asleep counts as well, so a body that settles without a measurable impact is still
  // marked as fallen.
  if (v > 0.0f || ragdoll.asleep != 0) e.fallen = true;
  std::vector<glm::mat4> model(skeleton.BoneCount(), glm::mat4(1.0f));
  ragdoll.WritePose(skeleton, world, model);
  skeleton.SkinMatrices(model, slot);
  e.headPoint = ragdoll.Point(2);
  return true;
}

// ---- the physical body and the ragdoll

void NightEnemyTick::ApplyPhysical(Enemy& e, SurvivalPoser& p, float dt) {
  // The mother and Nerith stop here because their ragdoll runs on the game's own skeleton, in
  // PoseGhostRagdoll.
  if (!rules_.physicsOn || p.skeleton == nullptr || p.skeleton->BoneCount() == 0 || NightEnemies::IsSpecialKind(e.kind))
    return;
  const anim::Skeleton& skeleton = *p.skeleton;
  const float scale = NightEnemies::ScaleOf(e.kind);

  if (e.state != kDead) {
    SurvivalPointBody& body = enemies_.bodies[e.id];
    // Built on the enemy's first living tick. If that fails the animated pose stands as it is, and
    // the next tick tries again.
    if (body.nodes.empty() && !body.Build(skeleton, scale)) return;
    const glm::mat4 world = enemies_.EnemyMatrix(e, false);
    std::vector<glm::vec3> points(p.modelPositions.size());
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = glm::vec3(world * glm::vec4(p.modelPositions[i], 1.0f));
    glm::quat rotation = QuatFromMatrix(world) * p.ModelRotation(p.head);
    const float length = glm::length(rotation);
    // The product may not be of unit length, so it is normalised; a zero one becomes the identity
    // instead of dividing by zero.
    rotation = length > 0.0f ? rotation / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // The animated pose is the target the points are drawn to, so it has to be set before the
    // step.
    body.SetTargets(points, rotation);
    body.Step(dt, enemies_.RagdollGround(e.position.y));
    // Deviations of up to 4 mm are ignored and the animation is shown unchanged.
    if (body.maxOffset > 0.004f) {
      // The body gave way: take its deviation back into the pose.
      p.FollowBody(body, glm::inverse(world), 1.0f);
      ++enemies_.bodyFollows;
    }
    return;
  }

  SurvivalRagdoll& ragdoll = enemies_.ragdolls[e.id];
  Enemy fallen = e;
  fallen.physical = true;
  const glm::mat4 world = enemies_.EnemyMatrix(fallen, false);
  if (ragdoll.active == 0) {
    std::vector<glm::mat4> model;
    p.ModelMatrices(model);
    if (!ragdoll.Build(skeleton, model, world, scale, e.knockback)) return;
    e.physical = true;
    e.crumple = false;
    const glm::vec3 d = PushDirection(e);
    ragdoll.SetFall(d, e.lastHitHead);
    // Heavier kinds are thrown less: a mass of 4 halves the push. The floor of 0.7 keeps light
    // ones from flying off, at about 1.43 times at most.
    const float a = 1.0f / std::max(0.7f, std::sqrt(NightEnemies::KindRow(e.kind).mass));
    if (e.lastHitHead) {
      ragdoll.ApplyImpulse(2, 5.2f * a * d + glm::vec3(0.0f, a, 0.0f), glm::vec3(0.0f));
      ragdoll.ApplyImpulse(1, 1.5f * a * d, glm::vec3(0.0f));
    } else {
      // Clamped after the mass is counted, so even a heavy body gets at least 2: a force of 1 on a
      // mass of 4 gives 1.9, lifted to 2.
      const float f = std::clamp(e.lastHitForce * 3.8f * a, 2.0f, 6.8f);
      ragdoll.Blast(e.lastHitValid ? e.lastHitPoint : ragdoll.Point(1), f * d + glm::vec3(0.0f, 0.85f * a, 0.0f),
                    0.78f * scale);
    }
  }
  const float v = StepFallenBody(enemies_, e, ragdoll, dt);
  if (v > 1.2f && !e.thudPlayed) {
    e.thudPlayed = true;
    const glm::vec3 at = ragdoll.Point(0);
    if (e.kind == kGiant) {
      media_.PlayGiantSteps(at, 4.0f);
      const float d = glm::distance(at, game_.player->body.position);
      // The inner maximum keeps a fall beyond 20 m from lowering a shake already running; one 10 m
      // away adds 0.4.
      player_.shake = std::min(player_.shake + std::max(0.0f, 1.0f - d / 20.0f) * 0.8f, 1.0f);
    } else {
      media_.PlayRandomVariant(13, &at, std::min(1.5f * v - 4.0f, 4.0f), 1.0f);
      media_.PlayRandomVariant(9, &at, 2.0f, 0.8f);
    }
  }
  if (v > 0.0f || ragdoll.asleep != 0) e.fallen = true;
  ragdoll.WriteLocalPose(skeleton, world, p.scales, p.pose);
  // The ragdoll wrote local poses, and PoseEnemy goes on to skin and to place the head from model
  // space, so that has to be rebuilt here.
  p.UpdateModelSpace();
}

// ---- the scream

void NightEnemyTick::Scream(const Enemy& screamer) {
  const glm::vec3 at = screamer.position;
  const std::uint32_t self = screamer.id;
  media_.PlayRandomVariant(18, &at, 6.0f, 0.62f);
  media_.PlayRandomVariant(21, &at, 2.0f, 0.8f);
  int roused = 0;
  for (Enemy& e : enemies_.enemies) {
    // The screamer is told apart by its id. The dead, the giant, the mother and Nerith are not
    // roused.
    if (e.id == self || e.state == kDead || e.kind == kGiant || NightEnemies::IsSpecialKind(e.kind)) continue;
    if (glm::distance(e.position, at) > 14.0f) continue;
    // Set, not added: a second scream within the 6 s starts the time again instead of lengthening
    // it.
    e.rousedTime = 6.0f;
    ++roused;
  }
  // Shakes the view by the same amount however far off the screamer is.
  player_.shake = std::min(player_.shake + 0.15f, 1.0f);
  LogInfo("survival: a screamer screams, {} roused", roused);
}

}  // namespace hv::game
