// The crawler's posing: no clip, the whole pose is built every frame. The
// body lies face down with its front turned over at the crawl height; each
// limb follows its own step cycle (left and right half a cycle apart, each
// arm half a cycle from the leg of its side) through the two-bone solver;
// coil crouches the body, lunge throws both hands forward at the head's
// height, dying folds the limbs up off the ground, trembling.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/survival/poser/survival_poser.h"

namespace hv::game {

using survival_pose::SmoothStep;
using survival_pose::TurnX;
using survival_pose::TurnY;
using survival_pose::TurnZ;

namespace survival_pose {

// Returns the limb's offset along z (x) and its height (y) for a phase. In the first half the limb
// is on the ground and slides back linearly from 0.3 to -0.3; in the second it swings forward
// again along a sine arc that peaks at lift. Subtracting the floor makes negative phases wrap too:
// -0.25 gives f = 0.75, the middle of the swing.
glm::vec2 CrawlStep(float p, float lift) {
  const float f = p - std::floor(p);
  if (f >= 0.5f) {
    const float v = 2.0f * (f - 0.5f);
    return {0.6f * (SmoothStep(v) - 0.5f), lift * std::sin(std::numbers::pi_v<float> * v)};
  }
  return {0.6f * (0.5f - 2.0f * f), 0.0f};
}

}  // namespace survival_pose

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The arm and finger bones are stretched along their local x and thinned across it; the spine is
// stretched along y instead.
const glm::vec3 kUpperArmScale(1.32f, 0.86f, 0.86f);
const glm::vec3 kForearmScale(1.32f, 0.84f, 0.84f);
const glm::vec3 kFingerScale(1.35f, 0.9f, 0.9f);
const glm::vec3 kSpineScale(0.9f, 1.05f, 0.9f);
// A half turn about (0, 1, 1)/sqrt 2: lays the body horizontal with its
// front turned over (glm's order: w, x, y, z).
const glm::quat kLaidOver(-3.09086197e-08f, -3.09086197e-08f, 0.707106769f, 0.707106769f);

// A NaN or infinite phase would otherwise spread through the sines into the whole pose.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// Sets the bone's rotation in model space, whatever its parents do, then refreshes the bones below
// it so that later steps read current positions. A missing bone is skipped.
void SurvivalPoser::AimBoneBelow(std::int32_t bone, const glm::vec3& restDir, const glm::vec3& restRef,
                                 const glm::vec3& dir, const glm::vec3& ref) {
  if (!HasBone(bone)) return;
  SetModelRotation(bone, survival_pose::FrameRotation(restDir, restRef, dir, ref));
  UpdateModelSpaceBelow(static_cast<std::size_t>(bone));
}

// Works from the root outward: waist and spine first, then neck and head, then limbs aimed at
// targets in model space, fingers last. Coil, lunge, dying and bite act as weights from 0 to 1.
void SurvivalPoser::PoseCrawler(float phase, float coil, float lunge, float dying, const glm::vec2& look,
                                double clock, float bite) {
  if (!valid) return;
  phase = Finite(phase);
  if (!std::isfinite(clock)) clock = 0.0;
  const std::size_t n = skeleton->BoneCount();
  // Pose and scales start afresh on each call, so nothing carries over from the last frame.
  pose.Reset(n);
  std::fill(scales.begin(), scales.end(), glm::vec3(1.0f));
  const auto scale = [this](std::int32_t bone, const glm::vec3& v) {
    if (HasBone(bone)) scales[static_cast<std::size_t>(bone)] = v;
  };
  for (std::size_t side = 0; side < 2; ++side) {
    scale(limbs[kUpperArm][side], kUpperArmScale);
    scale(limbs[kForearm][side], kForearmScale);
    for (const auto& segment : fingers[side])
      for (const std::int32_t bone : segment) scale(bone, kFingerScale);
  }
  scale(spine, kSpineScale);

  const float sd = SmoothStep(dying), sl = SmoothStep(lunge), sc = SmoothStep(coil);
  // Stepping fades to zero as either dying or lunge reaches 1, which stills the step cycle and the
  // body's bob.
  const float alive = 1.0f - dying, stepping = (1.0f - dying) * (1.0f - lunge);
  // The waist height is 0.62 when crawling, 0.46 when coiled and 0.2 when dead. The bob runs twice
  // per phase cycle, once for each half step.
  const float height = ((1.0f - sc) * 0.62f + sc * 0.46f) * (1.0f - sd) + 0.2f * sd +
                       0.025f * std::sin(4.0f * kPi * phase) * stepping;
  const float legReach = -0.52f * (1.0f - coil) - 0.44f * coil;
  const float armReach = 0.6f * (1.0f - coil) + 0.5f * coil;

  const std::size_t w = static_cast<std::size_t>(waist);
  const float sway = std::sin(2.0f * kPi * phase);
  // The bind offset is taken off because the pose stores translations relative to it.
  pose.translations[w] = glm::vec3(0.02f * sway * alive, height, 0.0f) - BindOffset(w);
  pose.rotations[w] = survival_pose::Normalized(kLaidOver * TurnY(0.06f * sway * alive));
  // A full lunge halves the bend of spine and chest, from 0.8 to 0.4 radians together, which
  // straightens the body.
  pose.rotations[static_cast<std::size_t>(spine)] = survival_pose::Normalized(TurnX(-0.35f * (1.0f - 0.5f * lunge)));
  pose.rotations[static_cast<std::size_t>(chest)] = survival_pose::Normalized(TurnX(-0.45f * (1.0f - 0.5f * lunge)));
  // The aims and the hip and shoulder reads below need model space to match the body just posed.
  UpdateModelSpace();

  // The neck goes before the head, since turning it moves everything below it.
  AimBoneBelow(neck, BindOffset(static_cast<std::size_t>(head)), glm::vec3(0.0f, 0.0f, 1.0f),
          glm::vec3(0.0f, -0.55f, 0.85f), glm::vec3(0.0f, 0.85f, 0.55f));
  // look.x turns the face sideways and look.y rolls it. The reference points down at zero roll, so
  // the head stays turned over like the body.
  AimBoneBelow(head, glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, 1.0f, 0.0f),
          glm::vec3(std::sin(look.x), -0.12f, std::cos(look.x)), glm::vec3(std::sin(look.y), -std::cos(look.y), 0.0f));

  const auto& bind = skeleton->bindPositions;
  for (std::size_t i = 0; i < 2; ++i) {
    // The body lies turned over: its left side is at negative x.
    const float s = i == 0 ? -1.0f : 1.0f, k = -s;
    // Diagonal limbs share a phase: the arm of side 0 moves with the leg of side 1.
    const float legPhase = i == 0 ? phase + 0.5f : phase, armPhase = i == 0 ? phase : phase + 0.5f;
    const float fi = static_cast<float>(i);

    const glm::vec2 leg = survival_pose::CrawlStep(legPhase, 0.13f);
    const glm::vec3 hip = modelPositions[static_cast<std::size_t>(limbs[kThigh][i])];
    // Three targets are blended: the crawl step near the ground, a lunge target trailing the hip,
    // and a dying one 0.5 above the waist height. The fi term keeps the two feet from trembling in
    // unison.
    const glm::vec3 foot(((hip.x + 0.1f * s) * sl + 0.22f * s * (1.0f - sl)) * (1.0f - sd) + 0.2f * s * sd,
                         ((hip.y - 0.25f) * sl + (leg.y * stepping + 0.09f) * (1.0f - sl)) * (1.0f - sd) +
                             (0.06f * dying * std::sin(1.7f * fi + 23.0f * clock) + height + 0.5f) * sd,
                         ((leg.x * stepping + legReach) * (1.0f - sl) + (hip.z - 0.78f) * sl) * (1.0f - sd) -
                             0.28f * sd);
    SolveTwoBone(limbs[kThigh][i], limbs[kLeg][i], limbs[kFoot][i], foot, glm::vec3(0.5f * s, 1.0f, 0.1f),
                 glm::vec3(0.0f, 0.0f, 1.0f));
    const std::size_t toe = static_cast<std::size_t>(limbs[kToe][i]), ankle = static_cast<std::size_t>(limbs[kFoot][i]);
    // A negative index becomes huge when cast, so the bounds test also catches a missing toe or
    // foot.
    const glm::vec3 toeRest = toe < bind.size() && ankle < bind.size() ? bind[toe] - bind[ankle] : glm::vec3(0.0f);
    AimBoneBelow(limbs[kFoot][i], toeRest, glm::vec3(0.0f, 1.0f, 0.0f),
            glm::vec3(s * (0.35f * alive + 0.2f * dying), dying - 0.05f * alive, -0.3f * dying - alive),
            glm::vec3(0.0f, 1.0f, 0.0f));

    const glm::vec2 arm = survival_pose::CrawlStep(armPhase, 0.1f);
    const glm::vec3 shoulder = modelPositions[static_cast<std::size_t>(limbs[kUpperArm][i])];
    // The half-turn offset makes the hands claw in opposition. As j enters only the terms weighted
    // by sl, biting moves the hands only during a lunge.
    const float j = bite * std::sin(kPi * fi + 21.0f * clock);
    const glm::vec3 hand(
        (((0.06f * j + 0.34f) * s + shoulder.x) * sl + 0.36f * s * (1.0f - sl)) * (1.0f - sd) + 0.22f * s * sd,
        ((0.14f * j + 0.1f + shoulder.y) * sl + (arm.y * stepping + 0.035f) * (1.0f - sl)) * (1.0f - sd) +
            (0.07f * dying * std::sin(2.3f * fi + 19.0f * clock) + height + 0.48f) * sd,
        ((-0.08f * j + 0.55f + shoulder.z) * sl + (arm.x * stepping + armReach) * (1.0f - sl)) * (1.0f - sd) +
            0.3f * sd);
    SolveTwoBone(limbs[kUpperArm][i], limbs[kForearm][i], limbs[kHand][i], hand, glm::vec3(s, 0.7f, 0.0f),
                 glm::vec3(0.0f, 0.0f, -1.0f));
    AimBoneBelow(limbs[kHand][i], glm::vec3(k, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.45f * s, -0.08f, 1.0f),
            glm::vec3(0.0f, 1.0f - 2.0f * dying, 0.0f));
  }

  // Curl is 1 when crawling, 0.4 in a full lunge without a bite, 1.8 at full bite and 2.2 when
  // dead without one. Bite cancels the lunge's opening of the fingers.
  const float curl = (1.0f + 1.2f * dying) * (1.0f + 0.8f * bite - 0.6f * lunge * (1.0f - bite));
  for (std::size_t side = 0; side < 2; ++side) {
    const float sign = side == 0 ? -1.0f : 1.0f;
    for (std::size_t segment = 0; segment < 3; ++segment) {
      const glm::quat r = survival_pose::Normalized(TurnZ(sign * (segment < 2 ? 0.32f : 0.45f) * curl));
      for (const std::int32_t bone : fingers[side][segment])
        if (HasBone(bone)) pose.rotations[static_cast<std::size_t>(bone)] = r;
    }
  }
  // The finger rotations were written straight into the local pose, so model space needs this last
  // pass.
  UpdateModelSpace();
}

}  // namespace hv::game
