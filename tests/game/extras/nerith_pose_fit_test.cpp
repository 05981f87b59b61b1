/*
 * Checks FitRigid on bare point lists, then the pose fit on a small model whose answer is known
 * beforehand. Rig moves her vertices by known bone matrices into a static copy, and the fit has to
 * find those matrices again through equal texture coordinates and paired materials. The first
 * tests pass both models in memory; the fixture near the end writes them as fmdl images, puts them
 * over a synthetic game and fits them through the model cache.
 */
#include "game/extras/nerith_pose_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/extras/arm_geometry.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

glm::vec3 Apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

float MaxDifference(const glm::mat4& a, const glm::mat4& b) {
  float d = 0.0f;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) d = std::max(d, std::fabs(a[c][r] - b[c][r]));
  }
  return d;
}

// The matrices apply right to left: the pivot goes to the origin, the turn happens there, and the
// pivot returns with `move` added. So a pivot {0.2, 0.1, 0} with move {1.5, -2, 0.7} ends at {1.7,
// -1.9, 0.7}. The axis may have any length but zero.
glm::mat4 Turn(float angle, glm::vec3 axis, glm::vec3 pivot, glm::vec3 move = glm::vec3(0.0f)) {
  return glm::translate(glm::mat4(1.0f), pivot + move) * glm::rotate(glm::mat4(1.0f), angle, glm::normalize(axis)) *
         glm::translate(glm::mat4(1.0f), -pivot);
}

TEST(FitRigid, RecoversAKnownMotion) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
  const glm::mat4 motion = Turn(1.1f, {0.3f, 1.0f, -0.4f}, {0.2f, 0.1f, 0.0f}, {1.5f, -2.0f, 0.7f});
  std::vector<glm::vec3> source, target;
  for (int i = 0; i < 50; ++i) {
    source.push_back({coord(rng), coord(rng), coord(rng)});
    target.push_back(Apply(motion, source.back()));
  }
  EXPECT_LT(MaxDifference(FitRigid(source, target), motion), 1e-5f);

  // A half turn, where the quaternion's scalar part is 0.
  const glm::mat4 half = Turn(3.14159265f, {0, 1, 0}, {0, 0, 0});
  for (std::size_t i = 0; i < source.size(); ++i) target[i] = Apply(half, source[i]);
  EXPECT_LT(MaxDifference(FitRigid(source, target), half), 1e-5f);
}

TEST(FitRigid, IdenticalPointsGiveTheIdentity) {
  const std::vector<glm::vec3> points = {{1, 2, 3}, {-1, 0, 2}, {0.5f, -3, 1}, {2, 2, -2}};
  EXPECT_LT(MaxDifference(FitRigid(points, points), glm::mat4(1.0f)), 1e-6f);
  // One point pair says nothing about rotation, so the fit has to settle for none and carry the
  // motion as a shift: {1, 2, 3} to {2, 2, 3} is {1, 0, 0}.
  const std::vector<glm::vec3> one = {{1, 2, 3}};
  const std::vector<glm::vec3> moved = {{2, 2, 3}};
  EXPECT_LT(MaxDifference(FitRigid(one, moved), glm::translate(glm::mat4(1.0f), {1, 0, 0})), 1e-6f);
}

TEST(FitRigid, CollinearPointsStillGiveAProperRotation) {
  std::vector<glm::vec3> source, target;
  const glm::mat4 motion = Turn(0.7f, {0, 0, 1}, {0, 0, 0}, {0, 1, 0});
  for (int i = 0; i < 10; ++i) {
    // The points run along x from 0 to 0.9, and the odd ones leave the line by a mere 1e-7, too
    // little to settle the turn about the line itself. So the result is not compared with
    // `motion`, but must be a rotation without mirroring that brings each point to its target.
    source.push_back({0.1f * static_cast<float>(i), 1e-7f * static_cast<float>(i % 2), 0.0f});
    target.push_back(Apply(motion, source.back()));
  }
  const glm::mat4 m = FitRigid(source, target);
  const glm::mat3 r(m);
  EXPECT_NEAR(glm::determinant(r), 1.0f, 1e-5f);
  EXPECT_LT(MaxDifference(glm::mat4(glm::transpose(r) * r), glm::mat4(1.0f)), 1e-5f);
  for (std::size_t i = 0; i < source.size(); ++i) {
    EXPECT_LT(glm::length(Apply(m, source[i]) - target[i]), 1e-4f);
  }
}

// Nerith's model of the tests: four bones (two trunk bones, an arm below
// them, a hand below the arm), each vertex bound firmly to one bone, in one
// or two submeshes; the static model is the same vertices posed by known
// rigid matrices and written unskinned, texture coordinates kept.
struct Rig {
  FmdlModel her;
  FmdlModel still;
  std::vector<FmdlMaterial> herMaterials;
  std::vector<FmdlMaterial> stillMaterials;
  std::vector<std::int16_t> parents = {-1, 0, 1, 2};
  // One matrix for each bone, taking her unposed vertex straight to its posed place with no bind
  // matrix between; boneMatrices of a good fit equals this.
  std::vector<glm::mat4> pose;

  // `perBone` vertices for each bone, the first `split` in submesh 0
  // (material 0) and the rest in submesh 1 (material 1).
  Rig(std::array<int, 4> perBone, std::size_t split = ~std::size_t{0}) {
    // Both trunk bones share one matrix, and each further bone multiplies its own turn onto its
    // parent's. The right-hand factor acts first, so the pivots {0.2, 0.3, 0} and {0.5, 0.3, 0}
    // are in her unposed space, between the centres of neighbouring bones.
    const glm::mat4 trunk = Turn(0.3f, {0, 1, 0}, {0, 0, 0}, {1.0f, 0.0f, 2.0f});
    pose = {trunk, trunk, trunk * Turn(0.4f, {1, 0, 0}, {0.2f, 0.3f, 0.0f}),
            trunk * Turn(0.4f, {1, 0, 0}, {0.2f, 0.3f, 0.0f}) * Turn(-0.5f, {0, 0, 1}, {0.5f, 0.3f, 0.0f})};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-0.2f, 0.2f);
    const glm::vec3 centres[] = {{0, 0, 0}, {0, 0.3f, 0}, {0.35f, 0.3f, 0}, {0.6f, 0.3f, 0}};
    int n = 0;
    for (int b = 0; b < 4; ++b) {
      for (int k = 0; k < perBone[b]; ++k, ++n) {
        Vertex v;
        v.position = centres[b] + glm::vec3(coord(rng), coord(rng), coord(rng));
        // `n` runs on across the bones, so each vertex has a texture coordinate of its own on a
        // grid 20 wide: n = 25 gives {5/20 + 0.01, 1/20 + 0.01} = {0.26, 0.06}. The step of 0.05
        // keeps a vertex from matching another one's copy. From 400 vertices on, v would pass 1.
        v.uv0 = {static_cast<float>(n % 20) / 20.0f + 0.01f, static_cast<float>(n / 20) / 20.0f + 0.01f};
        v.boneIndices = {static_cast<std::uint8_t>(b), 0, 0, 0};
        v.boneWeights = {255, 0, 0, 0};
        her.vertices.push_back(v);
        // The copy keeps her texture coordinate, the link by which the fit finds the partner
        // again, while the position is posed and the weights drop to zero.
        Vertex s = v;
        s.position = Apply(pose[b], v.position);
        s.boneWeights = {0, 0, 0, 0};
        still.vertices.push_back(s);
      }
    }
    // Each vertex in one degenerate triangle of its own: every index position
    // is a triangle corner at 0, 3, 6, ...
    const std::size_t count = her.vertices.size();
    // The default `split` is the largest size_t and is cut to the vertex count here, so everything
    // goes to submesh 0 and the second range is empty. With {20, 20, 10, 10} and a split of 50,
    // the ten hand vertices form submesh 1.
    const std::size_t first = std::min(split, count);
    auto addRange = [&](FmdlModel& m, std::size_t from, std::size_t to, std::uint32_t material) {
      if (from >= to) return;
      SubMesh sm;
      sm.firstIndex = static_cast<std::uint32_t>(m.indices.size());
      for (std::size_t i = from; i < to; ++i) {
        for (int j = 0; j < 3; ++j) m.indices.push_back(static_cast<std::uint32_t>(i));
      }
      sm.indexCount = static_cast<std::uint32_t>(3 * (to - from));
      sm.material = material;
      m.submeshes.push_back(sm);
    };
    for (FmdlModel* m : {&her, &still}) {
      addRange(*m, 0, first, 0);
      addRange(*m, first, count, 1);
    }
    herMaterials = {{"skin"}, {"cloth"}};
    stillMaterials = {{"body"}, {"dress"}};
  }

  NerithPoseFit Fit(std::span<const MaterialPair> pairs = {}, double fraction = 0.9, double error = 0.001,
                    std::string_view name = "test") const {
    const PoseFitModel a{&her, herMaterials, 4, parents};
    const PoseFitModel b{&still, stillMaterials, 0, {}};
    return FitPoseToStatic(a, b, pairs, fraction, error, name);
  }
};

template <class T>
void Append(std::vector<std::uint8_t>& out, T value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

// An fmdl image of `m` (each submesh its own mesh over its own vertex range,
// the ranges back to back): with `bones`, skinned to them through one bone
// group; without, unskinned.
std::vector<std::uint8_t> WriteModel(const FmdlModel& m, std::span<const FmdlMaterial> materials,
                                     std::span<const std::int16_t> parents) {
  test::FmdlWriter w;
  std::vector<std::uint16_t> list;
  for (std::size_t b = 0; b < parents.size(); ++b) {
    const std::string name = "SKL_" + std::to_string(b) + "_BONE";
    w.AddBone(name, parents[b] < 0 ? 0xFFFF : static_cast<std::uint16_t>(parents[b]), {0, 0, 0});
    list.push_back(static_cast<std::uint16_t>(b));
  }
  if (!list.empty()) w.AddBoneGroup(2, list);
  for (const FmdlMaterial& mat : materials) w.AddMaterial(mat.name, 0, {}, {});
  const bool skinned = !parents.empty();
  const std::uint16_t region = w.AddRegion(0, {});
  // The offsets must agree with the order in which the loop below appends: three floats each at 0,
  // 12 and 24 make 36 bytes, then four weights at 36 and four bone indices at 40 make 44. The
  // stride follows from that.
  std::vector<test::FmdlElementDesc> elements = {{0, 1, 0}, {2, 1, 12}, {8, 1, 24}};  // position, normal, uv
  if (skinned) {
    elements.push_back({1, 8, 36});  // weights
    elements.push_back({7, 9, 40});  // bone indices
  }
  const std::uint8_t stride = skinned ? 44 : 36;
  std::uint32_t from = 0;
  for (const SubMesh& sm : m.submeshes) {
    const std::uint32_t count = sm.indexCount;  // one vertex per index position in these rigs
    // This relies on Rig's layout of consecutive vertices, each filling three index positions.
    // With a split of 50, submesh 1 starts at index 150, which holds vertex 50, and its 30 indices
    // stand for 10 vertices.
    const std::uint32_t firstVertex = m.indices[sm.firstIndex];
    const std::uint32_t vertices = count / 3;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < vertices; ++i) {
      const Vertex& v = m.vertices[firstVertex + i];
      for (int k = 0; k < 3; ++k) Append(bytes, v.position[k]);
      for (int k = 0; k < 3; ++k) Append(bytes, v.normal[k]);
      Append(bytes, v.uv0.x);
      Append(bytes, v.uv0.y);
      Append(bytes, 0.0f);
      if (skinned) {
        bytes.insert(bytes.end(), v.boneWeights.begin(), v.boneWeights.end());
        bytes.insert(bytes.end(), v.boneIndices.begin(), v.boneIndices.end());
      }
    }
    const std::uint32_t offset = w.AppendToRegion(region, bytes);
    const test::FmdlStreamDesc stream{static_cast<std::uint8_t>(region), stride, offset, elements};
    test::FmdlMeshDesc mesh;
    mesh.material = static_cast<std::uint16_t>(sm.material);
    mesh.streamSet = w.AddStreamSet({&stream, 1});
    mesh.vertexCount = static_cast<std::uint16_t>(vertices);
    std::vector<std::uint16_t> indices;
    for (std::uint32_t i = 0; i < vertices; ++i) {
      // Counted from 0 in each mesh, since its stream starts at the mesh's own first vertex. The
      // 16-bit vertex count limits a submesh to 65535 vertices.
      for (int j = 0; j < 3; ++j) indices.push_back(static_cast<std::uint16_t>(i));
    }
    mesh.firstIndex = w.AppendIndices(indices);
    mesh.indexCount = count;
    w.AddMesh(mesh);
    from += vertices;
  }
  w.SetBounds({2, 2, 3}, {-1, -1, 1});
  return w.Write().bytes;
}

FmdlMaterial Named(const char* name) {
  FmdlMaterial m;
  m.name = name;
  return m;
}

TEST(NerithPoseFit, PosedCopyIsFittedExactly) {
  const Rig rig({20, 20, 10, 10});
  test::LogCapture log;
  const NerithPoseFit fit = rig.Fit({}, 1.0, 0.0001, "posed");
  ASSERT_TRUE(fit.fitted);
  ASSERT_EQ(fit.boneMatrices.size(), 4u);
  for (int b = 0; b < 4; ++b) EXPECT_LT(MaxDifference(fit.boneMatrices[b], rig.pose[b]), 1e-4f) << "bone " << b;
  EXPECT_EQ(fit.matchedVertices, 60u);
  EXPECT_EQ(fit.totalVertices, 60u);
  EXPECT_LT(fit.meanError, 0.0001);
  EXPECT_TRUE(log.Contains("game+: posed's pose fitted: 60 of 60 vertices matched, 0.0 mm mean"));
}

TEST(NerithPoseFit, NoOverlapGivesNoTrunkPoints) {
  Rig rig({20, 20, 10, 10});
  // 0.003 is about three cells of 1/1024, past the neighbouring cell that a lookup still reaches,
  // yet far short of the 0.05 to the next vertex. So nothing matches, and there are no matrices to
  // return.
  for (Vertex& v : rig.still.vertices) v.uv0 += glm::vec2(0.003f, 0.0f);
  test::LogCapture log;
  const NerithPoseFit fit = rig.Fit({}, 0.5, 1.0, "apart");
  EXPECT_FALSE(fit.fitted);
  EXPECT_TRUE(fit.boneMatrices.empty());
  EXPECT_EQ(fit.matchedVertices, 0u);
  EXPECT_TRUE(log.Contains("game+: apart's pose: 0 trunk points"));
}

TEST(NerithPoseFit, CellBordersReachTheNeighbouringCell) {
  Rig rig({20, 20, 10, 10});
  // Her coordinates just below a cell border, the static ones just above it:
  // 0.2/1024 apart but in different cells.
  for (std::size_t i = 0; i < rig.her.vertices.size(); ++i) {
    // Cells are centred on whole multiples of 1/1024, so their borders lie at the halves. A
    // coordinate of 0.01 is 10.24 cells and `cell` is 10.5: hers becomes 10.4, in cell 10, and the
    // static one 10.6, in cell 11.
    const glm::vec2 cell = glm::floor(rig.her.vertices[i].uv0 * 1024.0f) + 0.5f;
    rig.her.vertices[i].uv0 = (cell - 0.1f) / 1024.0f;
    rig.still.vertices[i].uv0 = (cell + 0.1f) / 1024.0f;
  }
  // Automatic pairing counts exact cells only, so the pair is given.
  const std::vector<MaterialPair> pairs = {{"skin", "body"}};
  const NerithPoseFit fit = rig.Fit(pairs, 1.0, 0.0001);
  EXPECT_TRUE(fit.fitted);
  EXPECT_EQ(fit.matchedVertices, 60u);
  EXPECT_EQ(rig.Fit({}, 0.0, 1.0).matchedVertices, 0u);
}

TEST(NerithPoseFit, MaterialPairsChooseThePartner) {
  // Submesh 0 (skin) holds the trunk and arm vertices, submesh 1 (cloth) the hand.
  const Rig rig({20, 20, 10, 10}, 50);
  struct Case {
    std::vector<MaterialPair> pairs;
    std::size_t matched;
  };
  // In the last case the hand's ten vertices do have partners in the dress, yet the count is 0:
  // the trunk lies in skin, and a fit without trunk points reports no matches at all.
  const Case cases[] = {
      {{{"skin", "body"}}, 50},                                   // cloth has no pair
      {{{"skin", "body"}, {"cloth", "dress"}}, 60},
      {{{"skin", "dress"}, {"skin", "body"}, {"cloth", "dress"}}, 60},  // the later pair decides
      {{{"cloth", "dress"}, {"skin", "nothing"}}, 0},             // a partner the static model lacks
  };
  for (const Case& c : cases) {
    const NerithPoseFit fit = rig.Fit(c.pairs, 0.0, 1.0);
    EXPECT_EQ(fit.matchedVertices, c.matched) << c.pairs.size() << " pairs";
  }
  // The skin vertices do not overlap the dress, so skin->dress last means no trunk.
  test::LogCapture log;
  const std::vector<MaterialPair> wrong = {{"skin", "body"}, {"skin", "dress"}};
  EXPECT_FALSE(rig.Fit(wrong, 0.0, 1.0, "wrong").fitted);
  EXPECT_TRUE(log.Contains("game+: wrong's pose: 0 trunk points"));
}

// A model name no earlier fit of this process has used: the pairing lines
// are said once per run, so a test run again in the same process (a
// repeat) needs names of its own.
std::string FreshName(const std::string& base) {
  // Shared by all callers, so the number depends on what ran before; expected lines have to be
  // built from the returned name.
  static int made = 0;
  return base + " " + std::to_string(++made);
}

TEST(NerithPoseFit, AutomaticPairingIsLoggedOncePerRun) {
  const Rig rig({20, 20, 10, 10}, 50);
  const std::string name = FreshName("auto-once");
  test::LogCapture log;
  for (int run = 0; run < 2; ++run) EXPECT_TRUE(rig.Fit({}, 1.0, 0.0001, name).fitted);
  EXPECT_EQ(log.LinesStartingWith("game+: " + name + "'s pose: her material skin pairs with body").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("game+: " + name + "'s pose: her material cloth pairs with dress").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("game+: " + name + "'s pose fitted").size(), 2u);
}

// A pairing whose text begins one said before is a pairing of its own.
TEST(NerithPoseFit, APartnerNamedLikeTheStartOfAnotherIsStillSaid) {
  Rig rig({20, 20, 10, 10}, 50);
  const std::string name = FreshName("prefix");
  test::LogCapture log;
  // The longer name has to come first: if only the start of earlier lines were compared, the line
  // for body would count as said after the one for body_2, and the second fit would stay silent.
  rig.stillMaterials = {{"body_2"}, {"dress"}};
  rig.Fit({}, 0.0, 1.0, name);
  rig.stillMaterials = {{"body"}, {"dress"}};
  rig.Fit({}, 0.0, 1.0, name);
  EXPECT_EQ(log.LinesStartingWith("game+: " + name + "'s pose: her material skin pairs with "),
            (std::vector<std::string>{"game+: " + name + "'s pose: her material skin pairs with body_2",
                                      "game+: " + name + "'s pose: her material skin pairs with body"}));
}

TEST(NerithPoseFit, AutomaticPairingTakesTheMaterialWithMostCorners) {
  Rig rig({20, 20, 10, 10});
  // Three static materials: "a" holds 10 of her coordinates, "b" 50, "c" 50
  // (the earlier of equal counts wins).
  rig.stillMaterials = {Named("c"), Named("b"), Named("a")};
  FmdlModel& s = rig.still;
  s.submeshes.clear();
  s.indices.clear();
  auto range = [&](std::uint32_t from, std::uint32_t to, std::uint32_t material) {
    SubMesh sm;
    sm.firstIndex = static_cast<std::uint32_t>(s.indices.size());
    for (std::uint32_t i = from; i < to; ++i) s.indices.push_back(i);
    sm.indexCount = to - from;
    sm.material = material;
    s.submeshes.push_back(sm);
  };
  // Equal counts are settled by submesh order, not by material index: b is added before c, though
  // c is material 0. All her vertices are in skin here, so cloth looks for no partner.
  range(0, 10, 2);
  range(10, 60, 1);
  range(10, 60, 0);
  const std::string name = FreshName("most");
  test::LogCapture log;
  rig.Fit({}, 0.0, 1.0, name);
  EXPECT_EQ(log.LinesStartingWith("game+: " + name + "'s pose: her material skin pairs with "),
            std::vector<std::string>{"game+: " + name + "'s pose: her material skin pairs with b"});
}

TEST(NerithPoseFit, FiveBoundVerticesKeepTheParentsMatrixSixRefine) {
  for (int hand : {5, 6}) {
    const Rig rig({20, 20, 10, hand});
    const NerithPoseFit fit = rig.Fit({}, 0.0, 1.0);
    ASSERT_EQ(fit.boneMatrices.size(), 4u);
    if (hand == 5) {
      // Below six matched vertices a bone takes its parent's matrix unchanged, hence the exact
      // comparison. The next check shows that the true hand pose does differ, or this one would
      // prove little.
      EXPECT_EQ(fit.boneMatrices[3], fit.boneMatrices[2]);
      EXPECT_GT(MaxDifference(fit.boneMatrices[3], rig.pose[3]), 0.01f);
    } else {
      EXPECT_LT(MaxDifference(fit.boneMatrices[3], rig.pose[3]), 1e-4f);
    }
  }
}

TEST(NerithPoseFit, MinimumMatchedFraction) {
  // Vertices are stored bone by bone, so the 100 that still match are all 60 of bone 0 and 40 of
  // bone 1. Arm and hand have none, and still four matrices come back.
  Rig rig({60, 60, 40, 40});
  // The last 100 of her 200 vertices find no partner.
  for (std::size_t i = 100; i < 200; ++i) rig.still.vertices[i].uv0 += glm::vec2(0.003f, 0.0f);
  // 100 of 200 is exactly 0.5 and passes, so the limit is inclusive; 0.51 would need 102.
  const NerithPoseFit pass = rig.Fit({}, 0.5, 0.001);
  EXPECT_TRUE(pass.fitted);
  EXPECT_EQ(pass.boneMatrices.size(), 4u);
  test::LogCapture log;
  // A fit turned down by the limit still reports its counts, mean error and log line; the matrices
  // are withheld. The mean covers matched vertices alone, so it stays tiny with half of them
  // unmatched.
  const NerithPoseFit fail = rig.Fit({}, 0.51, 0.001, "half");
  EXPECT_FALSE(fail.fitted);
  EXPECT_TRUE(fail.boneMatrices.empty());
  EXPECT_EQ(fail.matchedVertices, 100u);
  EXPECT_EQ(fail.totalVertices, 200u);
  EXPECT_LT(fail.meanError, 0.0001);
  EXPECT_TRUE(log.Contains("game+: half's pose fitted: 100 of 200 vertices matched, 0.0 mm mean"));
  // The error limit decides as well.
  EXPECT_FALSE(rig.Fit({}, 0.5, -1.0).fitted);
}

constexpr char kStillPath[] = "/Assets/qorv/t/still_nerith.fmdl";
constexpr char kEmptyPath[] = "/Assets/qorv/t/empty.fmdl";
constexpr char kTrianglesPath[] = "/Assets/qorv/t/three_triangles.fmdl";

// Three triangles, position only (every vertex on bone 0): one wholly in
// front of the creature's flank line, one with a single vertex behind it,
// one wholly behind it.
std::vector<std::uint8_t> ThreeTriangles() {
  test::FmdlWriter w;
  w.AddMaterial("m", 0, {}, {});
  const std::array<float, 3> p[] = {{0.1f, 0, 0},  {0.2f, 0, 0},  {0.1f, 0.1f, 0},   // kept
                                    {0.1f, 0, 0},  {0.2f, 0, 0},  {-0.1f, 0.1f, 0},  // one behind
                                    {-0.1f, 0, 0}, {-0.2f, 0, 0}, {-0.1f, 0.1f, 0}};
  const std::uint16_t tris[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  w.AddSimpleMesh(p, tris, 0);
  return w.Write().bytes;
}

class NerithPoseFitCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    // Her model must sit at kNerithModelPath, since FitNerithStaticPose is given a path for the
    // static model alone. The static one is written with no parents, which makes WriteModel leave
    // out bones and weights.
    overrides->Put(kNerithModelPath, WriteModel(rig.her, rig.herMaterials, rig.parents));
    overrides->Put(kStillPath, WriteModel(rig.still, rig.stillMaterials, {}));
    overrides->Put(kEmptyPath, test::FmdlWriter().Write().bytes);
    overrides->Put(kTrianglesPath, ThreeTriangles());
    vfs.SetOverrides(overrides);
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
  }

  // Members are destroyed in reverse order, so the scene and the texture manager go before the
  // device they were given, and the Vfs before the directory it mounted. Keep that order when
  // adding members.
  const Rig rig{{20, 20, 10, 10}, 50};
  test::ScratchDir dir;
  std::shared_ptr<test::MemoryOverrides> overrides = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
  test::FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
};

TEST_F(NerithPoseFitCacheTest, FitsWrittenModelsThroughTheCache) {
  ModelCache cache(vfs, scene, textures);
  test::LogCapture log;
  const std::vector<MaterialPair> pairs = {{"skin", "body"}, {"cloth", "dress"}};
  const NerithPoseFit fit = FitNerithStaticPose(cache, kStillPath, pairs, 1.0, 0.0001, "house");
  ASSERT_TRUE(fit.fitted) << log.Text();
  ASSERT_EQ(fit.boneMatrices.size(), 4u);
  for (int b = 0; b < 4; ++b) EXPECT_LT(MaxDifference(fit.boneMatrices[b], rig.pose[b]), 1e-4f) << "bone " << b;
  EXPECT_TRUE(log.Contains("game+: house's pose fitted: 60 of 60 vertices matched, 0.0 mm mean"));
}

TEST_F(NerithPoseFitCacheTest, ArmFiltersKeepWholeTriangles) {
  ModelCache cache(vfs, scene, textures);
  const arm::CreatureSideFilter creature{{"HIPS"}};
  // The filter judges single vertices, but a triangle stays only if all three pass. The first,
  // with x of 0.1 and 0.2, is kept; the second falls by its one vertex at -0.1.
  const ModelEntry* e = cache.GetSubset(
      kTrianglesPath, std::string(kTrianglesPath) + "#creature",
      [&](const Vertex& v, const FmdlMaterial&) { return creature(v); }, nullptr);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->model->submeshes.size(), 1u);
  EXPECT_EQ(e->model->submeshes[0].indexCount, 3u);

  const arm::OpenedSideFilter opened{{"LUARM"}, 0.15f};
  const ModelEntry* o = cache.GetSubset(
      kTrianglesPath, std::string(kTrianglesPath) + "#opened",
      [&](const Vertex& v, const FmdlMaterial&) { return opened(v); }, nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->model->submeshes[0].indexCount, 3u);  // only the third lies wholly below x 0.15
  const arm::OpenedSideFilter wide{{"LUARM"}, 0.5f};
  const ModelEntry* all = cache.GetSubset(
      kTrianglesPath, std::string(kTrianglesPath) + "#wide",
      [&](const Vertex& v, const FmdlMaterial&) { return wide(v); }, nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->model->submeshes[0].indexCount, 9u);
}

TEST_F(NerithPoseFitCacheTest, UnreadableModelsAreReported) {
  ModelCache cache(vfs, scene, textures);
  // Looked up first to make sure the loop below covers two different failures: a path where SetUp
  // put nothing, and a file that gives an entry without a mesh. Both must end in the same message
  // with no vertex counted.
  const ModelEntry* empty = cache.Get(kEmptyPath);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(empty->mesh, nullptr);  // an entry without mesh, not a missing one
  test::LogCapture log;
  for (const char* path : {"/Assets/qorv/t/none.fmdl", kEmptyPath}) {
    const NerithPoseFit fit = FitNerithStaticPose(cache, path, {}, 0.0, 1.0, "bath");
    EXPECT_FALSE(fit.fitted);
    EXPECT_EQ(fit.totalVertices, 0u);
    EXPECT_TRUE(log.Contains(std::string("game+: bath's pose: ") + path + " not readable")) << path;
  }
}

}  // namespace
}  // namespace hv::game
