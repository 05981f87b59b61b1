/*
 * Writes small models with FmdlWriter and checks the skeleton read back from them: parents, name
 * hashes, bind positions and offsets. The offsets are derived from the positions of a bone and its
 * parent. Input that is not a model must be refused.
 */
#include "formats/anim/fmdl_skeleton.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/name_hash.h"
#include "support/formats/fmdl_writer.h"

namespace hv::anim {
namespace {

TEST(FmdlSkeleton, BonesBecomeTheSkeleton) {
  test::FmdlWriter w;
  w.AddBone("Root", 0xFFFF, {0, 1, 0});
  w.AddBone("Spine", 0, {0, 2, 0.5f});
  w.AddBone("Head", 1, {0, 3, 0.5f});
  w.AddBone("Loose", 7, {4, 4, 4});  // parent after it: offset is its own position
  const auto image = w.Write();

  Skeleton s;
  ASSERT_TRUE(ReadFmdlSkeleton(s, image.bytes));
  ASSERT_EQ(s.BoneCount(), 4u);
  EXPECT_EQ(s.names[2], "Head");
  // 0xFFFF in the file becomes -1. The 7 is kept as it is, although there are only four bones.
  EXPECT_EQ(s.parents, (std::vector<std::int16_t>{-1, 0, 1, 7}));
  EXPECT_EQ(s.codes[1], HashName32("Spine"));
  EXPECT_EQ(s.FindBoneByCode(HashName32("Head")), 2);
  EXPECT_EQ(s.bindPositions[1], glm::vec3(0, 2, 0.5f));
  EXPECT_EQ(s.bindOffsets[0], glm::vec3(0, 1, 0));
  // Own position minus the parent's: (0, 2, 0.5) - (0, 1, 0) = (0, 1, 0.5).
  EXPECT_EQ(s.bindOffsets[1], glm::vec3(0, 1, 0.5f));
  EXPECT_EQ(s.bindOffsets[2], glm::vec3(0, 1, 0));
  EXPECT_EQ(s.bindOffsets[3], glm::vec3(4, 4, 4));

  // The other argument order reads the same.
  Skeleton t;
  ASSERT_TRUE(ReadFmdlSkeleton(std::span<const std::uint8_t>(image.bytes), t));
  EXPECT_EQ(t.names, s.names);
}

TEST(FmdlSkeleton, NotAModelLeavesTheSkeletonEmpty) {
  Skeleton s;
  // Left over from an earlier use; the failed read has to remove it.
  s.names = {"stale"};
  const std::vector<std::uint8_t> shortBytes(63, 0);
  EXPECT_FALSE(ReadFmdlSkeleton(s, shortBytes));
  EXPECT_EQ(s.BoneCount(), 0u);
  // Long enough at 64 bytes, so here the zero magic is the reason for the refusal.
  std::vector<std::uint8_t> wrongMagic(64, 0);
  EXPECT_FALSE(ReadFmdlSkeleton(s, wrongMagic));
}

}  // namespace
}  // namespace hv::anim
