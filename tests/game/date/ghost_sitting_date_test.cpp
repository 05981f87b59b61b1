// The date's sitting pose from the bathtub model: a skinned ghost of ours at
// her base path and a posed, unskinned copy of her served at the bathtub
// path inside a package at the hallway package's path.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/date/ghost_pose.h"
#include "game/date/nerith_date.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_nerith.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

glm::mat4 About(float degrees, glm::vec3 axis, glm::vec3 p) {
  return glm::translate(glm::mat4(1.0f), p) * glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis) *
         glm::translate(glm::mat4(1.0f), -p);
}

// Her trunk, head, shoulders, arms and legs, twelve vertices firmly on each
// bone; `pose` seats her (thighs forward, head bowed, chest turned) and
// tilts her back by 35 degrees about X.
struct SeatedRig {
  test::SkinRig her;
  std::vector<glm::mat4> pose;

  SeatedRig() {
    her.bones = {{"SKL_000_WAIST", -1, {0, 1.0f, 0}},  {"SKL_001_SPINE", 0, {0, 1.1f, 0}},
                 {"SKL_002_CHEST", 1, {0, 1.3f, 0}},   {"SKL_003_NECK", 2, {0, 1.5f, 0}},
                 {"SKL_004_HEAD", 3, {0, 1.6f, 0}},    {"SKL_010_LSHLD", 2, {0.1f, 1.45f, 0}},
                 {"SKL_011_LUARM", 5, {0.25f, 1.45f, 0}}, {"SKL_020_RSHLD", 2, {-0.1f, 1.45f, 0}},
                 {"SKL_021_RUARM", 7, {-0.25f, 1.45f, 0}}, {"SKL_030_LTHIGH", 0, {0.1f, 0.95f, 0}},
                 {"SKL_031_LLEG", 9, {0.1f, 0.5f, 0}}};
    her.materials = {"ocho_body"};
    const glm::mat4 tilt = glm::translate(glm::mat4(1.0f), {0.4f, -0.2f, 1.5f}) *
                           glm::rotate(glm::mat4(1.0f), glm::radians(35.0f), glm::vec3(1, 0, 0));
    std::vector<glm::mat4> local(her.bones.size(), glm::mat4(1.0f));
    local[2] = About(12.0f, {0, 1, 0}, her.bones[2].position);
    local[3] = About(25.0f, {1, 0, 0}, her.bones[3].position);
    local[6] = About(-50.0f, {0, 0, 1}, her.bones[6].position);
    local[9] = About(-90.0f, {1, 0, 0}, her.bones[9].position);
    local[10] = About(90.0f, {1, 0, 0}, her.bones[10].position);
    pose.resize(her.bones.size());
    for (std::size_t b = 0; b < pose.size(); ++b) {
      const int p = her.bones[b].parent;
      pose[b] = (p >= 0 ? pose[static_cast<std::size_t>(p)] : tilt) * local[b];
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> offset(-0.04f, 0.04f);
    test::RigMesh mesh;
    for (std::size_t b = 0; b < her.bones.size(); ++b) {
      for (int k = 0; k < 12; ++k) {
        test::RigVertex v;
        v.position = her.bones[b].position + glm::vec3(offset(rng), offset(rng), offset(rng));
        const std::size_t n = mesh.vertices.size();
        v.uv = {0.01f + 0.03f * static_cast<float>(n % 30), 0.01f + 0.03f * static_cast<float>(n / 30)};
        v.bone = static_cast<std::uint8_t>(b);
        mesh.vertices.push_back(v);
        if (k % 3 == 2) {
          const auto last = static_cast<std::uint16_t>(n);
          mesh.indices.insert(mesh.indices.end(), {static_cast<std::uint16_t>(last - 2),
                                                   static_cast<std::uint16_t>(last - 1), last});
        }
      }
    }
    her.meshes.push_back(std::move(mesh));
  }

  // Her vertices posed, unskinned; `uvShift` moves every texture coordinate
  // so that nothing pairs.
  test::SkinRig Bathtub(float uvShift = 0.0f) const {
    test::SkinRig still = her;
    still.skinned = false;
    for (test::RigVertex& v : still.meshes[0].vertices) {
      v.position = glm::vec3(pose[v.bone] * glm::vec4(v.position, 1.0f));
      v.uv += glm::vec2(uvShift);
    }
    return still;
  }
};

class GhostSittingDate : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNerithBathtubFit();
    overrides->Set(std::string(kNerithDateModelPath), test::WriteSkinRig(rig.her));
    vfs.SetOverrides(overrides);
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
  }
  void TearDown() override {
    cache.reset();
    ResetNerithBathtubFit();
  }
  void ServeBathtub(float uvShift = 0.0f) {
    test::FpkWriter fpk;
    fpk.Add(std::string(kNerithBathtubPath), test::WriteSkinRig(rig.Bathtub(uvShift)));
    overrides->Set(std::string(kNerithBathtubPackage), fpk.Build());
  }
  // A date with the base model's skeleton, its sitting pose fitted.
  std::unique_ptr<NerithDate> Fitted() {
    auto date = std::make_unique<NerithDate>(&vfs, cache.get(), nullptr, nullptr);
    const ModelEntry* base = cache->Get(kNerithDateModelPath);
    EXPECT_NE(base, nullptr);
    if (base == nullptr) return date;
    date->boneNames = base->skeleton.names;
    date->boneParents.assign(base->skeleton.parents.begin(), base->skeleton.parents.end());
    date->bindPositions = base->skeleton.bindPositions;
    date->FitSittingPose();
    return date;
  }
  std::size_t InfoLines(std::string_view part) const {
    std::size_t n = 0;
    for (const std::string& line : log.Lines("info")) n += line.find(part) != std::string::npos;
    return n;
  }
  std::size_t PackageLines() const { return InfoLines("read for the sitting pose"); }

  const SeatedRig rig;
  test::LogCapture log;
  std::shared_ptr<test::FakeOverrides> overrides = std::make_shared<test::FakeOverrides>();
  Vfs vfs;
  test::FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
};

TEST_F(GhostSittingDate, FirstDateFitsFromTheHallwayPackageAndForgetsIt) {
  ServeBathtub();
  const std::unique_ptr<NerithDate> first = Fitted();
  EXPECT_TRUE(log.Contains(fmt::format("nerith date: {} read for the sitting pose", kNerithBathtubPackage)))
      << log.Text();
  EXPECT_FALSE(log.Contains("(not found)")) << log.Text();
  EXPECT_EQ(first->poseDescription,
            "the bathtub Nerith's fit (trunk turned 35 degrees upright; spine, neck, head and shoulders set straight)")
      << log.Text();
  // The same pose as the known seating set upright.
  std::vector<glm::mat4> expected;
  std::string text;
  std::vector<std::string> names;
  std::vector<std::int32_t> parents;
  std::vector<glm::vec3> bind;
  for (const test::RigBone& b : rig.her.bones) {
    names.push_back(b.name);
    parents.push_back(b.parent);
    bind.push_back(b.position);
  }
  ASSERT_TRUE(SittingPoseFromFit(rig.pose, {names, parents, bind}, expected, text));
  ASSERT_EQ(first->sittingPose.size(), expected.size());
  for (std::size_t b = 0; b < expected.size(); ++b) {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(first->sittingPose[b][c][r], expected[b][c][r], 1e-3f) << names[b];
    }
  }
  EXPECT_EQ(first->boneMatrices.size(), expected.size());
  // The package is gone again.
  EXPECT_FALSE(vfs.Read(kNerithBathtubPath).has_value());

  // A second date reads nothing and logs no package line.
  const std::size_t lines = PackageLines();
  const std::unique_ptr<NerithDate> second = Fitted();
  EXPECT_EQ(PackageLines(), lines);
  EXPECT_EQ(second->poseDescription, first->poseDescription);
  EXPECT_EQ(second->sittingPose, first->sittingPose);
}

// The hallway's package loaded by someone else (a stage, a prefetch) and
// without the bathtub Nerith (a mod's repacked package): the fit finds no
// model there and leaves the package loaded for its reader.
TEST_F(GhostSittingDate, TheFitLeavesAPackageItDidNotLoadLoaded) {
  test::FpkWriter fpk;
  fpk.Add("/Assets/x/other.fmdl", test::WriteSkinRig(rig.her));
  overrides->Set(std::string(kNerithBathtubPackage), fpk.Build());
  const std::shared_ptr<ZelkPackage> stage = vfs.LoadPackage(kNerithBathtubPackage);
  ASSERT_NE(stage, nullptr);
  const std::unique_ptr<NerithDate> date = Fitted();
  EXPECT_TRUE(vfs.HasPackage(kNerithBathtubPackage));
  EXPECT_TRUE(vfs.Read("/Assets/x/other.fmdl").has_value());
  EXPECT_EQ(PackageLines(), 0u) << log.Text();
}

TEST_F(GhostSittingDate, NoPackageOrARejectedFitGivesTheBuiltInPoseForTheProcess) {
  for (bool served : {false, true}) {
    ResetNerithBathtubFit();
    if (served) ServeBathtub(0.5f);  // nothing pairs: the fit is rejected
    const std::string line = fmt::format("nerith date: {} read for the sitting pose (not found)", kNerithBathtubPackage);
    const std::size_t notFound = InfoLines(line);
    const std::unique_ptr<NerithDate> first = Fitted();
    EXPECT_EQ(first->poseDescription, kBuiltInSittingPoseText) << served;
    EXPECT_EQ(InfoLines(line) - notFound, served ? 0u : 1u) << log.Text();
    EXPECT_FALSE(vfs.Read(kNerithBathtubPath).has_value());
    const std::size_t lines = PackageLines();
    ServeBathtub();  // even a good model now is not tried again
    EXPECT_EQ(Fitted()->poseDescription, kBuiltInSittingPoseText);
    EXPECT_EQ(PackageLines(), lines);
    overrides = std::make_shared<test::FakeOverrides>();
    overrides->Set(std::string(kNerithDateModelPath), test::WriteSkinRig(rig.her));
    vfs.SetOverrides(overrides);
  }
}

}  // namespace
}  // namespace hv::game
