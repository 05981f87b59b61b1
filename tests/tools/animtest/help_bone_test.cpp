/*
 * Tests CompareHelpBonePoses with reference documents whose expected poses come from evaluating
 * the help-bone table directly. The fixture serves a table and a model through fake overrides and
 * also parses the same data into its own skeleton and table. A test builds an input pose, drives
 * it through that table, writes both poses as JSON and has the comparison load the two files by
 * path. The tests then disturb one thing at a time, such as a file, a rotation or an array length,
 * and check the counts and the first failure text.
 */
#include "tools/animtest/help_bone_test.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "formats/anim/fmdl_skeleton.h"
#include "formats/anim/help_bones.h"
#include "support/anim/file_writers.h"
#include "support/anim/player_body.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::animtest {
namespace {

constexpr char kTable[] = "/Assets/qorv/chara/t/body.frdv";
constexpr char kModel[] = "/Assets/qorv/chara/t/body.fmdl";

// Two parallel arrays indexed by bone in skeleton order. Their lengths normally equal the bone
// count, but ShortAndLongPoseArrays makes them differ on purpose.
struct Pose {
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> positions;
};

class HelpBonePoseTest : public ::testing::Test {
 protected:
  // The files behind vfs_ and the parsed skeleton_ and table_ come from the same builders, which
  // is what makes Driven a valid expectation. The test keeps its own pointer to the overrides, so
  // it can add or replace a file after this has run.
  void SetUp() override {
    overrides_ = std::make_shared<test::FakeOverrides>();
    overrides_->Set(kTable, test::anim::WriteFrdv(test::player::HumanoidHelpBones()));
    overrides_->Set(kModel, test::player::HumanoidFmdl());
    vfs_.SetOverrides(overrides_);
    ASSERT_TRUE(anim::ReadFmdlSkeleton(skeleton_, test::player::HumanoidFmdl()));
    std::string error;
    ASSERT_TRUE(table_.Read(test::anim::WriteFrdv(test::player::HumanoidHelpBones()), &error)) << error;
  }

  // A pose with every bone turned a little about its own axis.
  Pose InputPose(float amount) const {
    Pose pose;
    for (std::size_t i = 0; i < skeleton_.BoneCount(); ++i) {
      // Using i + 1 keeps bone 0 from staying at rest and gives each bone a different turn. With
      // amount 0.01, bone 0 gets f = 0.01, hence x = 0.001 before normalizing and a shift of
      // 0.0001 along x.
      const float f = amount * static_cast<float>(i + 1);
      pose.rotations.push_back(glm::normalize(glm::quat(1.0f, 0.1f * f, 0.05f * f, -0.07f * f)));
      pose.positions.push_back(skeleton_.bindPositions[i] + glm::vec3(0.01f * f, 0.0f, 0.0f));
    }
    return pose;
  }

  // Evaluate changes the arrays in place. The pose is taken by value, so the caller's input stays
  // as it was and can be written next to the result.
  Pose Driven(Pose pose) const {
    table_.Evaluate(skeleton_.bindOffsets, pose.rotations, pose.positions);
    return pose;
  }

  // Written as x, y, z, w, although the glm::quat constructor takes w first. Nine significant
  // digits are enough for a float to survive the trip through text unchanged.
  static std::string Quats(const std::vector<glm::quat>& q) {
    std::string out = "[";
    for (std::size_t i = 0; i < q.size(); ++i) {
      out += fmt::format("{}[{:.9g}, {:.9g}, {:.9g}, {:.9g}]", i ? ", " : "", q[i].x, q[i].y, q[i].z, q[i].w);
    }
    return out + "]";
  }
  static std::string Vecs(const std::vector<glm::vec3>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      out += fmt::format("{}[{:.9g}, {:.9g}, {:.9g}]", i ? ", " : "", v[i].x, v[i].y, v[i].z);
    }
    return out + "]";
  }
  static std::string PoseJson(const Pose& in, const Pose& out) {
    return fmt::format(R"({{"rotation": {}, "position": {}, "outRotation": {}, "outPosition": {}}})",
                       Quats(in.rotations), Vecs(in.positions), Quats(out.rotations), Vecs(out.positions));
  }
  // The poses text is pasted in as is, so several poses must already be joined by commas, and an
  // empty string gives an empty array. Doubled braces in the format are literal ones.
  static std::string Document(const std::string& poses, const char* table = kTable, const char* model = kModel) {
    return fmt::format(R"({{"frdv": "{}", "fmdl": "{}", "poses": [{}]}})", table, model, poses);
  }

  // The document stays alive until the comparison has returned, since the view refers to it.
  // EXPECT_TRUE is used because the ASSERT macros cannot be used in a function that returns a
  // value.
  HelpBoneReport Run(const std::string& json) {
    auto document = std::make_unique<RefDocument>();
    EXPECT_TRUE(document->LoadText(json));
    return CompareHelpBonePoses(RefView::Root(*document), vfs_);
  }

  std::shared_ptr<test::FakeOverrides> overrides_;
  Vfs vfs_;
  anim::Skeleton skeleton_;
  anim::HelpBones table_;
};

TEST_F(HelpBonePoseTest, UnusableInputsFailOneRotationCheck) {
  overrides_->Set("/bad.frdv", {1, 2, 3});
  struct Case {
    const char* table;
    const char* model;
    std::string failure;
  };
  // Both paths appear in the message whichever file is at fault. The text after "unusable " is the
  // table reader's error, so it is empty for a missing file or a bad model and the expected
  // strings end in a space.
  const Case cases[] = {
      {"/missing.frdv", kModel, fmt::format("/missing.frdv or {} unusable ", kModel)},
      {kTable, "/missing.fmdl", fmt::format("{} or /missing.fmdl unusable ", kTable)},
      {"/bad.frdv", kModel, fmt::format("/bad.frdv or {} unusable not an FRDV file", kModel)},
      {kTable, "/bad.frdv", fmt::format("{} or /bad.frdv unusable ", kTable)},
  };
  for (const Case& c : cases) {
    const HelpBoneReport r = Run(Document("", c.table, c.model));
    EXPECT_EQ(r.rotation.count, 1u) << c.failure;
    EXPECT_EQ(r.rotation.failed, 1u) << c.failure;
    EXPECT_EQ(r.rotation.firstFailure, c.failure);
    EXPECT_EQ(r.position.count, 0u);
  }
}

TEST_F(HelpBonePoseTest, PosesOfTheLandedEvaluationPass) {
  const Pose a = InputPose(0.01f);
  const Pose b = InputPose(-0.02f);
  const HelpBoneReport r = Run(Document(PoseJson(a, Driven(a)) + ", " + PoseJson(b, Driven(b))));
  const std::uint64_t bones = skeleton_.BoneCount();
  EXPECT_EQ(r.rotation.count, 1 + 2 * bones);  // the entry-type check and one per bone and pose
  EXPECT_EQ(r.position.count, 2 * bones);
  EXPECT_EQ(r.rotation.failed, 0u) << r.rotation.firstFailure;
  EXPECT_EQ(r.position.failed, 0u) << r.position.firstFailure;
  // The help bones really move: the input pose itself is not the answer.
  EXPECT_GT(Run(Document(PoseJson(a, a))).rotation.failed, 0u);
}

TEST_F(HelpBonePoseTest, RotationOffByTwoTenThousandthsFailsNegatedPasses) {
  const Pose in = InputPose(0.01f);
  Pose out = Driven(in);
  Pose negated = out;
  // q and -q describe the same rotation, so a comparison by component would fail here while one by
  // angle passes.
  for (glm::quat& q : negated.rotations) q = -q;
  EXPECT_EQ(Run(Document(PoseJson(in, negated))).rotation.failed, 0u);

  // Multiplying on the right turns bone 41 by 0.0002 radians about its own z axis. Exactly one
  // failure shows that the limit lies below this angle and that the other bones are unaffected.
  // The message is matched by prefix because the digits after 0.0002 depend on rounding.
  out.rotations[41] = glm::normalize(out.rotations[41] * glm::angleAxis(2e-4f, glm::vec3(0, 0, 1)));
  const HelpBoneReport r = Run(Document(PoseJson(in, out)));
  EXPECT_EQ(r.rotation.failed, 1u);
  EXPECT_TRUE(r.rotation.firstFailure.starts_with("pose 0 SKL_200_LKNEE_HELP rotation mine 0.0002"))
      << r.rotation.firstFailure;
}

TEST_F(HelpBonePoseTest, UnknownEntryTypesFailOneCheckAndThePosesStillRun) {
  auto entries = test::player::HumanoidHelpBones();
  entries.push_back({.kind = 5});
  // Only the served file gains the extra entry; table_ was read in SetUp and still holds the
  // original ones. With Driven as the expectation, the single failure shows that the unknown entry
  // changes no bone.
  overrides_->Set(kTable, test::anim::WriteFrdv(entries));
  const Pose in = InputPose(0.01f);
  const HelpBoneReport r = Run(Document(PoseJson(in, Driven(in))));
  EXPECT_EQ(r.rotation.failed, 1u);
  EXPECT_EQ(r.rotation.firstFailure, "1 entries of unknown types");
  EXPECT_EQ(r.rotation.count, 1 + skeleton_.BoneCount());
}

TEST_F(HelpBonePoseTest, ShortAndLongPoseArrays) {
  // A rotation list longer than the skeleton compares the skeleton's bones.
  Pose in = InputPose(0.01f);
  Pose out = Driven(in);
  Pose longIn = in;
  longIn.rotations.push_back(glm::quat(1, 0, 0, 0));
  const HelpBoneReport longer = Run(Document(PoseJson(longIn, out)));
  // The surplus rotation adds no check: the count stays at one per bone.
  EXPECT_EQ(longer.position.count, skeleton_.BoneCount());
  EXPECT_EQ(longer.rotation.failed, 0u) << longer.rotation.firstFailure;

  // A short position list drives the missing bones from the origin.
  Pose shortIn = in;
  shortIn.positions.resize(10);
  Pose fromOrigin = shortIn;
  // Resizing keeps the first ten positions and fills the rest with zeros, while the document lists
  // just ten. The results agree only if the comparison fills the gap in the same way, and not with
  // bind positions.
  fromOrigin.positions.resize(skeleton_.BoneCount(), glm::vec3(0.0f));
  const HelpBoneReport shorter = Run(Document(PoseJson(shortIn, Driven(fromOrigin))));
  EXPECT_EQ(shorter.position.failed, 0u) << shorter.position.firstFailure;
  EXPECT_EQ(shorter.rotation.failed, 0u) << shorter.rotation.firstFailure;

  // No poses: only the entry-type check.
  const HelpBoneReport none = Run(Document(""));
  EXPECT_EQ(none.rotation.count, 1u);
  EXPECT_EQ(none.position.count, 0u);
}

}  // namespace
}  // namespace hv::animtest
