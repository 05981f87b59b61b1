/*
 * Checks CompareMotionRig, which poses a motion on a rig and a model's skeleton and compares the
 * bones with a JSON reference. The fixture serves the rig and model files through overrides in a
 * Vfs and also decodes its own copies, from which it computes the reference. An unchanged
 * reference therefore has to pass, and most tests change one thing in it or in the served files
 * and look at the counts and the first failure text. Run takes the reference through text and the
 * parser, so number formatting is part of the round trip.
 */
#include "tools/animtest/motion_rig_test.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/anim/fmdl_skeleton.h"
#include "formats/anim/motion.h"
#include "formats/anim/rig.h"
#include "support/anim/file_writers.h"
#include "support/anim/player_body.h"
#include "support/vfs/fake_overrides.h"
#include "tools/animtest/ref_json.h"
#include "vfs/vfs.h"

namespace hv::animtest {
namespace {

using test::RefJson;

// Has to equal what RigModelPath builds from "plr0_main0_def", or the comparison would look for
// the model under a path that is not served.
constexpr char kPlayerModel[] = "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl";

class MotionRigTest : public ::testing::Test {
 protected:
  // Also called again in the middle of a test, so it has to rebuild everything from the start: new
  // overrides, a newly loaded archive and newly found motion pointers.
  void SetUp() override {
    overrides_ = std::make_shared<test::FakeOverrides>();
    overrides_->Set(kFingerRigPath, test::anim::WriteRig(test::player::HumanoidRig()));
    overrides_->Set(kPlayerModel, test::player::HumanoidFmdl());
    vfs_.SetOverrides(overrides_);
    std::string error;
    // A walk that moves its root and holds the waist and feet, and one of no frames.
    ASSERT_TRUE(archive_.Load(test::anim::WriteMotionArchive({test::player::PlayerMotion(1, 20, true, {0, 0, 1}),
                                                              test::player::PlayerMotion(2, 0, true, {0, 0, 1})}),
                              &error))
        << error;
    walk_ = archive_.Find(1);
    still_ = archive_.Find(2);
    ASSERT_TRUE(walk_ && still_);
    // The same bytes as the served rig, so the fixture and the code under test evaluate equal
    // rigs.
    ASSERT_TRUE(rig_.Read(test::anim::WriteRig(test::player::HumanoidRig()), &error)) << error;
    ASSERT_TRUE(anim::ReadFmdlSkeleton(skeleton_, test::player::HumanoidFmdl()));
    // The map ties rig_ to skeleton_, so both have to be read before it is built.
    ASSERT_TRUE(rig_.MapBones(map_, skeleton_));
  }

  // The frame as the landed evaluation poses it.
  RefJson Frame(const anim::Gani& motion, double t) const {
    anim::RigValues values;
    anim::Pose pose;
    anim::PoseBuilder builder;
    rig_.Sample(motion, t, values, true);
    rig_.Evaluate(map_, skeleton_, values, pose, builder);
    RefJson frame = RefJson::Object();
    frame["frame"] = t;
    RefJson positions = RefJson::Array();
    RefJson rotations = RefJson::Array();
    // One entry for each bone, in skeleton order, because the comparison pairs bones by index.
    // Rotations are written x, y, z, w.
    for (std::size_t b = 0; b < skeleton_.BoneCount(); ++b) {
      const glm::vec3& p = pose.translations[b];
      const glm::quat& q = pose.rotations[b];
      positions.Push(RefJson::Array({p.x, p.y, p.z}));
      rotations.Push(RefJson::Array({q.x, q.y, q.z, q.w}));
    }
    frame["position"] = positions;
    frame["rotation"] = rotations;
    return frame;
  }

  // The skeleton argument changes only the name in the reference; the bone list and the poses
  // still come from the fixture's skeleton.
  RefJson Reference(const anim::Gani& motion, std::vector<double> frames, const char* skeleton = "plr0_main0_def") const {
    RefJson rig = RefJson::Object();
    rig["skeleton"] = skeleton;
    RefJson bones = RefJson::Array();
    for (const std::string& name : skeleton_.names) bones.Push(name);
    rig["bones"] = bones;
    RefJson list = RefJson::Array();
    for (double t : frames) list.Push(Frame(motion, t));
    rig["frames"] = list;
    RefJson root = RefJson::Object();
    root["rig"] = rig;
    return root;
  }

  // The parsed document stays in documents_ until the test ends, so it outlives each view made
  // here, and the unique_ptr keeps its address fixed while the vector grows. The parse is checked
  // with EXPECT because ASSERT cannot be used in a function that returns a value.
  RigReport Run(const RefJson& ref, const anim::Gani* motion = nullptr) {
    documents_.push_back(std::make_unique<RefDocument>());
    EXPECT_TRUE(documents_.back()->LoadText(ref.Dump()));
    return CompareMotionRig(motion ? *motion : *walk_, RefView::Root(*documents_.back()), vfs_);
  }

  std::shared_ptr<test::FakeOverrides> overrides_;
  Vfs vfs_;
  anim::MotionArchive archive_;
  // Not owned: found in archive_ by id, and to be found again after each load.
  const anim::Gani* walk_ = nullptr;
  const anim::Gani* still_ = nullptr;
  anim::Rig rig_;
  anim::Skeleton skeleton_;
  anim::BoneMap map_;
  std::vector<std::unique_ptr<RefDocument>> documents_;
};

// Folders and the extension are dropped, and the first three characters of the stem name the
// folder under chara. A shorter stem is used whole, so "ab" gives chara/ab, and an empty one
// leaves an empty folder name.
TEST(RigModelPath, TheStemNamesTheModel) {
  const char* model = "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl";
  EXPECT_EQ(RigModelPath("x/y/plr0_main0_def.fmdl"), model);
  EXPECT_EQ(RigModelPath("plr0_main0_def"), model);
  EXPECT_EQ(RigModelPath("plr0_main0_def.fmdl"), model);
  EXPECT_EQ(RigModelPath("ab"), "/Assets/qorv/chara/ab/Scenes/ab.fmdl");
  EXPECT_EQ(RigModelPath(""), "/Assets/qorv/chara//Scenes/.fmdl");
}

TEST_F(MotionRigTest, NoRigOrANullRigIsNotPresent) {
  RefJson none = RefJson::Object();
  none["frames"] = 3;
  EXPECT_FALSE(Run(none).present);
  none["rig"] = nullptr;
  const RigReport r = Run(none);
  EXPECT_FALSE(r.present);
  // No check at all may be counted, so that a reference without a rig cannot be taken for one that
  // was compared and passed.
  EXPECT_EQ(r.pose.count + r.relative.count, 0u);
}

TEST_F(MotionRigTest, ReferencesOfTheLandedEvaluationPass) {
  // 7.5 lies between two frames and 19 is the last of the walk's 20, so both interpolation and the
  // upper end are covered.
  const RigReport r = Run(Reference(*walk_, {0, 3, 7.5, 19}));
  ASSERT_TRUE(r.present);
  const std::uint64_t bones = skeleton_.BoneCount();
  EXPECT_EQ(r.pose.count, 1 + 4 * bones * 4);  // bone count; per frame and bone 3 positions and a rotation
  EXPECT_EQ(r.relative.count, 4 * bones);
  EXPECT_EQ(r.pose.failed, 0u) << r.pose.firstFailure;
  // Evaluating from values made relative to the pose puts every bone where it was.
  EXPECT_EQ(r.relative.failed, 0u) << r.relative.firstFailure;
  EXPECT_LT(r.relative.largest, 1e-4);
  // The full path names the same model.
  EXPECT_EQ(Run(Reference(*walk_, {3}, "x/y/plr0_main0_def.fmdl")).pose.failed, 0u);
}

// When the rig or the model cannot be used, the report is still present and holds exactly one
// failed pose check; neither of the two reference frames is run. The text names the model's path
// even when the rig is at fault, followed by the reader's message, which may be empty and then
// leaves a trailing space.
TEST_F(MotionRigTest, UnusableRigOrModelIsOneFailedPoseCheck) {
  overrides_->Set("/Assets/qorv/chara/bad/Scenes/bad.fmdl", {1, 2, 3});
  struct Case {
    const char* name;
    std::function<void()> setup;
    const char* skeleton;
    std::string failure;
  };
  const Case cases[] = {
      {"missing model", [] {}, "och0_main0_def",
       "rig or skeleton /Assets/qorv/chara/och/Scenes/och0_main0_def.fmdl unusable "},
      {"bad model", [] {}, "bad", "rig or skeleton /Assets/qorv/chara/bad/Scenes/bad.fmdl unusable "},
      {"missing rig", [this] { overrides_->Remove(kFingerRigPath); }, "plr0_main0_def",
       std::string("rig or skeleton ") + kPlayerModel + " unusable "},
      {"rig that does not read", [this] { overrides_->Set(kFingerRigPath, std::vector<std::uint8_t>(40, 0)); },
       "plr0_main0_def", std::string("rig or skeleton ") + kPlayerModel + " unusable not a rig file"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setup();
    const RigReport r = Run(Reference(*walk_, {1, 2}, c.skeleton));
    EXPECT_TRUE(r.present) << c.name;
    EXPECT_EQ(r.pose.count, 1u) << c.name;
    EXPECT_EQ(r.pose.failed, 1u) << c.name;
    EXPECT_EQ(r.pose.firstFailure, c.failure) << c.name;
    EXPECT_EQ(r.relative.count, 0u) << c.name;
  }
}

TEST_F(MotionRigTest, ABoneListOfAnotherLengthFailsOnceAndTheFramesStillRun) {
  RefJson ref = Reference(*walk_, {3});
  // Removing the first name shifts all the others by one, yet only the length check fails: names
  // are not compared, and the frames still pair bones by index.
  ref["rig"]["bones"].EraseAt(0);
  const RigReport r = Run(ref);
  EXPECT_EQ(r.pose.failed, 1u);
  EXPECT_EQ(r.pose.firstFailure, fmt::format("bone count mine {} ref {}", skeleton_.BoneCount(), skeleton_.BoneCount() - 1));
  EXPECT_EQ(r.pose.count, 1 + skeleton_.BoneCount() * 4);
}

TEST_F(MotionRigTest, PositionAndRotationDifferences) {
  const std::size_t foot = static_cast<std::size_t>(skeleton_.FindBone("SKL_032_LFOOT"));
  {
    RefJson ref = Reference(*walk_, {3});
    // Index 1 is y, which the failure text calls p1. Only this component fails; the other two and
    // the rotation still pass.
    RefJson& y = ref["rig"]["frames"][0]["position"][foot][1];
    y = y.number() + 1e-3;
    const RigReport r = Run(ref);
    EXPECT_EQ(r.pose.failed, 1u);
    EXPECT_TRUE(r.pose.firstFailure.starts_with("frame 3 SKL_032_LFOOT p1 mine ")) << r.pose.firstFailure;
  }
  {
    RefJson ref = Reference(*walk_, {3});
    RefJson& q = ref["rig"]["frames"][0]["rotation"][foot];
    // q and -q are the same rotation, so a reference with all four signs turned has to pass.
    for (std::size_t c = 0; c < 4; ++c) q[c] = -q[c].number();
    EXPECT_EQ(Run(ref).pose.failed, 0u);
  }
  {
    RefJson ref = Reference(*walk_, {3});
    RefJson& q = ref["rig"]["frames"][0]["rotation"][foot];
    // The reference is not normalised first. For a unit q the dot product with 1.01 q is 1.01, and
    // 1 - 1.01 = -0.01 is the value in the text.
    for (std::size_t c = 0; c < 4; ++c) q[c] = q[c].number() * 1.01;
    const RigReport r = Run(ref);
    EXPECT_EQ(r.pose.failed, 1u);
    EXPECT_TRUE(r.pose.firstFailure.starts_with("frame 3 SKL_032_LFOOT rotation mine -0.0100")) << r.pose.firstFailure;
  }
}

TEST_F(MotionRigTest, FramesPastTheMotionAreSkippedUnlessItHasNoFrames) {
  // The walk has frames 0 to 19, so 20 and 25 are both past its end.
  RefJson ref = Reference(*walk_, {2, 20, 25});
  const RigReport r = Run(ref);
  // There is one relative check for each bone and frame, so this count tells how many frames were
  // run.
  EXPECT_EQ(r.relative.count, skeleton_.BoneCount());  // only frame 2
  EXPECT_EQ(r.pose.failed, 0u) << r.pose.firstFailure;

  // With a frame count of 0 there is no end to be past, so all three frames are evaluated.
  const RigReport still = Run(Reference(*still_, {0, 20, 25}), still_);
  EXPECT_EQ(still.relative.count, 3 * skeleton_.BoneCount());
  EXPECT_EQ(still.pose.failed, 0u) << still.pose.firstFailure;
}

TEST_F(MotionRigTest, AMissingPositionArraySkipsThePoseChecksButNotTheRelativeOnes) {
  RefJson ref = Reference(*walk_, {4});
  ref["rig"]["frames"][0].Erase("position");
  const RigReport r = Run(ref);
  // Only the bone count check is left. The relative checks compare the program's own two
  // evaluations, so they do not need the reference's positions.
  EXPECT_EQ(r.pose.count, 1u);
  EXPECT_EQ(r.relative.count, skeleton_.BoneCount());
}

}  // namespace
}  // namespace hv::animtest
