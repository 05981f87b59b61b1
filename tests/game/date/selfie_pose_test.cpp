// The selfie's framing, her look curves, the selfie camera and the player's
// seated pose on a small skeleton of our own: spine, chest, neck, head, a
// left arm straight out and two eyes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/anim/skeleton.h"
#include "game/animation/player_animator.h"
#include "game/date/nerith_date.h"
#include "game/date/selfie_pose.h"
#include "render/models/model_cache.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

// Radians in one degree: multiply to turn degrees into radians, divide to turn radians back into
// degrees.
constexpr float kDegrees = 0.017453292f;

float AngleBetween(glm::vec3 a, glm::vec3 b) {
  // Rounding can push the dot product of two parallel unit vectors just past 1, where acos returns
  // NaN; the clamp stops that. The result is 0 to 180 degrees and has no sign, so callers that
  // care about direction check it separately.
  return std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0f, 1.0f)) / kDegrees;
}

TEST(SelfieCurve, ReadsBetweenItsPointsAndHoldsItsEnds) {
  EXPECT_FLOAT_EQ(SelfieCurve(kSelfiePitchCurve, -1.5f), 3.0f);
  EXPECT_FLOAT_EQ(SelfieCurve(kSelfieSmileCurve, -1.5f), -0.85f);
  EXPECT_FLOAT_EQ(SelfieCurve(kSelfieMouthCurve, -1.5f), 0.025f);
  EXPECT_FLOAT_EQ(SelfieCurve(kSelfieLidsCurve, -1.5f), 0.35f);
  EXPECT_FLOAT_EQ(SelfieCurve(kSelfieMouthCurve, 1.5f), 0.31f);
  for (const float x : {2.0f, 2.5f, 40.0f}) EXPECT_FLOAT_EQ(SelfieCurve(kSelfieSmileCurve, x), 1.2f) << x;
  // NaN fails every comparison, so it needs a defined result too: it reads as the low end, like
  // any x left of the first point.
  for (const float x : {-2.0f, -7.0f, NAN}) EXPECT_FLOAT_EQ(SelfieCurve(kSelfieSmileCurve, x), -1.1f) << x;
}

TEST(SelfieLook, TheEightValuesAndTheTintAtTheDefaultFraming) {
  const SelfieFraming framing;
  const SelfieLookValues look = SelfieLookOf(-1.5f, 0.5f, framing);
  // Slot 1 is the pitch curve's 3 at x = -1.5 less 7, giving -4. Slots 4 to 6 are the smile, mouth
  // and lids readings that the curve test above expects at the same x.
  const std::array<float, 8> expected{4.0f, 3.0f - 7.0f, -4.5f, 16.8f, -0.85f, 0.025f, 0.35f, 1.0f};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(look.pose[i], expected[i]) << i;
  EXPECT_EQ(look.tint, glm::vec3(1.05f, 0.98f, 0.97f));
}

TEST(SelfieFraming, TheVariableReplacesOnlyTheNumbersThatParse) {
  test::LogCapture log;
  // The fields are positional, yaw then pitch, and a short list leaves the remaining ones at their
  // defaults.
  const SelfieFraming f = ParseSelfieFraming("30,10");
  EXPECT_EQ(f.yaw, 30.0f);
  EXPECT_EQ(f.pitch, 10.0f);
  const SelfieFraming d;
  EXPECT_EQ(f.distance, d.distance);
  EXPECT_EQ(f.fov, d.fov);
  EXPECT_EQ(f.headOffset, d.headOffset);
  EXPECT_EQ(f.bend, d.bend);
  EXPECT_EQ(f.lean, d.lean);
  EXPECT_TRUE(log.Contains("nerith date: selfie framing from HV_NERITH_SELFIE (30,10)")) << log.Text();
  EXPECT_EQ(ParseSelfieFraming("1,x,5").pitch, d.pitch);
  // The third field, 5, is a good number, yet it is not used because the x before it ended the
  // reading.
  EXPECT_EQ(ParseSelfieFraming("1,x,5").distance, d.distance);  // reading stops at the first bad number
  // A second capture starts empty, so the lines logged by the parses above cannot satisfy or spoil
  // the check that a null variable logs nothing.
  test::LogCapture quiet;
  EXPECT_EQ(ParseSelfieFraming(nullptr).yaw, 24.0f);
  EXPECT_FALSE(quiet.Contains("selfie framing")) << quiet.Text();
}

TEST(SelfieView, TheEyeSitsHalfAMetreOutAndTheLookTiltsDown) {
  const SelfieFraming framing;
  const glm::vec3 head(0.1f, 1.2f, 0.05f);
  const SelfieView v = SelfieViewOf(head, framing);
  const glm::vec3 player = head + framing.headOffset;
  // The target is midway between a point on her head and the matching point on the player's, whose
  // head is hers plus headOffset.
  const glm::vec3 target = ((head + glm::vec3(0.0f, 0.085f, 0.1f)) + (player + glm::vec3(0.0f, 0.095f, 0.095f))) * 0.5f;
  EXPECT_NEAR(glm::distance(v.target, target), 0.0f, 1e-6f);
  const glm::vec3 out = v.eye - v.target;
  EXPECT_NEAR(glm::length(out), 0.5f, 1e-5f);
  // Height over distance gives the pitch, and the next check takes the yaw from +z toward +x.
  EXPECT_NEAR(std::asin(out.y / 0.5f) / kDegrees, 14.0f, 1e-3f);
  EXPECT_NEAR(std::atan2(out.x, out.z) / kDegrees, 24.0f, 1e-3f);
  // tan 37° is about 0.754, times 0.24 is 0.181, whose arctangent is about 10.25 degrees. The
  // angle alone would also pass for a look tilted up, hence the check on y below.
  const float tilt = std::atan(std::tan(37.0f * kDegrees) * 0.24f) / kDegrees;
  EXPECT_NEAR(AngleBetween(v.look, v.forward), tilt, 1e-3f);
  EXPECT_LT(v.look.y, v.forward.y);  // down
  EXPECT_NEAR(glm::dot(v.right, v.forward), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::dot(v.up, v.forward), 0.0f, 1e-6f);
}

TEST(SelfieRotation, OppositeDirectionsGiveAHalfTurnAboutAPerpendicularAxis) {
  glm::quat q;
  // The cross product of opposite vectors is zero and gives no axis. Any perpendicular axis will
  // do, so the test checks w = cos 90° = 0, no x part and the turned vector, but not one
  // particular axis.
  anim::RotationBetween(q, glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(-1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(q.w, 0.0f, 1e-6f);
  EXPECT_NEAR(q.x, 0.0f, 1e-6f);  // the axis is perpendicular
  const glm::vec3 turned = q * glm::vec3(1.0f, 0.0f, 0.0f);
  EXPECT_NEAR(glm::distance(turned, glm::vec3(-1.0f, 0.0f, 0.0f)), 0.0f, 1e-5f);
}

TEST(SelfieRotation, RotateBoneSubtreeMovesTheBoneAndItsDescendantsOnly) {
  // Bone 1's subtree is bones 1 and 2. Bone 3 is its sibling under bone 0, and bone 4 is a second
  // root, so both must stay put.
  const std::vector<std::int16_t> parents{-1, 0, 1, 0, -1};
  std::vector<glm::mat4> bones;
  for (int i = 0; i < 5; ++i) bones.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f + i, 0.0f, 0.0f)));
  const std::vector<glm::mat4> before = bones;
  const glm::quat q = glm::angleAxis(90.0f * kDegrees, glm::vec3(0.0f, 0.0f, 1.0f));
  // The pivot is bone 1's own position, so that bone turns in place. Bone 2 starts at (3, 0, 0),
  // one unit out along x; the quarter turn about z swings that unit to y and puts it at (2, 1, 0).
  anim::RotateBoneSubtree(bones, parents, 1, q, glm::vec3(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(bones[0], before[0]);
  EXPECT_EQ(bones[3], before[3]);
  EXPECT_EQ(bones[4], before[4]);
  EXPECT_NEAR(glm::distance(glm::vec3(bones[1][3]), glm::vec3(2.0f, 0.0f, 0.0f)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::distance(glm::vec3(bones[2][3]), glm::vec3(2.0f, 1.0f, 0.0f)), 0.0f, 1e-5f);
  anim::RotateBoneSubtree(bones, parents, 9, q, glm::vec3(0.0f));  // out of range: nothing
  // Each bone names the other as parent, so a walk up to a root would never meet -1. The call has
  // to return and still turn the bone asked for.
  const std::vector<std::int16_t> loop{1, 0};
  std::vector<glm::mat4> two(2, glm::mat4(1.0f));
  anim::RotateBoneSubtree(two, loop, 0, q, glm::vec3(0.0f));  // a parent loop ends
  EXPECT_NE(two[0], glm::mat4(1.0f));
}

// The small skeleton: model-space matrices with the bind positions.
struct Body {
  anim::Skeleton skeleton;
  std::vector<glm::mat4> bones;
  // Bones are numbered in the order they are added, and parent is such a number or -1 for a root.
  // The position is in model space, not relative to the parent, and the matrix starts without
  // rotation.
  void Add(const char* name, int parent, glm::vec3 at) {
    skeleton.names.emplace_back(name);
    skeleton.parents.push_back(static_cast<std::int16_t>(parent));
    skeleton.bindPositions.push_back(at);
    bones.push_back(glm::translate(glm::mat4(1.0f), at));
  }
  glm::vec3 At(int i) const { return glm::vec3(bones[static_cast<std::size_t>(i)][3]); }
};
// The tests use these bones by number: 2 neck, 3 head, 4 to 6 the arm, 7 the left eye, 9 the jaw.
// Insert a new bone only at the end. The arm's joints are 0.25 apart.
Body SmallBody() {
  Body b;
  b.Add("SKL_001_SPINE", -1, {0.0f, 1.0f, 0.0f});
  b.Add("SKL_002_CHEST", 0, {0.0f, 1.2f, 0.0f});
  b.Add("SKL_003_NECK", 1, {0.0f, 1.4f, 0.0f});
  b.Add("SKL_004_HEAD", 2, {0.0f, 1.5f, 0.0f});
  b.Add("SKL_011_LUARM", 1, {0.2f, 1.35f, 0.0f});
  b.Add("SKL_012_LFARM", 4, {0.45f, 1.35f, 0.0f});
  b.Add("SKL_013_LHAND", 5, {0.7f, 1.35f, 0.0f});
  b.Add("SKL_430_EYEL", 3, {0.03f, 1.55f, 0.08f});
  b.Add("SKL_431_EYER", 3, {-0.03f, 1.55f, 0.08f});
  b.Add("SKL_404_JAWS", 3, {0.0f, 1.5f, 0.06f});
  return b;
}
// A still body: no bend, lean or camera pitch, so only the asked motion turns.
SelfiePlayerInput Still(glm::vec3 eye) {
  SelfiePlayerInput in;
  in.framing.bend = 0.0f;
  in.framing.lean = 0.0f;
  in.framing.pitch = 0.0f;
  in.head = {0.3f, 1.2f, 0.1f};
  in.view.eye = eye;
  // The eye must not coincide with the head, nor lie straight above or below it: one of the
  // normalized vectors would then have zero length.
  in.view.forward = glm::normalize(in.head - eye);
  // This is forward crossed with world up, (0, 1, 0), so right stays level.
  in.view.right = glm::normalize(glm::vec3(-in.view.forward.z, 0.0f, in.view.forward.x));
  in.view.up = glm::cross(in.view.right, in.view.forward);
  return in;
}

TEST(SelfiePlayer, TheHeadLandsOnItsPlaceAtNinetyPercentTurnedByTheYaw) {
  Body b = SmallBody();
  SelfiePlayerInput in = Still({0.6f, 1.3f, 0.6f});
  in.yaw = 0.7f;
  SelfiePlayerPose out;
  PoseSelfiePlayer(b.skeleton, b.bones, in, out);
  // The head is read after posing and then placed, since the transform works on the posed bones.
  const glm::vec3 head = glm::vec3(out.transform * glm::vec4(b.At(3), 1.0f));
  EXPECT_NEAR(glm::distance(head, in.head), 0.0f, 1e-5f);
  // The length of a column is the scale along that axis; the z column's direction then gives the
  // yaw.
  EXPECT_NEAR(glm::length(glm::vec3(out.transform[0])), 0.9f, 1e-5f);
  EXPECT_NEAR(std::atan2(out.transform[2].x, out.transform[2].z), 0.7f, 1e-5f);
  ASSERT_EQ(out.face.size(), 25u);
  // Each face slot holds a bone number, or -1 where the skeleton has no such bone.
  EXPECT_EQ(out.face[12], 9);  // the jaw
  EXPECT_EQ(out.face[0], -1);
}

TEST(SelfiePlayer, ExpressionAndTiltTurnTheNeckAndTheHead) {
  struct Case {
    float expression, tilt;
    float neckRoll, headRoll, headPitch;  // degrees relative to the neutral pose
  };
  // Head angles are the head's whole turn in model space, so 16 is not added to the neck's 6.4.
  // Expression is lopsided: -2 pitches the head by 5 degrees, while +2 leaves it alone.
  const Case cases[] = {{-2.0f, 0.0f, 0.0f, 0.0f, 5.0f}, {2.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 6.4f, 16.0f, 0.0f}};
  Body neutral = SmallBody();
  SelfiePlayerPose base;
  // The neutral pose uses the same camera as the cases, so whatever the camera causes cancels out
  // in the comparison.
  PoseSelfiePlayer(neutral.skeleton, neutral.bones, Still({0.3f, 1.3f, 3.0f}), base);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.expression << " " << c.tilt);
    Body b = SmallBody();
    SelfiePlayerInput in = Still({0.3f, 1.3f, 3.0f});
    in.expression = c.expression;
    in.tilt = c.tilt;
    SelfiePlayerPose out;
    PoseSelfiePlayer(b.skeleton, b.bones, in, out);
    // The transpose serves as the inverse, which holds only while bone matrices carry rotation
    // without scale.
    const glm::mat3 neck = glm::mat3(b.bones[2]) * glm::transpose(glm::mat3(neutral.bones[2]));
    const glm::mat3 head = glm::mat3(b.bones[3]) * glm::transpose(glm::mat3(neutral.bones[3]));
    EXPECT_NEAR(std::atan2(neck[0].y, neck[0].x) / kDegrees, c.neckRoll, 1e-3f);
    EXPECT_NEAR(std::atan2(head[0].y, head[0].x) / kDegrees, c.headRoll, 1e-3f);
    EXPECT_NEAR(std::atan2(-head[2].y, head[2].z) / kDegrees, c.headPitch, 1e-3f);  // lower: the face tips down
  }
}

TEST(SelfiePlayer, AnArmOutOfReachStretchesAndTheEyesTurnAtMost25Degrees) {
  Body b = SmallBody();
  const float l1 = 0.25f, l2 = 0.25f;
  SelfiePlayerInput in = Still({0.3f, 1.3f, 40.0f});
  SelfiePlayerPose out;
  PoseSelfiePlayer(b.skeleton, b.bones, in, out);
  // The camera is far beyond the arm's 0.5, so the hand stops at 0.499, just short of a fully
  // straight arm.
  EXPECT_NEAR(glm::distance(b.At(6), b.At(4)), l1 + l2 - 0.001f, 1e-4f);
  EXPECT_NEAR(glm::distance(b.At(5), b.At(4)), l1, 1e-5f);  // the bones keep their lengths

  // An eye: the camera 10 degrees off the face is looked at; 60 degrees off,
  // the eye turns toward it by no more than 25.
  for (const float off : {10.0f, 60.0f}) {
    SCOPED_TRACE(off);
    Body e = SmallBody();
    const glm::vec3 eyeAt = glm::vec3(0.03f, 1.55f, 0.08f);
    // Model and scene differ by the placement; aim in model space.
    SelfiePlayerInput look = Still({0.0f, 0.0f, 0.0f});
    const glm::mat4 m = glm::scale(glm::mat4(1.0f), glm::vec3(0.9f));
    // Rebuilds the expected placement without a yaw: scale by 0.9, then shift so that the head
    // bone lands on look.head. It uses the head before posing, which fits because Still asks for
    // no bend or lean.
    const glm::mat4 place = glm::translate(glm::mat4(1.0f), look.head - glm::vec3(m * glm::vec4(e.At(3), 1.0f))) * m;
    const glm::vec3 camera = eyeAt + 2.0f * glm::vec3(std::sin(off * kDegrees), 0.0f, std::cos(off * kDegrees));
    look.view.eye = glm::vec3(place * glm::vec4(camera, 1.0f));
    SelfiePlayerPose o;
    PoseSelfiePlayer(e.skeleton, e.bones, look, o);
    // The third column is the eye bone's z axis, which points along +z before posing.
    const glm::vec3 gaze(e.bones[7][2]);
    const float turned = AngleBetween(gaze, glm::vec3(0.0f, 0.0f, 1.0f));
    if (off < 25.0f) {
      EXPECT_NEAR(AngleBetween(gaze, camera - eyeAt), 0.0f, 0.05f);
    } else {
      // The lower bound catches an eye that does not turn at all, which the upper limit alone
      // would let through.
      EXPECT_GT(turned, 10.0f);
      EXPECT_LE(turned, 25.0f + 1e-3f);
      EXPECT_GT(gaze.x, 0.0f);  // toward the camera's side
    }
  }
}

TEST(SelfiePlayer, MissingBodyBonesLeaveThePoseAndTheIdentity) {
  Body b = SmallBody();
  // Bones are found by name, so renaming the neck makes it missing. The exact comparison below
  // shows that nothing was turned before the lookup failed.
  b.skeleton.names[2] = "SKL_003_NECK_X";
  const std::vector<glm::mat4> before = b.bones;
  SelfiePlayerPose out;
  PoseSelfiePlayer(b.skeleton, b.bones, Still({0.3f, 1.3f, 2.0f}), out);
  EXPECT_EQ(b.bones, before);
  EXPECT_EQ(out.transform, glm::mat4(1.0f));
  EXPECT_TRUE(out.face.empty());
}

TEST(SelfiePlayer, FaceWeightsAndOffsetsFollowTheExpression) {
  struct Case {
    float v;
    glm::vec3 weights;
  };
  // The first weight is v / 2 for positive v, the second -v / 2 for negative v, both capped at 1.
  // The third starts only above 1 and reaches 1.3 at 2: for v = 1.5 it is 0.5 * 1.3 = 0.65.
  const Case cases[] = {{2.0f, {1.0f, 0.0f, 1.3f}}, {-2.0f, {0.0f, 1.0f, 0.0f}}, {1.0f, {0.5f, 0.0f, 0.0f}},
                        {-1.0f, {0.0f, 0.5f, 0.0f}}, {1.5f, {0.75f, 0.0f, 0.65f}}, {3.0f, {1.0f, 0.0f, 1.3f}},
                        {-3.0f, {0.0f, 1.0f, 0.0f}}, {0.0f, {0.0f, 0.0f, 0.0f}}};
  for (const Case& c : cases) {
    const glm::vec3 w = SelfieFaceWeights(c.v);
    EXPECT_NEAR(glm::distance(w, c.weights), 0.0f, 1e-6f) << c.v;
  }
  SelfiePlayerPose pose;
  pose.face.assign(25, -1);
  pose.face[0] = 1;   // "SKL_409_LPML"
  pose.face[12] = 7;  // the jaw, past the palette: skipped
  // A quarter turn about y makes an offset left in head space differ from one rotated into model
  // space.
  pose.headRotation = glm::mat3(glm::rotate(glm::mat4(1.0f), 90.0f * kDegrees, glm::vec3(0.0f, 1.0f, 0.0f)));
  std::vector<glm::mat4> skinning(3, glm::mat4(1.0f));
  ApplySelfieFace(skinning, pose, 2.0f);
  // At expression 2 the first weight is 1 and the third 1.3. The sum is (0.01005, 0.0121,
  // -0.00915), which the head's turn takes to (-0.00915, 0.0121, -0.01005).
  const glm::vec3 local = glm::vec3(0.0045f, 0.006f, -0.004f) * 1.8f + glm::vec3(0.0015f, 0.001f, -0.0015f) * 1.3f;
  EXPECT_NEAR(glm::distance(glm::vec3(skinning[1][3]), pose.headRotation * local), 0.0f, 1e-7f);
  EXPECT_EQ(skinning[0], glm::mat4(1.0f));
  EXPECT_EQ(skinning[2], glm::mat4(1.0f));
}

TEST(SelfiePlayer, TheDateFramesHerHeadAndEmptiesThePaletteWhenTheMotionFails) {
  // The motion set is shared, so motions loaded by an earlier test are dropped before this one
  // relies on having none.
  anim::PlayerMotionSet::Shared().Clear();
  NerithDate date(nullptr, nullptr, nullptr, nullptr);
  date.boneNames = {"SKL_000_WAIST", "SKL_004_HEAD"};
  date.bindPositions = {glm::vec3(0.0f), glm::vec3(0.0f, 0.6f, 0.0f)};
  // The head's matrix moves its bind position from 0.6 up to 0.7, the height passed to
  // SelfieViewOf below.
  date.boneMatrices = {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.1f, 0.0f))};
  date.PosePlayer();
  EXPECT_FALSE(date.selfieCamera);  // no selfie yet

  date.selfieStage = static_cast<std::int32_t>(SelfieStage::Posing);
  date.PosePlayer();
  ASSERT_TRUE(date.selfieCamera);
  const SelfieView v = SelfieViewOf({0.0f, 0.7f, 0.0f}, LoadSelfieFraming());
  EXPECT_NEAR(glm::distance(date.selfieEye, v.eye), 0.0f, 1e-6f);
  // The date's target is a point along the tilted look, one look vector from the eye, and not the
  // view's own target.
  EXPECT_NEAR(glm::distance(date.selfieTarget, v.eye + v.look), 0.0f, 1e-6f);
  EXPECT_EQ(date.selfieFov, LoadSelfieFraming().fov);

  ModelEntry player;
  date.playerModel = &player;
  // The palette starts with four matrices, so finding it empty afterwards proves that PosePlayer
  // cleared it.
  date.playerBones.assign(4, glm::mat4(1.0f));
  date.PosePlayer();
  EXPECT_TRUE(date.playerBones.empty());

  // The name has to match in full; a longer one with the same beginning does not count. With no
  // head to frame, the camera that was on must go off again.
  date.boneNames[1] = "SKL_004_HEAD2";
  date.PosePlayer();
  EXPECT_FALSE(date.selfieCamera);
}

}  // namespace
}  // namespace hv::game
