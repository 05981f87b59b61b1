/*
 * Checks that RigCache turns a model path into one shared skeleton and remembers failures as well
 * as successes. The fixture mounts a synthetic game from a scratch directory and lays in-memory
 * overrides over it, whose lookup counts show how often a path was really read. Each test builds
 * its own cache on that file system, so entries and counts start from nothing.
 */
#include "render/models/rig_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_model.h"
#include "vfs/vfs.h"

namespace hv::anim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kRig[] = "/Assets/qorv/t/rig.fmdl";
constexpr char kJunk[] = "/Assets/qorv/t/junk.fmdl";
constexpr char kMissing[] = "/Assets/qorv/t/none.fmdl";

// Three bones: hips (root) <- spine <- head.
std::vector<std::uint8_t> RigModel() {
  test::FmdlWriter w;
  // 0xFFFF marks a bone without a parent; the skeleton reports it as -1.
  w.AddBone("hips", 0xFFFF, {0, 1, 0});
  w.AddBone("spine", 0, {0, 1.5f, 0});
  w.AddBone("head", 1, {0, 2, 0});
  return w.Write().bytes;
}

class RigCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    overrides->Put(kRig, RigModel());
    // Present but unparsable, so the lookup succeeds and the failure comes from reading the model.
    overrides->Put(kJunk, std::vector<std::uint8_t>(200, 0x5A));
    vfs.SetOverrides(overrides);
  }

  // Members are destroyed in reverse order, so vfs goes before the directory it has mounted.
  test::ScratchDir dir;
  std::shared_ptr<test::MemoryOverrides> overrides = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
};

TEST_F(RigCacheTest, TheSamePathGivesTheSameSkeletonReadOnce) {
  RigCache rigs(vfs);
  const std::shared_ptr<const Skeleton> first = rigs.Get(kRig);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(rigs.Get(kRig), first);
  EXPECT_EQ(overrides->Lookups(kRig), 1);
  EXPECT_THAT(first->names, ElementsAre("hips", "spine", "head"));
  EXPECT_THAT(first->parents, ElementsAre(-1, 0, 1));
  // Offsets are relative to the parent: head at y 2 less spine at y 1.5 gives 0.5, exact in binary
  // floats.
  EXPECT_EQ(first->bindOffsets[2], glm::vec3(0, 0.5f, 0));
  EXPECT_EQ(first->FindBone("head"), 2);
  EXPECT_EQ(first->FindBoneByCode(HashName32("spine")), 1);
  // A bone the rig lacks.
  EXPECT_EQ(first->FindBone("tail"), -1);
  EXPECT_EQ(first->FindBoneByCode(HashName32("tail")), -1);
}

TEST_F(RigCacheTest, ReadsModelsFromTheGameArchives) {
  RigCache rigs(vfs);
  const std::shared_ptr<const Skeleton> rig = rigs.Get(test::kSyntheticModelPath);
  ASSERT_NE(rig, nullptr);
  EXPECT_THAT(rig->names, ElementsAre("root", "arm"));
  EXPECT_EQ(rig->parents[rig->FindBone("arm")], rig->FindBone("root"));
}

TEST_F(RigCacheTest, MissingAndUnreadableModelsGiveNullAndAreNotReadAgain) {
  test::LogCapture log;
  RigCache rigs(vfs);
  // An empty path leaves no entry and no warning, as the size of 2 and the two log lines below
  // show.
  EXPECT_EQ(rigs.Get(""), nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rigs.Get(kMissing), nullptr);
    EXPECT_EQ(rigs.Get(kJunk), nullptr);
  }
  EXPECT_EQ(overrides->Lookups(kMissing), 1);
  EXPECT_EQ(overrides->Lookups(kJunk), 1);
  EXPECT_EQ(rigs.size(), 2u);
  const std::vector<std::string> warnings = log.Lines("warn");
  // Two rounds of requests, yet one warning per path, in the order first asked.
  EXPECT_THAT(warnings, ElementsAre(HasSubstr("rig cache: /Assets/qorv/t/none.fmdl not found"),
                                    HasSubstr("rig cache: /Assets/qorv/t/junk.fmdl is not a readable model file")));
}

}  // namespace
}  // namespace hv::anim
