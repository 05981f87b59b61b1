// The procedural run: a 48-row cycle of segment directions, phase-locked to
// the walk the motion layer plays, turns the spine, legs and arms, twists
// the hips and chest and lifts the body, scaled by the run amount.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "core/math/quat_math.h"
#include "game/animation/player_animator.h"
#include "game/animation/pose_math.h"

namespace hv::anim {
namespace {

// Per joint: for joints 0 and 1 an angle offset (first value); for joints 2
// to 11 the scales of a positive and of a negative swing angle.
constexpr float kRunJointAngles[12][2] = {{-0.04f, 0.0f}, {-0.06f, 0.0f}, {1.04f, 1.04f}, {1.0f, 1.04f},
                                          {1.0f, 1.0f},   {1.04f, 1.04f}, {1.0f, 1.04f},  {1.0f, 1.0f},
                                          {1.04f, 1.04f}, {0.0f, 0.0f},   {1.04f, 1.04f}, {0.0f, 0.0f}};
// Radians, about 149 degrees. The limit applies to the scaled swing; for entries 9 and 11 it
// bounds the upper arm's share only, and the elbow bend added afterwards may go past it.
constexpr float kSwingLimit = 2.6f;

// Segments of entries 0..11 (from bone, to bone).
constexpr const char* kRunSegments[12][2] = {
    {"SKL_001_SPINE", "SKL_003_NECK"},   {"SKL_003_NECK", "SKL_004_HEAD"},    {"SKL_030_LTHIGH", "SKL_031_LLEG"},
    {"SKL_031_LLEG", "SKL_032_LFOOT"},   {"SKL_032_LFOOT", "SKL_033_LTOE"},   {"SKL_040_RTHIGH", "SKL_041_RLEG"},
    {"SKL_041_RLEG", "SKL_042_RFOOT"},   {"SKL_042_RFOOT", "SKL_043_RTOE"},   {"SKL_011_LUARM", "SKL_012_LFARM"},
    {"SKL_012_LFARM", "SKL_013_LHAND"},  {"SKL_021_RUARM", "SKL_022_RFARM"},  {"SKL_022_RFARM", "SKL_023_RHAND"},
};

// The order here is the column order of the joints trace line, three numbers per name, so anything
// that reads the log depends on it.
constexpr const char* kTraceJoints[18] = {
    "SKL_000_WAIST", "SKL_002_CHEST", "SKL_003_NECK",  "SKL_004_HEAD",  "SKL_030_LTHIGH", "SKL_031_LLEG",
    "SKL_032_LFOOT", "SKL_033_LTOE",  "SKL_040_RTHIGH", "SKL_041_RLEG", "SKL_042_RFOOT",  "SKL_043_RTOE",
    "SKL_011_LUARM", "SKL_012_LFARM", "SKL_013_LHAND",  "SKL_021_RUARM", "SKL_022_RFARM", "SKL_023_RHAND"};

// Valid for joints 2 to 11 only, since rows 0 and 1 hold offsets instead of scales. An angle of
// exactly 0 takes the second value, which makes no difference because the result multiplies that
// angle.
float Scale(int joint, float angle) { return angle > 0.0f ? kRunJointAngles[joint][0] : kRunJointAngles[joint][1]; }

}  // namespace

// Built once, on the first call, then shared by reference. Entries 0 to 11 of a row are segment
// directions. Entry 12 holds the height factor, then the sideways and forward hip shifts in leg
// lengths. Entry 13 holds the hip yaw, hip roll and chest yaw in radians.
const std::array<RunRow, 48>& RunTable() {
  // The measured cycle. Only row 0 and the height factors of rows 0 to 7 are
  // known; every other row repeats row 0 (rows 1 to 7 with their own height
  // factor), so missing rows drop in here without code changes.
  static const std::array<RunRow, 48> table = [] {
    const RunRow row0 = {glm::vec3(-0.0401f, 0.9651f, 0.2588f), glm::vec3(-0.0113f, 0.9956f, 0.0931f),
                         glm::vec3(0.0056f, -0.7671f, 0.6415f), glm::vec3(-0.0144f, -0.7496f, -0.6618f),
                         glm::vec3(-0.0256f, -0.8647f, 0.5016f), glm::vec3(0.08f, -0.9389f, -0.3347f),
                         glm::vec3(0.0598f, -0.7862f, -0.615f),  glm::vec3(0.073f, -0.9069f, 0.415f),
                         glm::vec3(0.0612f, -0.7361f, -0.6742f), glm::vec3(0.0479f, -0.622f, 0.7815f),
                         glm::vec3(-0.1707f, -0.9852f, -0.0165f), glm::vec3(0.3828f, 0.3512f, 0.8545f),
                         glm::vec3(0.9951f, 0.0017f, 0.0083f),   glm::vec3(0.0322f, -0.0697f, -0.1024f)};
    constexpr float kHeights[8] = {0.9951f, 1.0067f, 1.0167f, 1.023f, 1.0251f, 1.0242f, 1.0221f, 1.0194f};
    std::array<RunRow, 48> t;
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = row0;
      // Only x of entry 12 varies, so between rows 7 and 8 the height factor blends from 1.0194
      // back to row 0's 0.9951.
      if (i < 8) t[i][12].x = kHeights[i];
    }
    return t;
  }();
  return table;
}

// The environment is read once; setting the variable after the first call has no effect.
bool RunTrace() {
  static const bool on = std::getenv("HV_RUN_TRACE") != nullptr;
  return on;
}

// Unit direction of one segment at the current phase. It keeps the blended sideways part and
// changes only the angle in the up-forward plane, measured from up for entries 0 and 1 and from
// down for the rest. PoseRun must have set runRows_, runBlend_ and runAxes_ first. Example: row 0
// of entry 2 swings atan2(0.6415, 0.7671), about 0.70 rad, and the 1.04 scale makes it about 0.72.
glm::vec3 PlayerAnimator::RunJointDirection(int j) const {
  const auto& table = RunTable();
  const auto blended = [&](int k) {
    return glm::mix(table[static_cast<std::size_t>(runRows_[0])][static_cast<std::size_t>(k)],
                    table[static_cast<std::size_t>(runRows_[1])][static_cast<std::size_t>(k)], runBlend_);
  };
  const glm::vec3 e = blended(j);
  const float o = std::sqrt(e.y * e.y + e.z * e.z);
  const glm::vec3& x = runAxes_[0];
  const glm::vec3& y = runAxes_[1];
  const glm::vec3& z = runAxes_[2];
  glm::vec3 d;
  if (j <= 1) {
    // The angle grows from up toward forward, so the negative offsets straighten the trunk: entry
    // 0 in row 0 goes from about 0.262 to 0.222 rad.
    const float v = std::atan2(e.z, e.y) + kRunJointAngles[j][0];
    d = x * e.x + y * (o * std::cos(v)) + z * (o * std::sin(v));
  } else {
    float v;
    // A forearm keeps its measured bend relative to the upper arm, entry j - 1, and follows that
    // arm's scaled swing; its own zero scales are not read. Left arm in row 0: upper arm -0.742,
    // forearm 0.899, bend 1.640, so the result is 1.04 * -0.742 + 1.640, about 0.869.
    if (j == 9 || j == 11) {
      const glm::vec3 p = blended(j - 1);
      const float ea = std::atan2(p.z, -p.y);
      const float fa = std::atan2(e.z, -e.y);
      v = std::clamp(Scale(j - 1, ea) * ea, -kSwingLimit, kSwingLimit) + fa - ea;
    } else {
      const float a = std::atan2(e.z, -e.y);
      v = std::clamp(Scale(j, a) * a, -kSwingLimit, kSwingLimit);
    }
    d = x * e.x + y * (-o * std::cos(v)) + z * (o * std::sin(v));
  }
  const float l = glm::length(d);
  // A zero vector is returned unchanged, which avoids a division by zero.
  return l > 0.0f ? d / l : d;
}

// Turns a bone about its own position so that its child lies in direction w, partly or fully. The
// subtree turns with it, so parents have to be aimed before their children. Negative or
// out-of-range indices and a weight of 0 leave the pose alone.
void PlayerAnimator::AimRunBone(std::int32_t bone, std::int32_t child, const glm::vec3& w, float weight) {
  const std::int32_t n = static_cast<std::int32_t>(bones_.size());
  if (bone < 0 || child < 0 || bone >= n || child >= n || weight <= 0.0f) return;
  glm::vec3 f = BonePosition(child) - BonePosition(bone);
  const float l = glm::length(f);
  // Two joints at practically the same place give no direction to turn from.
  if (l < 0.00001f) return;
  f /= l;
  // With k at 1 the segment ends up exactly on w, whatever the walk pose was; at lower values it
  // lands between the two.
  const float k = weight * runStageAmount_;
  const glm::vec3 g = glm::normalize((1.0f - k) * f + k * w);
  glm::quat q;
  RotationBetween(q, f, g);
  RotateSubtree(bone, q, BonePosition(bone));
}

// Works on top of the walk pose already in bones_, whose joint positions it measures. Weight and
// phase advance first, even when the resulting amount is 0; then the waist turns, the trunk and
// limbs are aimed from parent to child, and the whole body is shifted last.
void PlayerAnimator::PoseRun(float amountIn) {
  // Cleared before any early return, because Breathe and FollowRunHelpBones read it and would
  // otherwise act on an earlier run.
  appliedRun_ = 0.0f;
  const MotionClip* clip = CurrentClip();
  const std::int32_t waist = PosedBone("SKL_000_WAIST"), spine = PosedBone("SKL_001_SPINE"),
                     chest = PosedBone("SKL_002_CHEST"), neck = PosedBone("SKL_003_NECK"),
                     head = PosedBone("SKL_004_HEAD"), lthigh = PosedBone("SKL_030_LTHIGH"),
                     rthigh = PosedBone("SKL_040_RTHIGH"), lleg = PosedBone("SKL_031_LLEG"),
                     lfoot = PosedBone("SKL_032_LFOOT");
  // Written as a negated comparison so that a NaN length is refused too. Returning here leaves
  // weight and phase frozen.
  if (!clip || !(clip->frames > 0.0f) || waist < 0 || spine < 0 || chest < 0 || neck < 0 || head < 0 || lthigh < 0 ||
      rthigh < 0 || lleg < 0 || lfoot < 0)
    return;
  const float frames = clip->frames;
  const float dt = elapsed_;
  const bool walking = kind_ == ClipKind::kLoop && slot_ != kStandSlot;
  // A start clip already raises the weight, although the phase follows the walk only in a loop
  // clip.
  const float target = slot_ != kStandSlot && (kind_ == ClipKind::kLoop || kind_ == ClipKind::kStart) ? 1.0f : 0.0f;
  if (snapThisTick_) {
    runWeight_ = target;
    runWeightVelocity_ = 0.0f;
  } else {
    DampWeight(runWeight_, runWeightVelocity_, target, 10.0f, dt);
  }
  // Once fully faded out, the phase is forgotten, so the next walking tick takes it straight from
  // the walk instead of easing toward it.
  if (runWeight_ <= 0.0f) {
    runPhaseValid_ = false;
    previousWalkFrame_ = -1.0f;
  }
  if (walking) {
    // While moving, the walk frame is the front walk's, so the cycle it
    // counts in is that clip's length, not the current direction's.
    const MotionClip& front = PlayerMotionSet::Shared().clips[0];
    const float l = moving ? front.TimeAtPhase(GaitPhase()) : time_;
    const float cycle = moving && front.frames > 0.0f ? front.frames : frames;
    // Walk frame 42 is phase 0. std::fmod keeps the sign of its first argument, hence the added 1:
    // frame 12 of a 60-frame cycle gives -0.5, then 0.5.
    float c = std::fmod((l - 42.0f) / cycle, 1.0f);
    if (c < 0.0f) c += 1.0f;
    float d;
    if (previousWalkFrame_ >= 0.0f) {
      // Wrapped into one cycle: the last frame may be of the other clip's
      // length (the moving flag changed), and the phase only counts forward.
      float step = std::fmod(l - previousWalkFrame_, cycle);
      // With a cycle of 60, going from frame 58 to frame 2 gives -56, which becomes 4 frames
      // forward.
      if (step < 0.0f) step += cycle;
      d = step / cycle;
      // Remembered in cycles per second for ticks that have no previous frame to compare with. A
      // near-zero dt would make the quotient meaningless, so the old rate stays.
      if (dt > 1e-5f) runRate_ = std::min(4.0f, d / dt);
    } else {
      d = runRate_ * dt;
    }
    previousWalkFrame_ = l;
    if (runPhaseValid_) {
      // The remainder lies within half a cycle, so the correction takes the shorter way round:
      // phase 0.95, step 0.02 and walk phase 0.05 give -0.92, which wraps to 0.08.
      const float e = std::remainder(c - runPhase_ - d, 1.0f);
      // Limiting the correction to a third of the step keeps the legs from running backwards or
      // jumping: the phase moves by 0.67 to 1.33 times d. In the example above, at 60 ticks a
      // second, 0.0088 is cut to 0.0066.
      const float k = std::clamp((1.0f - std::exp(-7.0f * dt)) * e, -0.33f * d, 0.33f * d);
      runPhase_ = runPhase_ + d + k;
    } else {
      runPhase_ = c;
      runPhaseValid_ = true;
    }
  } else {
    previousWalkFrame_ = -1.0f;
    // Outside the loop walk the cycle coasts at the last rate, so the legs keep moving while the
    // weight fades.
    if (runPhaseValid_) runPhase_ += dt * runRate_;
  }
  runPhase_ -= std::floor(runPhase_);

  float amount = amountIn * runWeight_;
  // The argument goes from 0 at a forward input of 0.05 to 1 at 0.65; an input of 0.35 gives half.
  if (moving) amount *= Smoothstep((moveInput.y - 0.05f) / 0.6f);
  if (!(amount > 0.0f)) return;
  appliedRun_ = amount;
  runStageAmount_ = amount;

  // Measured before the waist turns, because the waist-to-thigh term is a height difference that
  // the hip roll would alter.
  const float legLength = glm::length(BonePosition(lleg) - BonePosition(lthigh)) +
                          glm::length(BonePosition(lfoot) - BonePosition(lleg)) +
                          (BonePosition(waist).y - (BonePosition(lthigh).y + BonePosition(rthigh).y) * 0.5f) + 0.045f;
  if (RunTrace())
    LogInfo("run: the walk at frame {:.2f}, its left thigh forward {:.3f}", time_,
            glm::normalize(BonePosition(lleg) - BonePosition(lthigh)).z);

  // Phase 0.51 gives 24.48: rows 24 and 25, blend 0.48. Row 47 blends into row 0, and the modulo
  // also catches a product that rounds up to 48.
  const float g = runPhase_ * 48.0f;
  runRows_[0] = static_cast<int>(g) % 48;
  runRows_[1] = (runRows_[0] + 1) % 48;
  runBlend_ = g - std::floor(g);
  // The table's x runs from the right thigh toward the left one; s maps it to whichever sign of x
  // the left thigh has in this pose.
  const float s = BonePosition(lthigh).x > BonePosition(rthigh).x ? 1.0f : -1.0f;
  runAxes_[0] = glm::vec3(s, 0.0f, 0.0f);
  runAxes_[1] = glm::vec3(0.0f, 1.0f, 0.0f);
  runAxes_[2] = glm::vec3(0.0f, 0.0f, 1.0f);
  const auto& table = RunTable();
  const glm::vec3 hips = glm::mix(table[static_cast<std::size_t>(runRows_[0])][12],
                                  table[static_cast<std::size_t>(runRows_[1])][12], runBlend_);
  const glm::vec3 angles = glm::mix(table[static_cast<std::size_t>(runRows_[0])][13],
                                    table[static_cast<std::size_t>(runRows_[1])][13], runBlend_);

  // Roll is applied first and yaw second, as the product q2 * q1 acts from right to left.
  const glm::quat q1 = AxisAngle(runAxes_[2], s * angles.y * amount);
  const glm::quat q2 = AxisAngle(runAxes_[1], -s * angles.x * amount);
  RotateSubtree(waist, q2 * q1, BonePosition(waist));

  const float armSwing = std::clamp(armSwingAmount, 0.0f, 1.0f);
  const auto segment = [&](int entry, float weight) {
    AimRunBone(PosedBone(kRunSegments[entry][0]), PosedBone(kRunSegments[entry][1]), RunJointDirection(entry), weight);
  };
  segment(0, 1.0f);
  // Removes the hip yaw the chest inherits and adds its own, which shrinks with the arm swing. Row
  // 0 at full amount with s = 1: the waist turns -0.0322, the chest 0.1346, so 0.1024 remains. It
  // comes before the neck and arms because they move with the chest.
  RotateSubtree(chest, AxisAngle(runAxes_[1], -s * (angles.z * armSwing - angles.x) * amount), BonePosition(chest));
  for (int entry = 1; entry <= 7; ++entry) segment(entry, 1.0f);
  // An arm swing of 0 leaves the arms unaimed, for AimRunBone returns at weight 0.
  for (int entry = 8; entry <= 11; ++entry) segment(entry, armSwing);

  // The height is a target minus the present waist height, while the other two parts are plain
  // shifts. Row 0 gives 0.9744 + 0.6 * 0.0427, about 1.0, so at full amount the waist stands one
  // leg length above zero.
  const glm::vec3 offset = amount * glm::vec3(legLength * hips.y * s,
                                              legLength * (0.9744f + 0.6f * (hips.x - 0.9524f)) - BonePosition(waist).y,
                                              legLength * hips.z);
  for (glm::mat4& m : bones_) m[3] += glm::vec4(offset, 0.0f);

  if (RunTrace()) {
    const std::int32_t rfoot = PosedBone("SKL_042_RFOOT");
    LogInfo("run: amount {:.3f}, frame {:.2f} of {:.0f}, phase {:.3f}, hips {:.3f} m, feet {:.3f} {:.3f} m", amount,
            time_, frames, runPhase_, BonePosition(waist).y, BonePosition(lfoot).y,
            rfoot >= 0 ? BonePosition(rfoot).y : 0.0f);
    std::string joints;
    for (const char* name : kTraceJoints) {
      const std::int32_t b = PosedBone(name);
      const glm::vec3 p = b >= 0 ? BonePosition(b) : glm::vec3(0.0f);
      joints += fmt::format(" {:.3f},{:.3f},{:.3f}", p.x, p.y, p.z);
    }
    LogInfo("run joints:{}", joints);
  }
}

// Moves four helper bones toward the place and rotation they would have if fixed to the waist. It
// reads appliedRun_ and the posed waist, so it belongs after PoseRun.
void PlayerAnimator::FollowRunHelpBones() {
  const std::int32_t waist = PosedBone("SKL_000_WAIST");
  if (waist < 0) return;
  const Skeleton& sk = PlayerMotionSet::Shared().skeleton;
  const glm::mat4 wm = bones_[static_cast<std::size_t>(waist)];
  const glm::quat wq = NormalizedOrIdentity(glm::quat_cast(glm::mat3(wm)));
  const struct {
    const char* name;
    float weight;
  } helpers[4] = {{"SKL_518_LBUD_HLP", 0.85f}, {"SKL_524_RBUD_HLP", 0.85f}, {"SKL_519_LMRF_HLP", 0.45f},
                  {"SKL_525_RMRF_HLP", 0.45f}};
  for (const auto& h : helpers) {
    const std::int32_t b = PosedBone(h.name);
    if (b < 0) continue;
    // The run share saturates at an amount of about 0.71. An amount of 0.5 gives 0.7, times 0.85
    // about 0.6.
    const float k = std::min(1.0f, 1.4f * appliedRun_) * h.weight;
    const glm::vec3 rel = sk.bindPositions[static_cast<std::size_t>(b)] - sk.bindPositions[static_cast<std::size_t>(waist)];
    const glm::vec3 targetPosition = glm::mat3(wm) * rel + glm::vec3(wm[3]);
    glm::mat4& m = bones_[static_cast<std::size_t>(b)];
    const glm::quat current = NormalizedOrIdentity(glm::quat_cast(glm::mat3(m)));
    const glm::vec3 position = glm::mix(glm::vec3(m[3]), targetPosition, k);
    m = glm::mat4_cast(glm::slerp(current, wq, k));
    // The matrix rebuilt from a quaternion has no translation, so the position is written after
    // it.
    m[3] = glm::vec4(position, 1.0f);
  }
}

}  // namespace hv::anim
