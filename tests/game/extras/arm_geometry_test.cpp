/*
 * Checks the vertex arithmetic that joins the left side of one model to the body of another, using
 * handmade vertices with results worked out by hand. Bone names are shortened and sorted into
 * classes, the classes and the position decide in the filters which vertices stay, and the edits
 * then move those vertices and rewrite their weights or their second material data. The seam
 * function links these steps: positive inside the patch, negative outside. Edits change the vertex
 * they are given, so the tests build a fresh one for nearly every outcome.
 */
#include "game/extras/arm_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

namespace hv::game::arm {
namespace {

Vertex At(glm::vec3 p, glm::vec2 uv = {0.0f, 0.0f}) {
  Vertex v;
  v.position = p;
  v.uv0 = uv;
  return v;
}

// Gives the whole weight of 255 to one bone in the first slot, so that bone is also the dominant
// one the filters and edits look at.
Vertex OnBone(glm::vec3 p, std::uint8_t bone) {
  Vertex v = At(p);
  v.boneIndices = {bone, 0, 0, 0};
  v.boneWeights = {255, 0, 0, 0};
  return v;
}

// The hsh0 position that the body mapping with scale 1 takes to `p`.
glm::vec3 FromNerithFrame(glm::vec3 p) {
  // With scale 1 the mapping leaves y alone, so the share b can be computed from the target itself
  // and the shift added back. At y 0.187 b is 0.5 and x grows by 0.0655.
  const float b = Clamp01(p.y / 0.374f);
  return {p.x + 0.131f * b, p.y, p.z + 0.015f * b};
}

// The short name is what follows the second underscore, so "A_B_C_D" gives "C_D". With fewer than
// two underscores the name comes back unchanged, and "SKL_012_" gives an empty one.
TEST(ArmGeometry, ShortBoneNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"SKL_012_LFARM", "LFARM"}, {"ROOT", "ROOT"}, {"SKL_012_", ""}, {"ONE_UNDERSCORE", "ONE_UNDERSCORE"},
      {"A_B_C_D", "C_D"}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(ShortBoneName(name), expected) << name;
  // An empty name can come from the shortening above or from a bone index outside the name table,
  // so the class tests must accept it and answer false.
  EXPECT_FALSE(IsLeftArmBone(""));
  EXPECT_FALSE(IsLegOrHeadBone(""));
  EXPECT_FALSE(IsRightSideBone(""));
}

// Only a strictly larger weight replaces the current choice. Weights 15, 40, 100, 100 therefore
// pick the third slot, bone 9, and four zeros pick the first slot.
TEST(ArmGeometry, DominantBoneTakesTheEarlierOfEqualWeights) {
  struct Case {
    std::array<std::uint8_t, 4> bones, weights;
    std::uint8_t dominant;
  };
  const Case cases[] = {{{7, 8, 9, 10}, {100, 100, 40, 15}, 7},
                        {{7, 8, 9, 10}, {15, 40, 100, 100}, 9},
                        {{7, 8, 9, 10}, {0, 0, 0, 255}, 10},
                        {{7, 8, 9, 10}, {0, 0, 0, 0}, 7}};
  for (const Case& c : cases) {
    Vertex v;
    v.boneIndices = c.bones;
    v.boneWeights = c.weights;
    EXPECT_EQ(DominantBone(v), c.dominant);
  }
  const std::vector<std::string> names = {"A", "B"};
  Vertex far;
  // Bone 5 lies beyond the two names, which must yield an empty name instead of a read past the
  // end.
  far.boneIndices = {5, 0, 0, 0};
  far.boneWeights = {255, 0, 0, 0};
  EXPECT_EQ(DominantShortName(far, names), "");
}

// The classes overlap and do not cover all names: RTHIGH is both a leg and a right-side bone,
// SPINE belongs to none. "LF" needs a digit after it to mean the arm, which separates LF3 from
// LFOOT, and LTHIGH is the hip exception while RTHIGH is not.
TEST(ArmGeometry, BoneClassesArePrefixTests) {
  struct Case {
    const char* name;
    bool leftArm, upperArm, head, legOrHead, hip, right;
  };
  const Case cases[] = {
      {"LF3", true, false, false, false, false, false},
      {"LF33", true, false, false, false, false, false},
      {"LFOOT", false, false, false, true, false, false},
      {"LF", false, false, false, false, false, false},
      {"L", false, false, false, false, false, false},
      {"LUARM", true, true, false, false, false, false},
      {"LUARM_2", true, true, false, false, false, false},
      {"LHMRS", true, true, false, false, false, false},
      {"LUAR", false, false, false, false, false, false},
      {"LTOW1", true, false, false, false, false, false},
      {"LTHIGH", false, false, false, true, true, false},
      {"LTHIG", false, false, false, false, false, false},
      {"RTHIGH", false, false, false, true, false, true},
      {"R", false, false, false, false, false, true},
      {"RLEG", false, false, false, true, false, true},
      {"NECK", false, false, true, true, false, false},
      {"EYEL", false, false, true, true, false, false},
      {"EY", false, false, false, false, false, false},
      {"SPINE", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLeftArmBone(c.name), c.leftArm) << c.name;
    EXPECT_EQ(IsUpperArmBone(c.name), c.upperArm) << c.name;
    EXPECT_EQ(IsHeadBone(c.name), c.head) << c.name;
    EXPECT_EQ(IsLegOrHeadBone(c.name), c.legOrHead) << c.name;
    EXPECT_EQ(IsHipException(c.name), c.hip) << c.name;
    EXPECT_EQ(IsRightSideBone(c.name), c.right) << c.name;
  }
}

TEST(ArmGeometry, ArmSegments) {
  const std::pair<const char*, int> cases[] = {{"LUARM", 1}, {"LHMRS", 1}, {"LUARL", 1}, {"LFARM", 2},
                                               {"LELBW", 2}, {"LFARL", 2}, {"LTNB", 2},  {"LF12", 3},
                                               {"LHAND", 3}, {"LTOW", 3}};
  for (const auto& [name, segment] : cases) EXPECT_EQ(ArmSegment(name), segment) << name;
}

// The shift grows with y from nothing at 0 to its full (0.131, 0.015) at 0.374 and stays there
// above. The scale applies after it: at y 1 with scale 2, x is (0.5 - 0.131) * 2 = 0.738. A
// negative y is only scaled.
TEST(ArmGeometry, BodyMappingShiftsOnlyAboveTheHips) {
  struct Case {
    glm::vec3 in;
    float scale;
    glm::vec3 out;
  };
  const Case cases[] = {
      {{0.5f, 0.0f, 0.2f}, 1.0f, {0.5f, 0.0f, 0.2f}},
      {{0.5f, -0.2f, 0.2f}, 2.0f, {1.0f, -0.4f, 0.4f}},
      {{0.5f, 0.187f, 0.2f}, 1.0f, {0.5f - 0.0655f, 0.187f, 0.2f - 0.0075f}},
      {{0.5f, 0.374f, 0.2f}, 1.0f, {0.369f, 0.374f, 0.185f}},
      {{0.5f, 1.0f, 0.2f}, 2.0f, {0.738f, 2.0f, 0.37f}},
  };
  for (const Case& c : cases) {
    const glm::vec3 p = ToNerithFrame(c.in, c.scale);
    EXPECT_NEAR(p.x, c.out.x, 1e-6f);
    EXPECT_NEAR(p.y, c.out.y, 1e-6f);
    EXPECT_NEAR(p.z, c.out.z, 1e-6f);
  }
}

// Samples a grid for two rules: the patch ends at y 0.47 at the latest, and the opened region is
// never smaller than the patch.
TEST(ArmGeometry, SeamIsNeverAboveItsTopEdge) {
  for (float y = -0.5f; y < 1.0f; y += 0.013f) {
    for (float x = -0.3f; x < 0.6f; x += 0.021f) {
      for (float z = -0.2f; z < 0.2f; z += 0.037f) {
        EXPECT_LE(SeamValue({x, y, z}), 0.47f - y);
        EXPECT_GE(OpenedRegionValue({x, y, z}), SeamValue({x, y, z}));
      }
    }
  }
  // The inequalities above would also hold for a function that is negative everywhere, so these
  // two points pin the sign on either side of the seam.
  EXPECT_GT(SeamValue({0.3f, 0.3f, 0.1f}), 0.1f);
  EXPECT_LT(SeamValue({-0.1f, 0.0f, 0.0f}), 0.0f);
}

TEST(ArmGeometry, ForEachTriangleAddsTheBaseVertex) {
  FmdlModel m;
  // The x of a vertex equals its index, so the recorded positions tell directly which vertices a
  // triangle used.
  for (int i = 0; i < 12; ++i) m.vertices.push_back(At({static_cast<float>(i), 0.0f, 0.0f}));
  m.indices = {9, 9, 9, 0, 1, 2, 3, 4, 5, 1, 2, 3, 0, 0};  // 9s lie outside the ranges
  m.submeshes.push_back({3, 6, 0, 0});
  // This range begins at index 9 with base vertex 6, so its indices 1, 2, 3 must reach vertices 7,
  // 8, 9. The trailing 0, 0 do not fill a triangle and are dropped.
  m.submeshes.push_back({9, 5, 6, 1});  // 5 indices: one triangle, two left over
  std::vector<std::array<float, 3>> seen;
  std::vector<std::uint32_t> materials;
  ForEachTriangle(m, [&](const SubMesh& sm, const Vertex& a, const Vertex& b, const Vertex& c) {
    seen.push_back({a.position.x, b.position.x, c.position.x});
    materials.push_back(sm.material);
  });
  const std::vector<std::array<float, 3>> expected = {{0, 1, 2}, {3, 4, 5}, {7, 8, 9}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(materials, (std::vector<std::uint32_t>{0, 0, 1}));
}

TEST(ArmGeometry, CreatureSideFilterKeepsTheLeftSide) {
  const std::vector<std::string> full = {"SKL_000_HIPS",   "SKL_011_LUARM", "SKL_020_LTHIGH",
                                         "SKL_030_RTHIGH", "SKL_040_HEAD",  "SKL_050_RCLAV"};
  // A vertex refers to its bone by position in this list, so the order of the names gives the bone
  // numbers in the table their meaning.
  const CreatureSideFilter filter{ShortBoneNames(full)};
  struct Case {
    glm::vec3 p;
    std::uint8_t bone;
    bool kept;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, 0.0f}, 0, true},        // T is -0.06 at y 0
      {{-0.06f, 0.0f, 0.0f}, 0, false},     // x must be strictly beyond T
      {{0.07f, 0.374f, 0.0f}, 0, false},    // T is 0.071 from y 0.374 up
      {{0.08f, 0.374f, 0.0f}, 0, true},
      {{0.1f, -0.3f, 0.0f}, 0, false},
      {{0.1f, 0.95f, 0.0f}, 0, false},      // above 0.9 only the arm
      {{0.1f, 0.95f, 0.0f}, 1, true},
      {{0.1f, -0.2f, 0.0f}, 2, true},       // hip exception above -0.25
      {{0.1f, -0.26f, 0.0f}, 2, false},
      {{0.1f, 0.0f, 0.0f}, 3, false},       // a leg bone without exception
      {{0.1f, 0.5f, 0.0f}, 4, false},       // head
      {{0.1f, 0.5f, 0.0f}, 5, false},       // right side
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter(OnBone(c.p, c.bone)), c.kept) << c.p.x << " " << c.p.y << " bone " << int(c.bone);
  }
}

// The weights of a vertex must add up to 255. The shares are rounded down and the rest goes to the
// largest: 127, 76 and 51 leave 1 over, which makes the first 128.
TEST(ArmGeometry, PickWeightsKeepsTheFourLargestLargestFirst) {
  std::array<float, 256> acc{};
  acc[5] = 0.5f;
  acc[7] = 0.3f;
  acc[2] = 0.2f;
  Vertex v;
  PickWeights(acc, v);
  EXPECT_EQ(v.boneIndices, (std::array<std::uint8_t, 4>{5, 7, 2, 0}));
  EXPECT_EQ(v.boneWeights, (std::array<std::uint8_t, 4>{128, 76, 51, 0}));

  // With nothing accumulated there is no sum to divide by; the vertex is bound fully to bone 0, so
  // its weights still add up to 255.
  std::array<float, 256> none{};
  PickWeights(none, v);
  EXPECT_EQ(v.boneIndices, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(v.boneWeights, (std::array<std::uint8_t, 4>{255, 0, 0, 0}));

  // Five equal values: the four lowest indices stay.
  std::array<float, 256> equal{};
  for (int i : {40, 10, 30, 20, 50}) equal[i] = 1.0f;
  PickWeights(equal, v);
  EXPECT_EQ(v.boneIndices, (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
  // A quarter of 255 rounds down to 63, and the 3 left over go to the first slot.
  EXPECT_EQ(v.boneWeights, (std::array<std::uint8_t, 4>{66, 63, 63, 63}));
}

// Common setup for the creature edit. Torso bones follow the creature's own 10 in the joined list,
// so a torso point on bone 3 shows up in an edited vertex as bone 13. A test fills points first
// and then assigns them to the edit, since points added afterwards might not reach it.
struct CreatureEditTest : ::testing::Test {
  CreatureEditTest() {
    edit.shortNames = {"HIPS", "LUARM"};
    edit.creatureBones = 10;
    edit.creatureShoulder = glm::vec3(1e9f);
    edit.nerithShoulder = {0.15f, 0.3f, 0.0f};
  }
  TorsoPoint Point(glm::vec3 p, glm::vec3 n, std::uint8_t bone) {
    TorsoPoint t;
    t.position = p;
    t.normal = n;
    t.bones = {bone, 0, 0, 0};
    t.weights = {255, 0, 0, 0};
    return t;
  }
  std::vector<TorsoPoint> points;
  CreatureSideEdit edit;
};

// Along the arm the weights change over from the torso's to the vertex's own. At the shoulder's x
// of 0.15 they are entirely the torso's, and from 0.2 beyond it entirely its own.
TEST_F(CreatureEditTest, ArmVertexFarBeyondTheShoulderKeepsItsOwnWeights) {
  points = {Point({0.15f, 0.3f, 0.0f}, {0, 0, 1}, 3)};
  edit.torsoPoints = points;
  edit.shoulderOffset = {0.01f, 0.0f, 0.0f};
  for (float beyond : {0.2f, 0.3f}) {
    const glm::vec3 target = {0.15f + beyond, 0.3f, 0.2f};
    // Takes the shoulder offset and the body mapping back out of the wanted place, so that the
    // edit, which applies both, must land on the target again.
    Vertex v = OnBone(FromNerithFrame(target - edit.shoulderOffset), 1);
    v.boneIndices = {1, 0, 0, 0};
    edit(v);
    EXPECT_NEAR(v.position.x, target.x, 1e-5f);
    EXPECT_NEAR(v.position.z, target.z, 1e-5f);
    EXPECT_EQ(v.boneIndices, (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(v.boneWeights, (std::array<std::uint8_t, 4>{255, 0, 0, 0}));
  }
  // At the shoulder's x every weight comes from the torso.
  Vertex v = OnBone(FromNerithFrame(glm::vec3(0.15f, 0.3f, 0.2f) - edit.shoulderOffset), 1);
  edit(v);
  EXPECT_EQ(v.boneIndices, (std::array<std::uint8_t, 4>{13, 0, 0, 0}));
  EXPECT_EQ(v.boneWeights, (std::array<std::uint8_t, 4>{255, 0, 0, 0}));
}

// Outside the seam a body vertex is pushed along the normal of the nearest torso point until it
// lies 12 mm behind the surface. This one starts 5 mm in front, so it travels 17 mm.
TEST_F(CreatureEditTest, BodyVertexOutsideTheSeamGoesUnderHerSkin) {
  const glm::vec3 surface = {-0.1f, 0.0f, 0.0f};
  points = {Point(surface, {0, 0, 1}, 3), Point(surface + glm::vec3(0, 0.5f, 0), {0, 0, 1}, 4)};
  edit.torsoPoints = points;
  // At y 0 the body mapping shifts nothing, so the position can be given directly without
  // FromNerithFrame.
  Vertex v = OnBone(surface + glm::vec3(0, 0, 0.005f), 0);
  ASSERT_LT(SeamValue(v.position), 0.0f);
  edit(v);
  EXPECT_NEAR(v.position.z, -0.012f, 1e-6f);
  EXPECT_NEAR(v.position.x, surface.x, 1e-6f);
  // The nearer point dominates; the farther one still adds a small weight.
  EXPECT_EQ(v.boneIndices[0], 13);
  // The second point is half a metre away, against 5 mm for the first, so it can take only a few
  // of the 255 steps.
  EXPECT_GT(v.boneWeights[0], 250);
}

TEST_F(CreatureEditTest, VertexInsideTheSeamBehindHerSkinStays) {
  const glm::vec3 surface = {0.3f, 0.3f, 0.1f};
  points = {Point(surface, {0, 0, 1}, 3)};
  edit.torsoPoints = points;
  // Only 5 mm behind the surface: outside the seam this vertex would be pushed to 12 mm, while
  // inside it being behind is enough to stay. Its weights are still taken from the torso.
  const glm::vec3 target = surface - glm::vec3(0, 0, 0.005f);
  ASSERT_GT(SeamValue(target), 0.0f);
  Vertex v = OnBone(FromNerithFrame(target), 0);
  edit(v);
  EXPECT_NEAR(v.position.x, target.x, 1e-6f);
  EXPECT_NEAR(v.position.y, target.y, 1e-6f);
  EXPECT_NEAR(v.position.z, target.z, 1e-6f);
  EXPECT_EQ(v.boneIndices, (std::array<std::uint8_t, 4>{13, 0, 0, 0}));
}

TEST_F(CreatureEditTest, SixNearestPointsOfEqualDistancesKeepTheEarlier) {
  // Six points at exactly 0.125 m on the axes, then a seventh at the first
  // one's place: the first (normal +z) is the nearest, the seventh (bone 9)
  // never enters the list.
  const glm::vec3 p = {-0.125f, 0.0f, 0.0f};
  const glm::vec3 offsets[] = {{0.125f, 0, 0}, {-0.125f, 0, 0}, {0, 0.125f, 0},
                               {0, -0.125f, 0}, {0, 0, 0.125f}, {0, 0, -0.125f}};
  // The first point alone has a +z normal. If another of the equally near points were chosen, the
  // vertex would move along x and the z check would fail.
  for (int i = 0; i < 6; ++i) points.push_back(Point(p + offsets[i], i == 0 ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0), i == 0 ? 1 : 2));
  points.push_back(Point(p + offsets[0], {1, 0, 0}, 9));
  edit.torsoPoints = points;
  Vertex v = OnBone(p, 0);
  edit(v);
  // Pushed along the first point's normal: sd = 0, so 12 mm behind along +z.
  EXPECT_NEAR(v.position.z, -0.012f, 1e-6f);
  for (int s = 0; s < 4; ++s) {
    // Bone 9 of the seventh point would appear as 19; being equally far is not enough to displace
    // a point already in the list.
    EXPECT_NE(v.boneIndices[s], 19) << s;
  }
  // At equal distances the weights add up per bone, so the five points of bone 2 outweigh the
  // single point of bone 1.
  EXPECT_EQ(v.boneIndices[0], 12);  // five points of bone 2
  EXPECT_EQ(v.boneIndices[1], 11);

  // No torso point at all: placed, nothing else.
  edit.torsoPoints = {};
  Vertex alone = OnBone(p, 0);
  edit(alone);
  // Without torso points the vertex keeps its own bone 0; a torso bone would have been numbered
  // from 10 up.
  EXPECT_EQ(alone.boneIndices, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

// The two points are equally far, so each share is 127.5, rounded down to 127. The step left over
// goes to the first slot, which the lower bone index 11 holds.
TEST_F(CreatureEditTest, FewerThanSixPointsShareTheWeights) {
  const glm::vec3 p = {-0.1f, 0.0f, 0.0f};
  points = {Point(p + glm::vec3(0.1f, 0, 0), {0, 0, 1}, 1), Point(p - glm::vec3(0.1f, 0, 0), {0, 0, 1}, 2)};
  edit.torsoPoints = points;
  Vertex v = OnBone(p, 0);
  edit(v);
  EXPECT_EQ(v.boneIndices, (std::array<std::uint8_t, 4>{11, 12, 0, 0}));
  EXPECT_EQ(v.boneWeights, (std::array<std::uint8_t, 4>{128, 127, 0, 0}));
}

// The fixed number pins the way the key is folded. Recorded ratios are looked up by this key, so a
// changed fold would no longer find entries stored under the old one.
TEST(ArmGeometry, VertexKeyFoldsTheExactBits) {
  Vertex v = At({1.0f, 2.0f, 3.0f}, {0.5f, 0.25f});
  EXPECT_EQ(VertexKey(v), 0x11ba894cc1d999a9ull);
  Vertex moved = v;
  moved.position.x = std::nextafter(1.0f, 2.0f);
  EXPECT_NE(VertexKey(moved), VertexKey(v));
  Vertex negativeZero = At({0.0f, 0.0f, 0.0f});
  Vertex zero = negativeZero;
  negativeZero.position.y = -0.0f;
  // The two zeros compare equal as floats, but their sign bits differ, and the key works on the
  // bits.
  EXPECT_NE(VertexKey(negativeZero), VertexKey(zero));
}

TEST(ArmGeometry, OpenedSideEdit) {
  const std::vector<std::string> names = {"SPINE", "LTHIGH"};
  const glm::vec3 inside = {0.3f, 0.3f, 0.1f};
  const glm::vec3 outside = {-0.2f, 0.0f, 0.0f};
  ASSERT_GT(SeamValue(inside), 0.0f);
  RatioTable ratios;
  Vertex withRatio = OnBone(outside, 0);
  withRatio.uv0 = {0.46f, 0.24f};
  // The key must be taken before the vertex is edited, because it is built from its data. The edit
  // holds a pointer to this table, so the table has to outlive it.
  ratios[VertexKey(withRatio)] = 2.0f;
  const OpenedSideEdit edit{names, 7, &ratios};

  // Inside the patch on a leg bone: stays, blend 0.
  Vertex leg = OnBone(inside, 1);
  // A normal of length 2 shows that the edit normalises it: used as it is, it would move the body
  // vertex below by 0.05 instead of 0.025.
  leg.normal = {0, 0, 2};
  edit(leg);
  EXPECT_EQ(leg.position, inside);
  EXPECT_EQ(SecondBlend(leg), 0.0f);
  EXPECT_EQ(SecondMaterialIndex(leg), 7u);

  // Inside on a body bone: 0.025 against the unit normal, blend -1.
  Vertex body = OnBone(inside, 0);
  body.normal = {0, 0, 2};
  edit(body);
  EXPECT_NEAR(body.position.z, inside.z - 0.025f, 1e-7f);
  EXPECT_EQ(SecondBlend(body), -1.0f);
  // A zero normal has no direction to move along: the position stays finite.
  Vertex flat = OnBone(inside, 0);
  // Normalising a zero vector divides by zero and would fill the position with NaN, so the move is
  // skipped while the blend is still set to -1.
  flat.normal = {0, 0, 0};
  edit(flat);
  EXPECT_EQ(flat.position, inside);
  EXPECT_EQ(SecondBlend(flat), -1.0f);

  // Outside: clamp01(h / -0.09) of the opened region.
  for (const glm::vec3 p : {outside, glm::vec3(0.1f, 0.5f, 0.0f), glm::vec3(0.0f, 0.45f, 0.0f)}) {
    Vertex o = OnBone(p, 0);
    edit(o);
    const float h = OpenedRegionValue(p);
    ASSERT_LE(SeamValue(p), 0.0f);
    // The blend rises from 0 at the region's edge to 1 at a depth of 0.09 outside it, and stays at
    // 1 further out.
    EXPECT_FLOAT_EQ(SecondBlend(o), Clamp01(h / -0.09f)) << p.x << " " << p.y;
    EXPECT_EQ(o.position, p);
  }
  // Outside on a leg bone the seam decides, not the opened region.
  Vertex legOut = OnBone({0.1f, 0.5f, 0.0f}, 1);
  edit(legOut);
  // At y 0.5 the seam's top edge gives 0.47 - 0.5 = -0.03, and -0.03 / -0.09 is a third. The
  // opened region is wider, so the body vertex at the same place gets the smaller blend checked
  // below.
  EXPECT_NEAR(SecondBlend(legOut), 1.0f / 3.0f, 1e-4f);
  Vertex bodyOut = OnBone({0.1f, 0.5f, 0.0f}, 0);
  edit(bodyOut);
  EXPECT_NEAR(SecondBlend(bodyOut), 0.2528f, 1e-3f);
  Vertex far = OnBone(outside, 0);
  edit(far);
  EXPECT_EQ(SecondBlend(far), 1.0f);

  // Second texture coordinates with and without a recorded ratio.
  Vertex plain = OnBone(outside, 0);
  plain.uv0 = {0.23f, 0.12f};
  edit(plain);
  // Without a recorded ratio the coordinates are only divided by 0.46 and 0.48, giving 0.5 and
  // 0.25. This vertex shares its place with withRatio and differs in uv0, so the key has to cover
  // uv0 too.
  EXPECT_FLOAT_EQ(SecondUv(plain).x, 0.23f / 0.46f);
  EXPECT_FLOAT_EQ(SecondUv(plain).y, 0.12f / 0.48f);
  edit(withRatio);
  // The ratio multiplies both coordinates: 0.46 / 0.46 * 2 = 2 and 0.24 / 0.48 * 2 = 1.
  EXPECT_FLOAT_EQ(SecondUv(withRatio).x, 2.0f);
  EXPECT_FLOAT_EQ(SecondUv(withRatio).y, 1.0f);
}

// The limit applies to the upper arm only and is exclusive: LUARM stays at 0.29 and goes at 0.3.
// LFARM is dropped even at x 0, while SPINE stays beyond the limit.
TEST(ArmGeometry, OpenedSideFilterDropsTheArmPastTheLimit) {
  const OpenedSideFilter filter{{"SPINE", "LUARM", "LFARM"}, 0.3f};
  struct Case {
    float x;
    std::uint8_t bone;
    bool kept;
  };
  const Case cases[] = {{0.5f, 0, true}, {0.29f, 1, true}, {0.3f, 1, false}, {0.0f, 2, false}};
  for (const Case& c : cases) EXPECT_EQ(filter(OnBone({c.x, 0.2f, 0.0f}, c.bone)), c.kept) << c.x;
}

TEST(ArmGeometry, DensitySumsOfARightTriangle) {
  FmdlModel m;
  m.vertices = {At({0.2f, 0.0f, 0.0f}, {0.0f, 0.0f}), At({0.4f, 0.0f, 0.0f}, {0.5f, 0.0f}),
                At({0.2f, 0.3f, 0.0f}, {0.0f, 0.25f})};
  m.indices = {0, 1, 2};
  m.submeshes.push_back({0, 3, 0, 2});
  // Both terms are the length of a cross product, twice the triangle's area: 0.5 * 0.25 = 0.125 in
  // texture space and 0.2 * 0.3 = 0.06 in space.
  EXPECT_FLOAT_EQ(TextureAreaTerm(m.vertices[0], m.vertices[1], m.vertices[2]), 0.125f);
  EXPECT_NEAR(AreaTerm(m.vertices[0], m.vertices[1], m.vertices[2]), 0.06f, 1e-7f);

  const CreatureSideFilter filter{{"HIPS"}};
  const DensitySums creature = CreatureDensity(m, filter, 2.0f);
  EXPECT_FLOAT_EQ(creature.texture, 0.125f);
  // Scale 2 doubles both sides, so the area grows fourfold from 0.06 to 0.24, while the texture
  // sum does not depend on the scale.
  EXPECT_NEAR(creature.area, 0.24f, 1e-6f);
  // The same triangle on a right-side bone is filtered out, so it adds nothing to the sums.
  const CreatureSideFilter right{{"RHIPS"}};
  EXPECT_EQ(CreatureDensity(m, right, 2.0f).texture, 0.0f);

  // Guards the setup: the sums below count this triangle only because it lies near enough to the
  // opened region.
  ASSERT_GT(OpenedRegionValue({0.4f, 0.0f, 0.0f}), -0.15f);
  const std::vector<DensitySums> nerith = NerithDensity(m);
  // The result is indexed by material. The triangle uses material 2, so there are three entries
  // and the unused ones stay at zero.
  ASSERT_EQ(nerith.size(), 3u);
  EXPECT_FLOAT_EQ(nerith[2].texture, 0.125f);
  EXPECT_NEAR(nerith[2].area, 0.06f, 1e-7f);
  EXPECT_EQ(nerith[0].area, 0.0f);
  for (Vertex& v : m.vertices) v.position.x -= 1.0f;  // far from the region
  // The list grows only for triangles that count, so with none left it is empty rather than three
  // zero entries.
  EXPECT_TRUE(NerithDensity(m).empty());
}

}  // namespace
}  // namespace hv::game::arm
