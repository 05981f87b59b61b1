// The held item's frame: from the eyes the first-person pose; while the body
// is seen from outside, the gun placed in the animated body's hands. The
// placement reads the body frame B (columns left, up, forward, position; not
// assumed unit length), the chest, head and right-arm bones of the player
// animator in B's model space, the point the eye looks at and the night's
// action weights; it writes no bone (the animator bends the arms toward the
// grip frames). All work is a fixed run of small matrix operations; the one
// costly step, the aim ray, is cached per night clock value.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "core/math/quat_math.h"
#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/models/mesh_builder.h"
#include "game/survival/models/survival_files.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_frames.h"
#include "render/scene/gpu_mesh.h"

namespace hv::game {

namespace {

constexpr glm::vec3 kWorldUp(0.0f, 1.0f, 0.0f);
constexpr float kAimReach = 60.0f;
constexpr float kNearestAim = 2.0f;
// The sphere about each shoulder that the long guns' grips stay within.
constexpr float kLongGunReach = 0.485f;

using survival_frames::IsLongGun;

glm::vec3 Point(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// v over its length; `fallback` for a vector too short to have a direction.
glm::vec3 Unit(const glm::vec3& v, const glm::vec3& fallback) {
  const float length = glm::length(v);
  return length > 1e-12f ? v / length : fallback;
}

// The frame looking along `forward` from `origin` with the world up.
glm::mat4 Look(const glm::vec3& origin, const glm::vec3& forward) {
  glm::mat4 m;
  NightHeldPose::LookBasis(m, origin, forward, kWorldUp);
  return m;
}

using survival_frames::Euler;
using survival_frames::Turn;

// `out`'s rotation turned toward `target`'s by k along the shorter arc, its
// fourth column kept; the result is renormalised so the frame stays rigid
// where the blend is linear.
void BlendRotation(glm::mat4& out, const glm::mat4& target, float k) {
  const glm::quat from = survival_files::QuatFromRotation(glm::mat3(out));
  const glm::quat to = survival_files::QuatFromRotation(glm::mat3(target));
  const glm::mat3 turned = glm::mat3_cast(anim::NormalizedOrIdentity(anim::SlerpShorterArc(from, to, k)));
  for (int c = 0; c < 3; ++c) out[c] = glm::vec4(turned[c], 0.0f);
}

// The game's player animator in use as the posed body.
class AnimatorBody final : public NightHeldPose::PosedBody {
 public:
  explicit AnimatorBody(const anim::PlayerAnimator& animator) : animator_(animator) {}
  bool BoneMatrix(std::string_view name, glm::mat4& out) const override { return animator_.BoneMatrix(name, out); }
  bool ArmBoneMatrix(std::string_view name, glm::mat4& out) const override {
    return animator_.ArmBoneMatrix(name, out);
  }
  glm::vec3 Clearance(const glm::vec3& point, float margin) const override {
    glm::vec3 push(0.0f);
    animator_.TorsoPushOut(push, point, margin, 0.0f, 0.0f);
    return push;
  }

 private:
  const anim::PlayerAnimator& animator_;
};

// A posed body with no bones and a clear torso: the placement's fallbacks.
class NoBody final : public NightHeldPose::PosedBody {
 public:
  bool BoneMatrix(std::string_view, glm::mat4&) const override { return false; }
  bool ArmBoneMatrix(std::string_view, glm::mat4&) const override { return false; }
  glm::vec3 Clearance(const glm::vec3&, float) const override { return glm::vec3(0.0f); }
};

// What both halves read: the body frame and its derived directions, the
// held gun, its stock point and the action weights.
struct BodyFrame {
  const NightHeldPose& night;
  const NightRulesState& rules;
  const NightPlayerState& player;
  const NightWeaponsState& weapons;
  const NightArmsState& arms;
  const NightHeldPose::PosedBody& body;
  std::uint8_t slot = 0;
  const GunRig& rig;
  bool longGun = false, revolver = false;
  glm::mat4 b{1.0f}, bInverse{1.0f};
  glm::vec3 lf{0.0f}, up{0.0f}, fw{0.0f}, p{0.0f};
  glm::vec3 fn{0.0f}, ln{0.0f}, h{0.0f, 0.0f, 1.0f}, shoulder{0.0f};
  glm::vec3 stock{0.0f, 0.0f, -0.35f};
  float a = 0.0f, r = 0.0f, rs = 0.0f, s = 0.0f, run = 0.0f, pipe = 0.0f, shove = 0.0f, impact = 0.0f, c = 0.0f;

  BodyFrame(const NightHeldPose& n, const NightRulesState& rulesState, const NightPlayerState& playerState,
            const NightWeaponsState& weaponsState, const NightArmsState& armsState,
            const NightHeldPose::PosedBody& posed, const glm::mat4& bodyMatrix)
      : night(n),
        rules(rulesState),
        player(playerState),
        weapons(weaponsState),
        arms(armsState),
        body(posed),
        slot(std::min<std::uint8_t>(weaponsState.weapon, 5)),
        rig(armsState.armory.guns[slot]) {
    longGun = IsLongGun(slot);
    revolver = slot == 3;
    b = bodyMatrix;
    bInverse = glm::inverse(b);
    lf = glm::vec3(b[0]);
    up = glm::vec3(b[1]);
    fw = glm::vec3(b[2]);
    p = glm::vec3(b[3]);
    fn = Unit(fw, {0.0f, 0.0f, 1.0f});
    ln = Unit(lf, {1.0f, 0.0f, 0.0f});
    const glm::vec3 level(fn.x, 0.0f, fn.z);
    const float levelLength = glm::length(level);
    h = levelLength > 0.001f ? level / levelLength : glm::vec3(0.0f, 0.0f, 1.0f);
    shoulder = p + 0.02f * fw + 1.42f * up - 0.19f * lf;
    if (longGun && rig.body != nullptr) stock = {0.0f, rig.sight_rear.y - 0.08f, rig.body->boundsMin.z + 0.015f};
    a = playerState.shoulder;
    r = playerState.reloadLevel;
    rs = NightHeldPose::Smoothstep(playerState.reloadLevel);
    s = NightHeldPose::Smoothstep(weaponsState.swapTimer);
    run = std::clamp((playerState.moveSpeed - 1.5f) / 1.15f, 0.0f, 1.0f);
    pipe = n.PipeSwingWeight();
    shove = n.ShoveThrustWeight();
    impact = n.ShoveWindupWeight();
    c = rig.carried.present ? 1.0f : rs;
  }

  // A pair of constants: the first for the hand guns but the revolver.
  float Pick(float handGun, float revolverValue) const { return revolver ? revolverValue : handGun; }
  // The torso's push for a world point and margin, in the world.
  glm::vec3 Clearance(const glm::vec3& world, float margin) const {
    return glm::mat3(b) * body.Clearance(Point(bInverse, world), margin);
  }
  glm::vec3 ToWorld(const glm::mat4& bone, const glm::vec3& local) const { return Point(b * bone, local); }
  bool RightArm(glm::mat4& upper, glm::mat4& fore, glm::mat4& hand) const {
    return body.ArmBoneMatrix("SKL_021_RUARM", upper) && body.ArmBoneMatrix("SKL_022_RFARM", fore) &&
           body.ArmBoneMatrix("SKL_023_RHAND", hand);
  }
};

// Turns the gun's barrel toward its forearm while a hand gun is half raised:
// the elbow found from the shoulder, the two segment lengths and a downward
// bend, two passes.
void BendAlongForearm(const BodyFrame& f, const glm::mat4& upper, const glm::mat4& fore, const glm::mat4& hand,
                      const glm::vec3& pos, glm::vec3& dir) {
  const float k = 4.0f * f.a * (1.0f - f.a);
  const float l1 = glm::distance(glm::vec3(fore[3]), glm::vec3(upper[3]));
  const float l2 = glm::distance(glm::vec3(hand[3]), glm::vec3(fore[3]));
  const glm::vec3 o = Point(f.b, glm::vec3(upper[3]));
  const glm::vec3 d0 = dir;
  for (int pass = 0; pass < 2; ++pass) {
    const glm::vec3 w = Point(Look(pos, dir), f.rig.wrist);
    const glm::vec3 v = w - o;
    const float reach = glm::length(v);
    if (reach < 0.001f) break;
    const float dc = std::clamp(reach, std::fabs(l1 - l2) + 0.0001f, l1 + l2 - 0.0001f);
    const float cosA = std::clamp((l1 * l1 + dc * dc - l2 * l2) / (2.0f * l1 * dc), -1.0f, 1.0f);
    const float sinA = std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
    const glm::vec3 u = v / reach;
    const glm::vec3 down(0.0f, -1.0f, 0.0f);
    glm::vec3 side = down - glm::dot(down, u) * u;
    if (glm::length(side) < 0.001f) side = -f.fn;
    side = glm::normalize(side);
    const glm::vec3 elbow = o + u * (l1 * cosA) + side * (l1 * sinA);
    if (glm::distance(elbow, w) < 0.001f) break;
    const glm::vec3 sum = k * glm::normalize(w - elbow) + (1.0f - k) * d0;
    if (glm::length(sum) > 0.001f) dir = glm::normalize(sum);
  }
}

// The eye point of the body: the head bone's, else fixed in the body frame.
glm::vec3 EyePoint(const BodyFrame& f, const glm::mat4* head, float side) {
  if (head != nullptr) return f.ToWorld(*head, {side, 0.06f, 0.06f});
  return f.p + 0.07f * f.fw + 1.66f * f.up + side * f.lf;
}

NightHeldPose::HeldGunPlacement Place(const BodyFrame& f, const glm::vec3& aimAt) {
  const NightHeldPose& n = f.night;
  const GunRig& rig = f.rig;
  NightHeldPose::HeldGunPlacement out;

  // The chest follow: a point set on the resting upper body (chest at
  // (0.002, 1.207, 0.002)) carried with the chest's position and heading.
  glm::mat4 chestArm(1.0f), chestPosed(1.0f), head(1.0f);
  const bool chestArmFound = f.body.ArmBoneMatrix("SKL_002_CHEST", chestArm);
  const bool chestFound = f.body.BoneMatrix("SKL_002_CHEST", chestPosed);
  const bool headFound = f.body.BoneMatrix("SKL_004_HEAD", head);
  glm::mat4 follow(1.0f);
  if (chestArmFound) {
    const float heading = std::atan2(chestArm[2].x, chestArm[2].z);
    follow = f.b * Translation(glm::vec3(chestArm[3])) * Turn(heading, kWorldUp) *
             Translation({-0.002f, -1.207f, -0.002f}) * f.bInverse;
  }
  const glm::mat3 followTurn(follow);

  // Rest direction.
  glm::vec3 rest;
  if (!f.longGun) {
    rest = glm::normalize(f.Pick(0.81f, 0.79f) * f.h + f.Pick(0.17f, 0.24f) * f.ln + glm::vec3(0.0f, -0.56f, 0.0f));
  } else {
    const glm::vec3 level = glm::normalize(0.85f * f.h + 0.28f * f.ln + glm::vec3(0.0f, -0.06f, 0.0f));
    const glm::vec3 across = glm::normalize(0.68f * f.h + 0.61f * f.ln + glm::vec3(0.0f, -0.4f, 0.0f));
    rest = (1.0f - f.c) * across + f.c * level;
  }
  rest = Unit(followTurn * rest, f.h);

  // Rest position: the wrist on the hand point, or the stock on its anchor.
  glm::vec3 pos;
  if (!f.longGun) {
    const glm::vec3 hand = f.shoulder + f.Pick(0.305f, 0.315f) * f.h + f.Pick(0.09f, 0.095f) * f.ln +
                           glm::vec3(0.0f, f.Pick(-0.275f, -0.27f) + 0.0035f * std::sin(1.75f * f.rules.clock), 0.0f);
    const glm::vec3 bob =
        0.016f * std::sin(f.player.bobPhase) * f.h + glm::vec3(0.0f, 0.007f * std::sin(2.0f * f.player.bobPhase), 0.0f);
    const glm::vec3 bobbed = Point(follow, hand) + f.player.walkLevel * bob;
    pos = Point(Look(bobbed, rest), -rig.wrist);
  } else {
    const float c = f.c;
    const glm::vec3 drop(0.0f, -0.1f * (1.0f - c) - 0.02f * c, 0.0f);
    glm::vec3 anchor = Point(follow, f.shoulder + 0.165f * f.h + 0.035f * f.ln + drop);
    if (chestFound) {
      const float x = -0.155f * (1.0f - c) - 0.112f * c + (f.slot == 5 ? 0.035f * (1.0f - c) : 0.0f);
      anchor = f.ToWorld(chestPosed, {x, 0.138f * (1.0f - c) + 0.176f * c, 0.168f * (1.0f - c) + 0.215f * c});
    }
    pos = Point(Look(anchor, rest), {0.0f, -f.stock.y, -f.stock.z});
  }
  pos += f.Clearance(Point(Look(pos, rest), rig.wrist), f.longGun ? 0.068f : 0.11f);

  // The carried pose against the chest.
  if (rig.carried.present && chestArmFound) {
    glm::mat4 carriedFrame;
    glm::vec3 leftPole, rightPole;
    float weight = 0.0f;
    if (n.CarriedGunPose(carriedFrame, leftPole, rightPole, weight)) {
      const glm::mat4 w = f.b * chestArm * carriedFrame;
      const float k = f.longGun ? 1.0f - f.rs : 1.0f;
      const glm::vec3 barrel = Unit(glm::vec3(w[2]), rest);
      pos = (1.0f - k) * pos + k * glm::vec3(w[3]);
      rest = Unit((1.0f - k) * rest + k * barrel, barrel);
      const glm::mat4 level = Look(glm::vec3(w[3]), barrel);
      out.carriedRoll = std::atan2(glm::dot(glm::vec3(w[0]), glm::vec3(level[1])),
                                   glm::dot(glm::vec3(w[0]), glm::vec3(level[0])));
      out.carried = true;
    }
  }

  // A hand gun's reload hold.
  if (!f.longGun && f.r > 0.0f) {
    const float r = f.r;
    const glm::vec3 down = glm::normalize(f.Pick(0.82f, 0.6f) * f.h + f.Pick(0.2f, 0.36f) * f.ln +
                                          glm::vec3(0.0f, f.Pick(-0.3f, -0.72f), 0.0f));
    const glm::vec3 hand = Point(follow, f.shoulder + 0.35f * f.h + 0.15f * f.ln + glm::vec3(0.0f, -0.27f, 0.0f));
    const glm::vec3 reloadPos = Point(Look(hand, down), -rig.wrist);
    rest = Unit((1.0f - r) * rest + r * down, down);
    pos = (1.0f - r) * pos + r * reloadPos;
    pos += f.Clearance(Point(Look(pos, rest), rig.wrist), f.Pick(0.1f, 0.13f));
  }

  // The aimed placement.
  const glm::vec3 eye = EyePoint(f, headFound ? &head : nullptr, -0.032f);
  glm::vec3 aimed = Unit(aimAt - eye, f.fn);
  glm::vec3 aimedPos;
  glm::mat4 upper, fore, hand;
  const bool armFound = f.RightArm(upper, fore, hand);
  if (f.longGun && rig.body != nullptr) {
    // The stock at the shoulder, the barrel on the aim point.
    glm::vec3 anchor = f.shoulder + 0.05f * f.fn + glm::vec3(0.0f, -0.17f, 0.0f);
    if (chestFound) anchor = f.ToWorld(chestPosed, {-0.105f, 0.18f, 0.205f});
    aimed = Unit(aimAt - anchor, aimed);
    aimedPos = Point(Look(anchor, aimed), {0.0f, -f.stock.y, -f.stock.z});
  } else {
    // One-handed: the rear sight 3 cm below the eye line, at a reach that
    // puts the wrist at 0.915 of the arm's length from the shoulder.
    const glm::vec3 eyeLine = headFound ? f.ToWorld(head, {0.0f, 0.06f, 0.06f}) : eye + 0.032f * f.ln;
    const glm::vec3 sight(-rig.sight_rear.x, -rig.sight_rear.y - 0.03f, -rig.sight_rear.z);
    float reach = 0.4f;
    if (armFound) {
      const glm::vec3 o = Point(f.b, glm::vec3(upper[3]));
      const float length = glm::distance(glm::vec3(fore[3]), glm::vec3(upper[3])) +
                           glm::distance(glm::vec3(hand[3]), glm::vec3(fore[3]));
      for (int i = 0; i < 3; ++i) {
        const glm::vec3 origin = Point(Look(eyeLine + reach * aimed, aimed), sight);
        const glm::vec3 d = Point(Look(origin, aimed), rig.wrist) - o;
        const float apart = glm::length(d);
        const float k = apart > 1e-4f ? glm::dot(d / apart, aimed) : 1.0f;
        if (k < 0.3f) break;
        reach = std::min(std::max(reach - (apart - 0.915f * length) / k, 0.25f), 0.44f);
      }
    }
    aimedPos = Point(Look(eyeLine + reach * aimed, aimed), sight);
  }

  // The raise between rest and aim, with its arc.
  glm::vec3 dir = Unit(f.a * aimed + (1.0f - f.a) * rest, aimed);
  pos = (1.0f - f.a) * pos + f.a * aimedPos;
  if (!f.longGun) {
    const float b = std::max({4.0f * f.r * (1.0f - f.r), 4.0f * f.a * (1.0f - f.a), 4.0f * f.s * (1.0f - f.s)});
    pos += 0.07f * b * (f.fn - f.ln);
    if (f.a > 0.0f && f.a < 1.0f) pos += f.Clearance(Point(Look(pos, dir), rig.wrist), f.Pick(0.1f, 0.13f));
    if (f.a > 0.01f && f.a < 0.99f && armFound && glm::distance(glm::vec3(fore[3]), glm::vec3(upper[3])) > 0.001f &&
        glm::distance(glm::vec3(hand[3]), glm::vec3(fore[3])) > 0.001f)
      BendAlongForearm(f, upper, fore, hand, pos, dir);
  } else {
    pos += 0.12f * f.rs * (1.0f - f.rs) * f.fn -
           0.08f * f.rs * (1.0f - f.a) * NightHeldPose::Smoothstep(4.0f * f.a) * f.ln;
  }

  // Lowered while running, after a fall and for a pipe swing.
  const float lowered = 0.8f * std::max({!f.longGun && !out.carried ? f.run : 0.0f, f.rules.dead ? 1.0f : 0.0f,
                                         f.longGun ? 0.0f : f.pipe});
  const glm::vec3 lowDir = glm::normalize(0.5f * f.fn + glm::vec3(0.0f, -0.75f, 0.0f));
  dir = Unit((1.0f - lowered) * dir + lowered * lowDir, lowDir);
  const glm::vec3 lowPos =
      f.shoulder + 0.3f * lowDir + 0.12f * f.fn + (0.16f + 0.21f * f.pipe) * f.ln + glm::vec3(0.0f, -0.12f, 0.0f);
  pos = (1.0f - lowered) * pos + lowered * lowPos;
  if (f.longGun && f.pipe > 0.0f) {
    pos += f.pipe * (0.07f * f.ln - 0.05f * f.fn + glm::vec3(0.0f, -0.17f, 0.0f));
    dir = Unit(dir + f.pipe * glm::vec3(0.0f, -0.4f, 0.0f), dir);
  }

  // During a pipe swing the left hand holds a hand gun at the left hip.
  if (!f.longGun && f.pipe > 0.0f) {
    const float k = f.pipe;
    const glm::vec3 hip = Point(follow, f.p + f.Pick(0.1f, 0.14f) * f.fw + 0.95f * f.up + f.Pick(0.31f, 0.33f) * f.lf);
    const glm::vec3 hipDir = glm::normalize(0.35f * f.fn + glm::vec3(0.0f, -0.94f, 0.0f));
    glm::mat4 leftHand(1.0f);
    n.SupportHandFrame(leftHand);
    const glm::vec3 grip = glm::mat3(Look(glm::vec3(0.0f), hipDir)) * glm::vec3(leftHand[3]);
    pos = (1.0f - k) * pos + k * (hip - grip) + 0.8f * k * (1.0f - k) * f.fn;
    dir = Unit((1.0f - k) * dir + k * hipDir, hipDir);
  }

  // Lowered for a weapon swap: the gun frame whose right-hand grip sits on
  // the swap hand frame.
  if (f.s > 0.0f) {
    const float s = f.s;
    const float w = f.weapons.swapSlow != 0 ? 1.0f : 0.0f;
    const glm::vec3 swapDir = glm::normalize(0.78f * f.fn - 0.32f * f.ln + glm::vec3(0.0f, -0.3f, 0.0f));
    glm::vec3 swapHand = f.p + (0.18f * (1.0f - w) + 0.22f * w) * f.fw +
                         (0.95f * (1.0f - w) + 0.84f * w + 0.12f * (1.0f - w)) * f.up - 0.3f * f.lf;
    swapHand += f.Clearance(swapHand, 0.13f);
    glm::mat4 shotgunHand, handOnGun;
    NightHeldPose::GunHandFrame(shotgunHand, f.arms.armory.guns[2]);
    n.HandOnGunFrame(handOnGun);
    const glm::mat3 turn =
        glm::mat3(Look(glm::vec3(0.0f), swapDir)) * glm::mat3(shotgunHand) * glm::transpose(glm::mat3(handOnGun));
    out.swapTarget = glm::mat4(turn);
    out.swapTarget[3] = glm::vec4(swapHand - turn * glm::vec3(handOnGun[3]), 1.0f);
    out.swapArc = 4.0f * s * (1.0f - s) * (0.07f * f.fn - 0.06f * f.ln);
    const glm::vec3 target = glm::vec3(out.swapTarget[2]);
    dir = Unit((1.0f - s) * dir + s * target, target);
    pos = (1.0f - s) * pos + s * glm::vec3(out.swapTarget[3]) + out.swapArc;
  }

  // A shove's jolt, then the shove itself.
  if (f.longGun && f.impact > 0.0f) pos += f.impact * (-0.07f * dir + 0.02f * f.fn + glm::vec3(0.0f, 0.03f, 0.0f));
  if (f.shove > 0.0f) {
    const float k = f.shove;
    if (f.longGun) {
      // Held across the body, muzzle to the left.
      const glm::vec3 across = glm::normalize(0.86f * f.ln - 0.2f * f.fn + glm::vec3(0.0f, 0.12f, 0.0f));
      dir = Unit((1.0f - k) * dir + k * across, across);
      pos = (1.0f - k) * pos +
            k * Point(Look(f.shoulder + 0.5f * f.fn + 0.14f * f.ln + glm::vec3(0.0f, -0.1f, 0.0f), across), -rig.wrist);
    } else {
      const glm::vec3 ahead = glm::normalize(f.fn + glm::vec3(0.0f, -0.12f, 0.0f));
      dir = Unit((1.0f - k) * dir + k * ahead, ahead);
      const glm::vec3 thrust =
          f.shoulder + f.Pick(0.38f, 0.42f) * f.fn - f.Pick(0.07f, 0.16f) * f.ln + glm::vec3(0.0f, -0.2f, 0.0f);
      pos = (1.0f - k) * pos + k * thrust + 4.0f * k * (1.0f - k) * (-0.09f * f.ln + 0.05f * f.fn);
      pos += f.Clearance(Point(Look(pos, dir), rig.wrist), 0.14f);
    }
  }
  out.position = pos;
  out.direction = dir;
  return out;
}

glm::mat4& Finish(const BodyFrame& f, const NightHeldPose::HeldGunPlacement& placed, glm::mat4& out) {
  const NightHeldPose& n = f.night;
  const GunRig& rig = f.rig;
  const glm::vec3 zAxis(0.0f, 0.0f, 1.0f), xAxis(1.0f, 0.0f, 0.0f);
  out = Look(placed.position, placed.direction);

  // The cant about the barrel: leaning over at rest, straight when raised.
  const float rest = placed.carried ? placed.carriedRoll : f.longGun ? -0.25f : -0.14f;
  out = out * Turn((1.0f - f.weapons.aim) * -0.06f + (1.0f - f.a) * (1.0f - f.rs) * rest, zAxis);

  // The keyed reload motion.
  ReloadPose pose;
  if (n.SampleReloadKeys(pose)) {
    const glm::vec3 t = pose.turn;
    if (f.slot == 2 || f.slot == 4)
      out = out * Translation(f.stock) * Turn(0.32f * t.z, zAxis) * Translation(-f.stock);
    else if (f.slot == 5)
      out = out * Translation(f.stock) * Euler({0.12f * t.x, 0.14f * t.y, 0.28f * t.z}) * Translation(-f.stock);
    else
      out = out * Euler(t);
  }

  // The kick: back along the barrel, the muzzle up.
  out = out * Translation({0.0f, 0.0f, -f.weapons.gunKick.x}) * Turn(-f.weapons.gunKick.y, xAxis);
  if (!f.longGun && f.shove > 0.0f) out = out * Turn(-0.5f * f.shove, zAxis);

  // The dip while the free hand reaches for the chest light.
  const float reach = n.FlashlightReach();
  if (reach > 0.0f && f.slot != 0) {
    const bool l = f.longGun;
    out[3].y -= (l ? 0.018f : 0.008f) * reach;
    out = out * Turn((l ? 0.08f : 0.03f) * reach, xAxis) * Turn((l ? -0.075f : -0.055f) * reach, zAxis);
  }
  const glm::vec3 unlimited(out[3]);

  if (f.longGun) {
    // The right wrist within reach of the right shoulder, drawn in along a
    // line bent toward the body's left when the wrist is out to the left.
    glm::mat4 upper;
    if (f.body.ArmBoneMatrix("SKL_021_RUARM", upper) || f.body.BoneMatrix("SKL_021_RUARM", upper)) {
      const glm::vec3 d = Point(out, rig.wrist) - Point(f.b, glm::vec3(upper[3]));
      const float length = glm::length(d);
      if (length > kLongGunReach) {
        const float k = std::clamp(glm::dot(f.ln, d) / 0.1f, -1.0f, 1.0f) * 1.6f;
        const glm::vec3 v = Unit(d / length + k * f.ln, d / length);
        const float e = glm::dot(d, v);
        const float t = e - std::sqrt(std::max(0.0f, e * e - (length * length - kLongGunReach * kLongGunReach)));
        out[3] -= glm::vec4(t * v, 0.0f);
      }
      // The fore-end pulled back, a little at most, so the left hand keeps
      // its grip while nothing else holds it.
      glm::mat4 leftUpper;
      if (f.shove <= 0.0f && f.pipe <= 0.0f && f.rs < 0.05f && reach < 0.05f &&
          f.body.BoneMatrix("SKL_011_LUARM", leftUpper)) {
        const float apart = glm::distance(Point(out, rig.pump_grip), Point(f.b, glm::vec3(leftUpper[3])));
        if (apart > kLongGunReach) out[3] -= glm::vec4(std::min(apart - kLongGunReach, 0.095f) * f.fn, 0.0f);
      }
    }
    // Out of the torso: per axis the largest push of four points on the gun.
    struct Probe {
      glm::vec3 point;
      float margin;
    };
    const Probe probes[4] = {
        {f.stock, 0.032f},
        {0.5f * (f.stock + rig.wrist), 0.036f},
        {rig.wrist, f.rs > 0.0f ? 0.068f * (1.0f - f.rs) + 0.115f * f.rs : 0.068f},
        {{0.0f, 0.0f, 0.06f}, 0.036f},
    };
    glm::vec3 push(0.0f);
    for (const Probe& probe : probes) {
      const glm::vec3 one = f.body.Clearance(Point(f.bInverse, Point(out, probe.point)), probe.margin);
      for (int axis = 0; axis < 3; ++axis)
        if (std::fabs(one[axis]) > std::fabs(push[axis])) push[axis] = one[axis];
    }
    out[3] += glm::vec4(glm::mat3(f.b) * push, 0.0f);
  }

  // A carried gun stays where its pose puts it until it is raised or reloaded.
  if (placed.carried) {
    const float t = std::clamp(std::max(f.rs, NightHeldPose::Smoothstep(f.a)), 0.0f, 1.0f);
    out[3] = glm::vec4((1.0f - t) * unlimited + t * glm::vec3(out[3]), 1.0f);
  }

  // Resting: toward the carried pose by its idle weight.
  glm::mat4 chest;
  if (n.CarryIdleWeight() > 0.0f && f.body.ArmBoneMatrix("SKL_002_CHEST", chest)) {
    glm::mat4 carriedFrame;
    glm::vec3 leftPole, rightPole;
    float weight = 0.0f;
    if (n.CarriedGunPose(carriedFrame, leftPole, rightPole, weight) && weight > 0.0f) {
      const glm::mat4 target = f.b * chest * carriedFrame;
      BlendRotation(out, target, weight);
      out[3] = glm::vec4(glm::mix(glm::vec3(out[3]), glm::vec3(target[3]), weight), 1.0f);
    }
  }

  // Into the swap target.
  if (f.s > 0.0f) {
    BlendRotation(out, placed.swapTarget, f.s);
    const glm::vec3 target = glm::vec3(placed.swapTarget[3]) + placed.swapArc;
    out[3] = glm::vec4((1.0f - f.s) * glm::vec3(out[3]) + f.s * target, 1.0f);
  }
  return out;
}

}  // namespace

glm::vec3 NightHeldPose::AimPoint() const {
  if (game_.player == nullptr) return aimPoint;
  Camera eye = game_.player->MakeCamera();
  eye.position += game_.player->cameraOffset;
  const glm::vec3 view = eye.Forward();
  if (aimRayStamp == rules_.clock && glm::distance(eye.position, aimRayOrigin) < 1e-4f &&
      glm::dot(view, aimRayDir) > 0.99999f)
    return aimPoint;
  RayHit hit;
  float distance = walkCollision_.Raycast(eye.position, view, kAimReach, hit, false) ? hit.distance : kAimReach;
  distance = std::max(distance, kNearestAim);
  aimRayStamp = rules_.clock;
  aimRayOrigin = eye.position;
  aimRayDir = view;
  aimPoint = eye.position + distance * view;
  return aimPoint;
}

// The posed body in use and the body frame, for the two halves.
template <typename Use>
decltype(auto) NightHeldPose::WithBody(Use&& use) const {
  glm::mat4 bodyMatrix(1.0f);
  if (game_.player != nullptr) PlayerBodyMatrix(*game_.player, bodyMatrix);
  if (posedBodySeam != nullptr)
    return use(BodyFrame(*this, rules_, player_, weapons_, arms_, *posedBodySeam, bodyMatrix));
  if (game_.player == nullptr) return use(BodyFrame(*this, rules_, player_, weapons_, arms_, NoBody(), bodyMatrix));
  const anim::PlayerAnimator& animator = game_.third.drawPose ? game_.player->bodyAnimator : game_.player->walkAnimator;
  return use(BodyFrame(*this, rules_, player_, weapons_, arms_, AnimatorBody(animator), bodyMatrix));
}

NightHeldPose::HeldGunPlacement NightHeldPose::PlaceHeldGun() const {
  return WithBody([this](const BodyFrame& f) { return Place(f, AimPoint()); });
}

glm::mat4& NightHeldPose::FinishHeldGun(const HeldGunPlacement& placement, glm::mat4& out) const {
  return WithBody([&](const BodyFrame& f) -> glm::mat4& { return Finish(f, placement, out); });
}

glm::mat4& NightHeldPose::PoseArms(glm::mat4& out, const Camera& camera) const {
  if (poseArmsSeam) {
    poseArmsSeam(camera, out);
    return out;
  }
  if (!BodySeenFromOutside() || game_.player == nullptr) {
    PoseHeldItem(out, camera);
    return out;
  }
  return WithBody([&](const BodyFrame& f) -> glm::mat4& { return Finish(f, Place(f, AimPoint()), out); });
}

glm::mat4 NightHeldPose::PoseArms(const Camera& camera) const {
  glm::mat4 out;
  PoseArms(out, camera);
  return out;
}

}  // namespace hv::game
