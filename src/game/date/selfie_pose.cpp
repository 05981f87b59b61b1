// The selfie's framing, her look and the player's seated pose (see
// selfie_pose.h), and the date's per-tick call that builds them.
#include "game/date/selfie_pose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "formats/anim/skeleton.h"
#include "game/animation/player_animator.h"
#include "game/date/nerith_date.h"

namespace hv::anim {

// The matrices are in model space, so a bone does not inherit its parent's turn: the bone and each
// descendant get the same turn once and move as one rigid piece. Parents need not come before
// children, because each bone's own chain is searched. An index outside the array changes nothing.
void RotateBoneSubtree(std::vector<glm::mat4>& bones, std::span<const std::int16_t> parents, std::int32_t bone,
                       const glm::quat& rotation, const glm::vec3& pivot) {
  const std::size_t n = bones.size();
  if (bone < 0 || static_cast<std::size_t>(bone) >= n) return;
  // Read from the right: the pivot goes to the origin, the turn happens there, and the pivot goes
  // back to where it was.
  const glm::mat4 turn = glm::translate(glm::mat4(1.0f), pivot) * glm::mat4_cast(rotation) *
                         glm::translate(glm::mat4(1.0f), -pivot);
  for (std::size_t i = 0; i < n; ++i) {
    // Up the parent chain; a chain longer than the skeleton is a loop.
    std::int32_t at = static_cast<std::int32_t>(i);
    for (std::size_t steps = 0; at >= 0 && at != bone && steps <= n; ++steps) {
      // A bone without an entry in `parents` counts as a root, which ends the walk without a
      // match.
      at = static_cast<std::size_t>(at) < parents.size() ? parents[static_cast<std::size_t>(at)] : -1;
    }
    if (at == bone) bones[i] = turn * bones[i];
  }
}

}  // namespace hv::anim

namespace hv::game {

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kEyeLimit = 0.43633232f;  // 25 degrees
constexpr float kPlayerSize = 0.9f;
// The player turns only this share of the way to the camera: for one 45 degrees to the side, 36.
constexpr float kYawShare = 0.8f;

glm::quat Rx(float degrees) { return glm::angleAxis(degrees * kDegrees, glm::vec3(1.0f, 0.0f, 0.0f)); }
glm::quat Rz(float degrees) { return glm::angleAxis(degrees * kDegrees, glm::vec3(0.0f, 0.0f, 1.0f)); }
// The translation column of a bone's matrix; the index must have passed Usable, as nothing is
// checked here.
glm::vec3 Position(const std::vector<glm::mat4>& bones, std::int32_t i) {
  return glm::vec3(bones[static_cast<std::size_t>(i)][3]);
}
bool Usable(std::int32_t i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; }

}  // namespace

// Row order matters: PoseSelfiePlayer stores one bone index per row and ApplySelfieFace reads it
// back by the same row number. The offsets are in the head's own axes.
const std::array<SelfieFaceBone, 25> kSelfieFaceBones{{
    {"SKL_409_LPML", {0.0045f, 0.006f, -0.004f}, {-0.001f, -0.0055f, 0.0f}, {0.0015f, 0.001f, -0.0015f}},
    {"SKL_410_LPMR", {-0.0045f, 0.006f, -0.004f}, {0.001f, -0.0055f, 0.0f}, {-0.0015f, 0.001f, -0.0015f}},
    {"SKL_411_LPNL", {0.002f, 0.003f, 0.0f}, {0.0f, -0.001f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_413_LPNR", {-0.002f, 0.003f, 0.0f}, {0.0f, -0.001f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_412_LPCL", {0.003f, 0.004f, -0.002f}, {0.0f, -0.004f, 0.0f}, {0.0f, -0.004f, 0.0f}},
    {"SKL_414_LPCR", {-0.003f, 0.004f, -0.002f}, {0.0f, -0.004f, 0.0f}, {0.0f, -0.004f, 0.0f}},
    {"SKL_405_LPUL", {0.0f, 0.0015f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.002f, 0.0005f}},
    {"SKL_406_LPUR", {0.0f, 0.0015f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.002f, 0.0005f}},
    {"SKL_415_LPUI", {0.0f, 0.0015f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.002f, 0.0005f}},
    {"SKL_407_LPLL", {0.0f, 0.0f, 0.0f}, {0.0f, 0.002f, 0.002f}, {0.0f, -0.008f, 0.0f}},
    {"SKL_408_LPLR", {0.0f, 0.0f, 0.0f}, {0.0f, 0.002f, 0.002f}, {0.0f, -0.008f, 0.0f}},
    {"SKL_416_LPLI", {0.0f, 0.0f, 0.0f}, {0.0f, 0.002f, 0.002f}, {0.0f, -0.008f, 0.0f}},
    {"SKL_404_JAWS", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, -0.009f, -0.003f}},
    {"SKL_421_CHKL", {0.0f, 0.004f, 0.001f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_422_CHKR", {0.0f, 0.004f, 0.001f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_436_MCKL", {0.0f, 0.003f, 0.001f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_437_MCKR", {0.0f, 0.003f, 0.001f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_434_EYLL", {0.0f, 0.001f, 0.0f}, {0.0f, 0.0008f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_435_EYLR", {0.0f, 0.001f, 0.0f}, {0.0f, 0.0008f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_432_EIUL", {0.0f, 0.0f, 0.0f}, {0.0f, -0.002f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_433_EIUR", {0.0f, 0.0f, 0.0f}, {0.0f, -0.002f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_426_EBOL", {0.0f, 0.002f, 0.0f}, {-0.003f, -0.006f, 0.001f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_427_EBOR", {0.0f, 0.002f, 0.0f}, {0.003f, -0.006f, 0.001f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_428_EBEL", {0.0f, 0.001f, 0.0f}, {0.0f, -0.002f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"SKL_429_EBER", {0.0f, 0.001f, 0.0f}, {0.0f, -0.002f, 0.0f}, {0.0f, 0.0f, 0.0f}},
}};

// Text may stop early: "10,5" sets yaw and pitch and leaves the other seven values at their
// defaults. Null gives the defaults without a log line.
SelfieFraming ParseSelfieFraming(const char* text) {
  SelfieFraming f;
  if (text == nullptr) return f;
  float v[9] = {f.yaw, f.pitch, f.distance, f.fov, f.headOffset.x, f.headOffset.y, f.headOffset.z, f.bend, f.lean};
  // sscanf writes only the numbers it converted, in order.
  std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
  f = SelfieFraming{v[0], v[1], v[2], v[3], {v[4], v[5], v[6]}, v[7], v[8]};
  LogInfo("nerith date: selfie framing from HV_NERITH_SELFIE ({})", text);
  return f;
}

const SelfieFraming& LoadSelfieFraming() {
  // The variable is read once, at the first call; changing it later has no effect.
  static const SelfieFraming framing = ParseSelfieFraming(std::getenv("HV_NERITH_SELFIE"));
  return framing;
}

// Straight lines through five points at x = -2, -1, 0, 1 and 2, held flat outside. For x = 0.5,
// `at` is 2.5 and the result lies halfway between curve[2] and curve[3].
float SelfieCurve(const std::array<float, 5>& curve, float x) {
  const float at = x > 2.0f ? 4.0f : (x >= -2.0f ? x + 2.0f : 0.0f);
  // The cap keeps k + 1 inside the array: at x = 2, `at` is 4, i is 3 and the full step gives
  // curve[4] exactly.
  const int i = std::min(static_cast<int>(std::floor(at)), 3);
  const auto k = static_cast<std::size_t>(i);
  return curve[k] + (at - static_cast<float>(i)) * (curve[k + 1] - curve[k]);
}

// `e` runs through the four curves, while `t` only sets the third value, -9 for t = 1. The framing
// shifts the second and fourth so that the look follows the camera.
SelfieLookValues SelfieLookOf(float e, float t, const SelfieFraming& framing) {
  SelfieLookValues look;
  look.pose = {4.0f,
               SelfieCurve(kSelfiePitchCurve, e) - 0.5f * framing.pitch,
               -9.0f * t,
               0.7f * framing.yaw,
               SelfieCurve(kSelfieSmileCurve, e),
               SelfieCurve(kSelfieMouthCurve, e),
               SelfieCurve(kSelfieLidsCurve, e),
               1.0f};
  return look;
}

SelfieView SelfieViewOf(const glm::vec3& head, const SelfieFraming& framing) {
  SelfieView view;
  const glm::vec3 player = head + framing.headOffset;
  // Midway between two points, each a little above and in front of one of the two heads.
  view.target = ((head + glm::vec3(0.0f, 0.085f, 0.1f)) + (player + glm::vec3(0.0f, 0.095f, 0.095f))) * 0.5f;
  const float yaw = framing.yaw * kDegrees, pitch = framing.pitch * kDegrees;
  // With yaw and pitch 0 the eye sits straight along +Z from the target; positive yaw moves it
  // toward +X, positive pitch raises it.
  view.eye = view.target + framing.distance * glm::vec3(std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                                                        std::cos(pitch) * std::cos(yaw));
  view.forward = glm::normalize(view.target - view.eye);
  // The cross product of forward and world up, written out, so the camera has no roll. It needs a
  // forward that is not vertical, else the length is 0.
  view.right = glm::normalize(glm::vec3(-view.forward.z, 0.0f, view.forward.x));
  view.up = glm::cross(view.right, view.forward);
  // The pair sits above the picture's centre by 24 % of its half-height.
  const float a = std::atan(std::tan(framing.fov * kDegrees / 2.0f) * 0.24f);
  // Aiming lower by `a` lifts the target in the picture. With a field of view of 60 degrees, tan a
  // = 0.577 x 0.24, about 7.9 degrees.
  view.look = glm::normalize(view.forward * std::cos(a) - view.up * std::sin(a));
  return view;
}

// Weights for smile, grumpy and grin. The smile grows from 0 to 2, the grin joins only above 1,
// and grumpy grows from 0 down to -2: v = 1 gives (0.5, 0, 0), v = 2 gives (1, 0, 1.3), v = -1
// gives (0, 0.5, 0).
glm::vec3 SelfieFaceWeights(float v) {
  const float s = v > 2.0f ? 1.0f : std::max(v, 0.0f) / 2.0f;
  const float g = v < -2.0f ? 1.0f : (v > 0.0f ? 0.0f : -v / 2.0f);
  const float c = v - 1.0f > 1.0f ? 1.3f : std::max(v - 1.0f, 0.0f) * 1.3f;
  return {s, g, c};
}

// The order matters: torso, neck and head first, then the transform that depends on the head's
// final place, then the arm and eyes, whose goals need that transform. If one of the four trunk
// bones is missing, neither the bones nor `out` are touched.
void PoseSelfiePlayer(const anim::Skeleton& skeleton, std::vector<glm::mat4>& bones, const SelfiePlayerInput& in,
                      SelfiePlayerPose& out) {
  const std::size_t n = bones.size();
  const auto find = [&](std::string_view name) {
    const std::int32_t i = skeleton.FindBone(name);
    // A bone the skeleton knows but the matrix array does not reach counts as missing too.
    return Usable(i, n) ? i : -1;
  };
  const std::int32_t spine = find("SKL_001_SPINE"), chest = find("SKL_002_CHEST"), neck = find("SKL_003_NECK"),
                     head = find("SKL_004_HEAD");
  const std::int32_t upper = find("SKL_011_LUARM"), fore = find("SKL_012_LFARM"), hand = find("SKL_013_LHAND");
  if (spine < 0 || chest < 0 || neck < 0 || head < 0) return;
  const std::span<const std::int16_t> parents = skeleton.parents;
  const SelfieFraming& f = in.framing;
  const auto turn = [&](std::int32_t bone, const glm::quat& q, const glm::vec3& pivot) {
    anim::RotateBoneSubtree(bones, parents, bone, q, pivot);
  };

  // Bend and lean: most in the spine, the rest in the chest.
  turn(spine, Rx(0.6f * f.bend) * Rz(0.6f * f.lean), Position(bones, spine));
  // The pivot is read after the spine's turn, which may have moved the chest.
  turn(chest, Rx(0.4f * f.bend) * Rz(0.4f * f.lean), Position(bones, chest));

  // The head drops a little for a sulk and tilts with the chosen tilt.
  const float pitch = (in.expression < 0.0f ? 2.5f * -in.expression : 0.0f) - (0.8f * f.pitch + f.bend);
  // A tilt of 1 is 8 degrees, 3.2 in the neck and 4.8 in the head. The pitch above subtracts the
  // torso's bend, so bending forward does not drop the face.
  const float roll = 8.0f * in.tilt;
  turn(neck, Rz(0.4f * roll) * Rx(0.4f * pitch), Position(bones, neck));
  turn(head, Rz(0.6f * roll) * Rx(0.6f * pitch), Position(bones, head));

  // At 90 % size, turned toward the camera, the head on its place.
  const glm::mat4 m = glm::rotate(glm::mat4(1.0f), in.yaw, glm::vec3(0.0f, 1.0f, 0.0f)) *
                      glm::scale(glm::mat4(1.0f), glm::vec3(kPlayerSize));
  const glm::vec3 h = Position(bones, head);
  // `m` moves the head to m x h; the translation makes up the difference, so the head bone lands
  // exactly on in.head whatever the size and yaw.
  out.transform = glm::translate(glm::mat4(1.0f), in.head - glm::vec3(m * glm::vec4(h, 1.0f))) * m;
  // The bones stay in model space, so the camera is brought there. The inverse also undoes the
  // scale, which makes distances to it comparable with the bone lengths.
  const glm::mat4 toModel = glm::inverse(out.transform);
  const glm::vec3 eye = glm::vec3(toModel * glm::vec4(in.view.eye, 1.0f));

  // The left arm holds the phone: a two-bone reach bending down and out.
  if (upper >= 0 && fore >= 0 && hand >= 0) {
    const SelfieView& v = in.view;
    const glm::vec3 phone = v.eye + 0.05f * v.right - 0.09f * v.up - 0.06f * v.forward;
    const glm::vec3 goal = glm::vec3(toModel * glm::vec4(phone, 1.0f));
    const glm::vec3 s = Position(bones, upper);
    const float l1 = glm::distance(Position(bones, fore), s);
    const float l2 = glm::distance(Position(bones, hand), Position(bones, fore));
    const float reach = glm::distance(goal, s);
    if (l1 > 1e-6f && l2 > 1e-6f && reach > 1e-6f) {
      const glm::vec3 d = (goal - s) / reach;
      const glm::vec3 bendHint(0.4f, -1.0f, 0.0f);
      // The part of the hint at right angles to the shoulder-goal line; it picks the plane in
      // which the elbow bends. It vanishes when the goal lies along the hint, and `p` is then
      // zero.
      const glm::vec3 side = bendHint - glm::dot(d, bendHint) * d;
      const glm::vec3 p = glm::length(side) > 1e-6f ? glm::normalize(side) : glm::vec3(0.0f);
      // Keeps the reach to what the two bones can form a triangle with. A goal too far away leaves
      // the arm almost straight, pointing at it.
      const float r = std::clamp(reach, std::abs(l1 - l2) + 0.001f, l1 + l2 - 0.001f);
      // Law of cosines for the angle at the shoulder: with l1, l2 and r all 0.3 it gives 0.5, so
      // the upper arm stands 60 degrees off the line to the goal.
      const float cosA = std::clamp((l1 * l1 + r * r - l2 * l2) / (2.0f * l1 * r), -1.0f, 1.0f);
      const float sinA = std::sqrt(std::max(1.0f - cosA * cosA, 0.0f));
      glm::quat q;
      anim::RotationBetween(q, glm::normalize(Position(bones, fore) - s), glm::normalize(d * cosA + p * sinA));
      turn(upper, q, s);
      // Read again, since turning the upper arm carried the elbow and hand along. The forearm then
      // aims at the clamped point s + r * d, not at the raw goal.
      const glm::vec3 elbow = Position(bones, fore);
      const glm::vec3 toHand = Position(bones, hand) - elbow, toGoal = s + r * d - elbow;
      if (glm::length(toHand) > 1e-6f && glm::length(toGoal) > 1e-6f) {
        anim::RotationBetween(q, glm::normalize(toHand), glm::normalize(toGoal));
        turn(fore, q, elbow);
      }
    }
  }

  out.headRotation = glm::mat3(bones[static_cast<std::size_t>(head)]);

  // The eyes look into the camera, at most 25 degrees off the face.
  const glm::vec3 column(bones[static_cast<std::size_t>(head)][2]);
  if (glm::length(column) > 1e-6f) {
    const glm::vec3 forward = glm::normalize(column);
    for (const std::string_view name : {std::string_view("SKL_430_EYEL"), std::string_view("SKL_431_EYER")}) {
      const std::int32_t e = find(name);
      if (e < 0) continue;
      const glm::vec3 at = Position(bones, e);
      // Written as a negated comparison so that a NaN distance skips the eye as well.
      if (!(glm::distance(eye, at) > 1e-6f)) continue;
      glm::vec3 w = glm::normalize(eye - at);
      const float angle = std::acos(std::clamp(glm::dot(forward, w), -1.0f, 1.0f));
      if (angle > kEyeLimit) {
        // Blends the face's direction with the wanted one: at 50 degrees off, q is 0.5 and the eye
        // turns 25. The blend is linear, so other angles do not land exactly on the limit.
        const float q = kEyeLimit / angle;
        w = glm::normalize(forward * (1.0f - q) + w * q);
      }
      glm::quat q;
      anim::RotationBetween(q, forward, w);
      turn(e, q, at);
    }
  }

  out.face.clear();
  // Missing bones are stored as -1 rather than left out, which keeps the rows aligned with the
  // table.
  for (const SelfieFaceBone& row : kSelfieFaceBones) out.face.push_back(find(row.name));
}

// Each offset is multiplied on from the left, so it shifts whatever the bone moves in model space,
// after the bone's own rotation.
void ApplySelfieFace(std::vector<glm::mat4>& skinning, const SelfiePlayerPose& pose, float expression) {
  const glm::vec3 w = SelfieFaceWeights(expression);
  // `face` is empty when PoseSelfiePlayer returned early; no row is applied then.
  const std::size_t rows = std::min(pose.face.size(), kSelfieFaceBones.size());
  for (std::size_t i = 0; i < rows; ++i) {
    const std::int32_t bone = pose.face[i];
    if (!Usable(bone, skinning.size())) continue;
    const SelfieFaceBone& row = kSelfieFaceBones[i];
    // Smile and grumpy are strengthened by 1.8, the grin is not: an expression of 2 adds 1.8 times
    // the smile offset and 1.3 times the grin offset.
    const glm::vec3 offset = pose.headRotation * ((row.smile * w.x + row.grumpy * w.y) * 1.8f + row.grin * w.z);
    skinning[static_cast<std::size_t>(bone)] =
        glm::translate(glm::mat4(1.0f), offset) * skinning[static_cast<std::size_t>(bone)];
  }
}

// --- the date's calls ---------------------------------------------------------------

SelfieLookValues NerithDate::SelfieLook() const {
  // Entries 0 and 1 are her expression and tilt; PosePlayer uses 2 and 3 for the player's.
  return SelfieLookOf(selfieShown[0], selfieShown[1], LoadSelfieFraming());
}

// The camera is settled before the player, so it works without a player model. Each early return
// before that leaves selfieCamera false.
void NerithDate::PosePlayer() {
  selfieCamera = false;
  if (selfieStage == static_cast<std::int32_t>(SelfieStage::Closed) || boneMatrices.empty() || bindPositions.empty()) {
    return;
  }
  const SelfieFraming& framing = LoadSelfieFraming();
  const auto it = std::find(boneNames.begin(), boneNames.end(), "SKL_004_HEAD");
  const auto head = static_cast<std::size_t>(it - boneNames.begin());
  if (it == boneNames.end() || head >= boneMatrices.size() || head >= bindPositions.size()) return;
  // The matrix carries the bind position to the posed one, which gives her head's current place.
  const glm::vec3 her = glm::vec3(boneMatrices[head] * glm::vec4(bindPositions[head], 1.0f));
  const SelfieView view = SelfieViewOf(her, framing);
  selfieEye = view.eye;
  selfieTarget = view.eye + view.look;
  selfieFov = framing.fov;
  selfieCamera = true;
  if (playerModel == nullptr) return;

  SelfiePlayerInput in;
  in.framing = framing;
  in.view = view;
  in.head = her + framing.headOffset;
  // Zero yaw faces +Z, hence x before z in the arctangent.
  in.yaw = kYawShare * std::atan2(view.eye.x - in.head.x, view.eye.z - in.head.z);
  in.expression = selfieShown[2];
  in.tilt = selfieShown[3];
  SelfiePlayerPose posed;
  // The hook fills `posed` while StandPose runs; the transform and face indices are used only
  // after that call has succeeded.
  const anim::PlayerAnimator::PoseHook hook = [&](const anim::Skeleton& skeleton, std::vector<glm::mat4>& bones) {
    PoseSelfiePlayer(skeleton, bones, in, posed);
  };
  if (!anim::PlayerAnimator::StandPose(playerHelpBones.get(), playerClock, hook, playerBones)) {
    // Drops the bones of an earlier pose, so a failed one does not leave them behind.
    playerBones.clear();
    return;
  }
  playerTransform = posed.transform;
  // Comes after StandPose because it edits the finished matrices in playerBones, not the bones the
  // hook turned.
  ApplySelfieFace(playerBones, posed, selfieShown[2]);
}

}  // namespace hv::game
