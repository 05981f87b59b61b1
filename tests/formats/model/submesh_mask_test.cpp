#include "formats/model/submesh_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/name_hash.h"
#include "formats/model/fmdl.h"
#include "support/formats/fmdl_writer.h"

namespace hv {
namespace {

std::uint64_t Code(const std::string& name) { return HashName48(name); }

// body (root) <- head <- hair, arm (root); a 66-group chain c0 <- c1 <- ...
// <- c65; a group whose parent is past the list and one that is its own
// parent. Submesh i belongs to the group named in kSubmeshGroups[i].
MeshData Fixture() {
  MeshData mesh;
  auto group = [&](const std::string& name, std::int16_t parent) {
    mesh.groups.push_back({Code(name), parent});
    return static_cast<std::uint16_t>(mesh.groups.size() - 1);
  };
  const std::uint16_t body = group("body", -1);
  const std::uint16_t head = group("head", body);
  const std::uint16_t hair = group("hair", head);
  const std::uint16_t arm = group("arm", -1);
  std::uint16_t link = group("c0", -1);
  const std::uint16_t chainRoot = link;
  for (int i = 1; i <= 65; ++i) link = group("c" + std::to_string(i), static_cast<std::int16_t>(link));
  const std::uint16_t stray = group("stray", 30000);
  const std::uint16_t loop = group("loop", -1);
  mesh.groups[loop].parent = static_cast<std::int16_t>(loop);
  // Submeshes 0..6: body, head, hair, arm, c64, c65, stray; 7: loop;
  // 8: a group index past the list.
  for (std::uint16_t g : {body, head, hair, arm, static_cast<std::uint16_t>(chainRoot + 64),
                          static_cast<std::uint16_t>(chainRoot + 65), stray, loop, std::uint16_t{9999}}) {
    SubMesh s;
    s.group = g;
    mesh.submeshes.push_back(s);
  }
  return mesh;
}

struct MaskCase {
  const char* what;
  std::vector<std::string> names;
  std::uint64_t bits;  // of word 0; the other words stay zero
};

class SubmeshMaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SubmeshMaskTable, MarksTheSubmeshesUnderTheNamedGroups) {
  const MaskCase& c = GetParam();
  std::vector<std::uint64_t> codes;
  for (const std::string& n : c.names) codes.push_back(Code(n));
  EXPECT_EQ(SubmeshMaskUnderBones(Fixture(), codes), (SubmeshMask{c.bits, 0, 0, 0})) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubmeshMaskTable,
    ::testing::Values(MaskCase{"empty set", {}, 0}, MaskCase{"unknown name", {"nobody"}, 0},
                      MaskCase{"a leaf group", {"hair"}, 0b100},
                      MaskCase{"a group and its child groups", {"head"}, 0b110},
                      MaskCase{"a root and everything below", {"body"}, 0b111},
                      MaskCase{"two sets of groups", {"arm", "head"}, 0b1110},
                      // c64 is 64 parent links below c0, c65 is 65.
                      MaskCase{"the 64-step limit", {"c0"}, 0b010000},
                      MaskCase{"inside the limit", {"c1"}, 0b110000},
                      // The stray group's parent is past the list: it is a root.
                      MaskCase{"parent past the list", {"stray"}, 0b1000000},
                      MaskCase{"its own parent", {"loop"}, 0b10000000},
                      MaskCase{"a chain's leaf and another root", {"c65", "arm"}, 0b101000}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return "Case" + std::to_string(info.index); });

// Only 256 bits exist: submeshes from 256 on are left out and nothing is
// written past the mask.
TEST(SubmeshMask, SubmeshesPast255HaveNoBit) {
  MeshData mesh;
  mesh.groups.push_back({Code("all"), -1});
  mesh.submeshes.resize(300);
  const std::uint64_t codes[] = {Code("all")};
  const SubmeshMask mask = SubmeshMaskUnderBones(mesh, codes);
  EXPECT_EQ(mask, (SubmeshMask{~0ull, ~0ull, ~0ull, ~0ull}));

  mesh.submeshes.resize(130);
  EXPECT_EQ(SubmeshMaskUnderBones(mesh, codes), (SubmeshMask{~0ull, ~0ull, 0b11, 0}));
}

TEST(SubmeshMask, AMeshWithoutGroupsGivesZero) {
  MeshData mesh;
  mesh.submeshes.resize(3);
  const std::uint64_t codes[] = {Code("body")};
  EXPECT_EQ(SubmeshMaskUnderBones(mesh, codes), (SubmeshMask{}));
}

// End to end from a model file: the group codes the reader keeps are the
// HashName48 codes callers make of the names.
TEST(SubmeshMask, WorksOnTheGroupsOfARealModel) {
  test::FmdlWriter w;
  w.AddMeshGroup("body", 0xFFFF);
  w.AddMeshGroup("head", 0);
  const std::array<float, 3> pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint16_t tri[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) w.AddSimpleMesh(pos, tri);
  w.AddGroupAssignment(0, 3, 0);
  w.AddGroupAssignment(1, 1, 2);
  FmdlModel model;
  ASSERT_TRUE(FmdlReader::Read(w.Write().bytes, "m.fmdl", model));
  const std::uint64_t head[] = {HashName48("head")};
  const std::uint64_t body[] = {HashName48("body")};
  EXPECT_EQ(SubmeshMaskUnderBones(model, head), (SubmeshMask{0b100, 0, 0, 0}));
  EXPECT_EQ(SubmeshMaskUnderBones(model, body), (SubmeshMask{0b111, 0, 0, 0}));
}

}  // namespace
}  // namespace hv
