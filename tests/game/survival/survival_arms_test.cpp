// The survival arms and body cut from the player's model: the bone masks and
// arm chains, the sleeve profile, the cache's vertex tests and the hand
// press, the arm and body vertex fits, and MakeArms over the dressed
// synthetic body through a model cache on the fake device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "formats/model/fmdl.h"
#include "game/session/body_dump.h"
#include "game/session/game.h"
#include "game/survival/survival_arms.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "vfs/vfs.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/anim/player_body.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_model_gpu.h"
#include "support/vfs/fake_overrides.h"

namespace hv::game {
namespace {

// The texture defaults to empty for tests where the material name alone decides, as with the shirt
// tests and the body fit; the sleeve and skin code is given a texture path as well.
FmdlMaterial Material(std::string name, std::string texture = "") {
  FmdlMaterial m;
  m.name = std::move(name);
  m.baseTexture = std::move(texture);
  return m;
}

Vertex At(glm::vec3 p) {
  Vertex v;
  v.position = p;
  return v;
}

// Each axis is checked on its own, so the tolerance bounds x, y and z separately and not the
// distance. The name only labels a failure.
void ExpectNear(const glm::vec3& got, const glm::vec3& want, const char* name, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance) << name;
  EXPECT_NEAR(got.y, want.y, tolerance) << name;
  EXPECT_NEAR(got.z, want.z, tolerance) << name;
}

// ---- bone masks and chains

TEST(ArmBonesTest, MasksHoldTheBonesBelowTheUpperArmAndEndOnParentLoops) {
  // The parents and names are parallel lists indexed by bone, and the mask expects one flag per
  // bone in the same order.
  struct Case {
    const char* name;
    std::vector<std::int16_t> parents;
    std::vector<std::string> names;
    std::vector<bool> mask;
  };
  // In the first case bone 2 is marked because its parent is the arm at index 1, while bone 3
  // hangs from the root and stays out. The loop cases must return at all: bones 0 and 1 name each
  // other as parent, so a walk that waits for -1 would never end. Parent 5 in a list of two bones
  // has to end the walk too, not be read as an index.
  const Case cases[] = {
      {"chain", {-1, 0, 1, 0}, {"ROOT", "SKL_021_RUARM", "HAND", "OTHER"}, {false, true, true, false}},
      {"a two-bone loop without the arm", {1, 0}, {"A", "B"}, {false, false}},
      {"a two-bone loop through the arm", {1, 0}, {"SKL_021_RUARM", "B"}, {true, true}},
      {"a parent past the list", {5, 0}, {"X", "SKL_021_RUARM"}, {false, true}},
      {"a longer name is another bone", {-1, 0}, {"SKL_021_RUARM_X", "B"}, {false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(ArmBoneMask(c.parents, c.names, "SKL_021_RUARM"), c.mask) << c.name;

  FmdlModel model;
  ASSERT_TRUE(FmdlReader::Read(test::player::ClothedBodyFmdl(), "clothed.fmdl", model));
  // The small cases build their skeletons by hand; this runs the same mask over the parents and
  // names read back from a model file. The other arm's hand must stay out, which shows that the
  // walk does not leak across the shared upper body.
  const std::vector<bool> right = ArmBoneMask(model.boneParents, model.boneNames, "SKL_021_RUARM");
  std::vector<std::string> under;
  for (std::size_t j = 0; j < right.size(); ++j)
    if (right[j]) under.push_back(model.boneNames[j]);
  EXPECT_EQ(under.size(), 3u + 10u + 1u) << "the arm, its five fingers and its elbow help";
  EXPECT_TRUE(std::find(under.begin(), under.end(), "SKL_023_RHAND") != under.end());
  EXPECT_TRUE(std::find(under.begin(), under.end(), "SKL_013_LHAND") == under.end());
}

TEST(ArmBonesTest, AChainNeedsAllThreeBonesWithPositions) {
  // The forearm name stands twice, at index 1 with x 2 and at index 3 with x 9, so the elbow's x
  // tells which of the two was taken.
  const std::vector<std::string> names = {"SKL_011_LUARM", "SKL_012_LFARM", "SKL_013_LHAND", "SKL_012_LFARM"};
  const std::vector<glm::vec3> positions = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {9, 0, 0}};
  const ArmChain left = FindArmChain(names, positions, kArmBones[1]);
  EXPECT_TRUE(left.valid);
  EXPECT_EQ(left.elbow, glm::vec3(2, 0, 0)) << "the first match";
  EXPECT_EQ(left.hand, glm::vec3(3, 0, 0));
  EXPECT_FALSE(FindArmChain(names, positions, kArmBones[0]).valid);
  // Two positions for four names: the upper arm and forearm have one, but the hand at index 2 does
  // not. The lookup must check the index against the positions and not only find the name, and it
  // must leave no half-filled chain behind.
  const ArmChain shortList = FindArmChain(names, std::span(positions).first(2), kArmBones[1]);
  EXPECT_FALSE(shortList.valid);
  EXPECT_EQ(shortList.hand, glm::vec3(0.0f)) << "an invalid chain stays zero";
}

// ---- the sleeve profile

// Arms along +x: the right one shoulder (0,0,0), elbow (0.5,0,0), hand
// (1,0,0); the left one the same 5 m away.
std::array<ArmChain, 2> StraightArms() {
  // Elements 0 and 1 are the right and the left arm, the order the fit data uses as well. The 5 m
  // between them is far beyond the 0.1 m reach of the sleeve scan, so a point placed at one arm
  // cannot mark a cell of the other.
  return {ArmChain{{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, true}, ArmChain{{0, 0, 5}, {0.5f, 0, 5}, {1, 0, 5}, true}};
}

// One submesh per material, a point list each (as degenerate triangles).
FmdlModel PointModel(const std::vector<std::pair<FmdlMaterial, std::vector<glm::vec3>>>& parts) {
  // Indices are local to their submesh and start at 0 again for each part; baseVertex shifts them
  // to the part's own points. The index count is the number of points and need not be a multiple
  // of three.
  FmdlModel model;
  for (const auto& [material, points] : parts) {
    SubMesh sub;
    // The three offsets must be taken before the loop below appends to the lists; read afterwards
    // they would point past this part's own data.
    sub.firstIndex = static_cast<std::uint32_t>(model.indices.size());
    sub.baseVertex = static_cast<std::uint32_t>(model.vertices.size());
    sub.material = static_cast<std::uint32_t>(model.materials.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      model.vertices.push_back(At(points[i]));
      model.indices.push_back(static_cast<std::uint32_t>(i));
    }
    sub.indexCount = static_cast<std::uint32_t>(points.size());
    model.submeshes.push_back(sub);
    model.materials.push_back(material);
  }
  return model;
}

// The expected slices fit floor((t + 0.3) x 20) with t measured along the segment: t -0.3 gives 0,
// t 0.5 gives 16 and t 1.5 gives 36, one past the last slice. The sectors fit sixteen cells
// counted from the angle -pi: along +u is 8, along -w is 4 and along +w is 12.
TEST(SleeveProfileTest, TheJacketMarksTheCellsItLiesInWithinTenCentimetres) {
  FmdlModel model = PointModel({
      {Material("cloth", "/t/plr_jaket0_a"),
       {{0.25f, 0.1f, 0.0f},     // exactly 0.1 from the upper arm: left out
        {-0.15f, 0.05f, 0.0f},   // t -0.3 of the upper arm: slice 0, sector 8 (along u)
        {0.75f, 0.0f, 0.04f},    // t 1.5 of the upper arm (slice 36: left out), t 0.5 of the forearm
        {0.25f, 0.0f, -0.03f}}},  // the upper arm's middle, along -w: slice 16, sector 4
      {Material("cloth", "/t/plr_shirt0"), {{0.25f, 0.02f, 0.0f}}},  // not the jacket
  });
  // A jacket submesh whose index is past the vertices: skipped.
  model.submeshes.push_back(SubMesh{static_cast<std::uint32_t>(model.indices.size()), 1});
  // The submesh added just before starts at the old end of the index list, so this one entry is
  // all it covers. Vertex 1000 does not exist, and reading it would run off the five points of the
  // model.
  model.indices.push_back(1000);

  const SleeveProfile profile = MeasureSleeves(StraightArms(), &model);
  const SleeveSegment& upper = profile.segments[0];
  const SleeveSegment& forearm = profile.segments[1];
  EXPECT_EQ(upper.segment, 0);
  EXPECT_EQ(forearm.segment, 1);
  ExpectNear(upper.u, {0, 1, 0}, "u");
  ExpectNear(upper.w, {0, 0, 1}, "w");
  EXPECT_FLOAT_EQ(upper.radius[0][8], 0.05f);
  EXPECT_FLOAT_EQ(upper.radius[16][4], 0.03f);
  EXPECT_FLOAT_EQ(forearm.radius[16][12], 0.04f);
  // Counting over the four segments catches marks in places the three checks above do not look at,
  // such as a point that also marks the neighbouring segment.
  int marked = 0;
  for (const SleeveSegment& s : profile.segments)
    for (const auto& slice : s.radius)
      for (float r : slice) marked += r != kNoSleeve ? 1 : 0;
  EXPECT_EQ(marked, 3) << "the point at 0.1, the shirt and slice 36 mark nothing";

  std::array<ArmChain, 2> oneArm = StraightArms();
  // One default chain, which is not valid, switches the scan off for both arms: even the right
  // arm, still complete, gets no cells.
  oneArm[1] = ArmChain{};
  const SleeveProfile missing = MeasureSleeves(oneArm, &model);
  for (const SleeveSegment& s : missing.segments)
    for (const auto& slice : s.radius)
      for (float r : slice) ASSERT_EQ(r, kNoSleeve) << "a missing arm bone skips the scan";
  EXPECT_EQ(missing.segments[2].axis, glm::vec3(0.0f));
  // The left arm's segment has length zero here, and dividing by that length to make a direction
  // would give NaN, which would then spread into each vertex the frame touches.
  EXPECT_FALSE(std::isnan(missing.segments[2].u.x)) << "a zero segment still has a frame";
}

// ---- the vertex tests and the hand press

TEST(ArmTestsTest, TheDominantBoneAndTheWristCutDecide) {
  // Only bone 1 of three belongs to the piece. The cut runs from the origin to x 1, so a vertex's
  // x reads directly as its fraction of the way to the wrist and its y as the distance from the
  // axis.
  ArmPieceTest test;
  test.inner.bones = {false, true, false};
  test.cuts[0] = {{0, 0, 0}, {1, 0, 0}, true};
  const auto vertex = [](glm::vec3 p, std::array<std::uint8_t, 4> bones, std::array<std::uint8_t, 4> weights) {
    Vertex v = At(p);
    v.boneIndices = bones;
    v.boneWeights = weights;
    return v;
  };
  const FmdlMaterial sleeve = Material("fabric_hi_glossy_jaket", "/t/plr_jaket0");
  const FmdlMaterial hand = Material("new_hand", "/t/plr_hand0");
  struct Case {
    const char* name;
    Vertex v;
    const FmdlMaterial* material;
    bool kept;
  };
  // Only the heaviest slot counts, and the first of equals wins. With bones 0, 1, 1, 1 and weights
  // 64, 64, 64, 63 the vertex is dropped although bone 1 carries 191 of the 255, because weights
  // are not summed per bone. With 50, 60, 100, 45 slot 2 decides and its bone 1 keeps the vertex.
  // The cut then drops a sleeve only near the axis, while the hand material passes it but still
  // needs the right bone.
  const Case cases[] = {
      {"four equal weights: the first slot", vertex({0.5f, 0, 0}, {1, 0, 0, 0}, {64, 64, 64, 63}), &sleeve, true},
      {"equal weights, first slot outside", vertex({0.5f, 0, 0}, {0, 1, 1, 1}, {64, 64, 64, 63}), &sleeve, false},
      {"the heaviest slot", vertex({0.5f, 0, 0}, {0, 2, 1, 0}, {50, 60, 100, 45}), &sleeve, true},
      {"a bone past the mask", vertex({0.5f, 0, 0}, {200, 0, 0, 0}, {255, 0, 0, 0}), &sleeve, false},
      {"a sleeve at 96 % near the axis", vertex({0.96f, 0.05f, 0}, {1, 0, 0, 0}, {255, 0, 0, 0}), &sleeve, false},
      {"a sleeve at 94 %", vertex({0.94f, 0.05f, 0}, {1, 0, 0, 0}, {255, 0, 0, 0}), &sleeve, true},
      {"a sleeve past the wrist 0.1 away", vertex({1.2f, 0.1f, 0}, {1, 0, 0, 0}, {255, 0, 0, 0}), &sleeve, true},
      {"a hand past the wrist", vertex({1.1f, 0.0f, 0}, {1, 0, 0, 0}, {255, 0, 0, 0}), &hand, true},
      {"a hand of another bone", vertex({1.1f, 0.0f, 0}, {2, 0, 0, 0}, {255, 0, 0, 0}), &hand, false},
  };
  for (const Case& c : cases) EXPECT_EQ(test(c.v, *c.material), c.kept) << c.name;

  const Vertex any = At({0, 0, 0});
  // The two tests must be exact opposites on the full name, or a triangle would land in both the
  // body and the shirt, or in neither. The name with one more letter shows that a prefix is not
  // enough.
  EXPECT_TRUE(NotShirtTest{}(any, Material("fabric_low_glossy5x")));
  EXPECT_FALSE(NotShirtTest{}(any, Material("fabric_low_glossy5")));
  EXPECT_TRUE(ShirtTest{}(any, Material("fabric_low_glossy5")));
  EXPECT_FALSE(ShirtTest{}(any, Material("fabric_low_glossy5x")));
}

// The key is six floats in a row: the position to look for first, then the offset to add there.
HandPressKey Press(glm::vec3 at, glm::vec3 offset) {
  return HandPressKey{{at.x, at.y, at.z, offset.x, offset.y, offset.z}};
}

TEST(HandPressTest, AnEntryMatchesWithinThreeHundredthsOfAMillimetreOnEveryAxis) {
  // The entries stand in rising x, with equal x side by side. Their offsets 1 to 4 serve as
  // labels, so the x of a result tells which entry matched, and 0 means none did.
  const std::vector<HandPressKey> press = {
      Press({0.1f, 0.0f, 0.0f}, {1, 0, 0}),
      Press({0.2f, 0.5f, 0.0f}, {2, 0, 0}),
      Press({0.2f, 0.0f, 0.0f}, {3, 0, 0}),  // the same x: found by walking on
      Press({0.3f, 0.0f, 0.0f}, {4, 0, 0}),
  };
  struct Case {
    glm::vec3 p;
    float offset;
  };
  // The second case is off by 2e-5 on each axis. Its distance is about 3.5e-5, above the limit,
  // yet it matches, because each axis is compared alone. The third and fourth are off by 5e-5 on
  // one axis only and fail.
  const Case cases[] = {
      {{0.1f, 0.0f, 0.0f}, 1.0f},
      {{0.1f + 2e-5f, 2e-5f, -2e-5f}, 1.0f},
      {{0.1f + 5e-5f, 0.0f, 0.0f}, 0.0f},
      {{0.1f, 5e-5f, 0.0f}, 0.0f},
      {{0.2f, 0.0f, 0.0f}, 3.0f},
      {{0.2f, 0.5f, 0.0f}, 2.0f},
      {{0.3f, 0.0f, 1e-4f}, 0.0f},
      {{0.5f, 0.0f, 0.0f}, 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(HandPressOffset(press, c.p).x, c.offset) << c.p.x << " " << c.p.y;
  // An empty list must give a zero offset, so a caller can add the result without asking first
  // whether the hand has entries.
  EXPECT_EQ(HandPressOffset({}, glm::vec3(0.0f)), glm::vec3(0.0f));
}

// ---- the arm fit

TEST(FitArmVertexTest, SleevesNarrowTowardTheWristAndCuffsEndBeforeTheHand) {
  // The right arm: shoulder (-0.3,0,0), elbow at the origin, hand (1,0,0),
  // so that t along the forearm is x.
  ArmFitData fit;
  fit.chains[0] = ArmChain{{-0.3f, 0, 0}, {0, 0, 0}, {1, 0, 0}, true};
  // Without a model no cloth is measured, so the sleeves pull nothing here. None of the three
  // materials below has the skin texture either, which leaves the narrowing and the cuff steps to
  // be seen alone.
  fit.sleeves = MeasureSleeves(fit.chains, nullptr);
  const FmdlMaterial cloth = Material("fabric_no_glossy", "/t/plr_pants0");
  const FmdlMaterial jacket = Material("fabric_hi_glossy_jaket", "/t/plr_jaket0");
  const FmdlMaterial hand = Material("new_hand", "/t/plr_hand0");
  struct Case {
    const char* name;
    glm::vec3 p;
    const FmdlMaterial* material;
    glm::vec3 want;
  };
  // A radius of 0.05 on the forearm is 0.022 over the 0.028 limit: 80 % of that gives 0.0456 and
  // 45 % gives 0.0379. On the upper arm it is 0.01 over 0.04, and 82 % gives 0.0482. The hand
  // material is narrowed like cloth and spared only the move back along the arm. The cuff 0.15
  // away from the axis keeps its x but still narrows slightly, so just the move is skipped for it.
  const Case cases[] = {
      {"mid forearm keeps 80 % of the excess", {0.5f, 0.05f, 0}, &cloth, {0.5f, 0.028f + 0.022f * 0.8f, 0}},
      {"near the wrist 45 %", {0.97f, 0.05f, 0}, &hand, {0.97f, 0.028f + 0.022f * 0.45f, 0}},
      {"within 28 mm", {0.5f, 0.02f, 0}, &cloth, {0.5f, 0.02f, 0}},
      {"t 1.12 is upper arm, past its end", {1.12f, 0.05f, 0}, &hand, {1.12f, 0.05f, 0}},
      {"upper arm keeps 82 %", {-0.15f, 0.05f, 0}, &cloth, {-0.15f, 0.04f + 0.01f * 0.82f, 0}},
      {"upper arm within 40 mm", {-0.15f, 0.03f, 0}, &cloth, {-0.15f, 0.03f, 0}},
      {"upper arm near the shoulder", {-0.29f, 0.05f, 0}, &cloth, {-0.29f, 0.05f, 0}},
      {"a cuff moves back by 0.21", {1.1f, 0, 0}, &cloth, {0.89f, 0, 0}},
      {"a jacket cuff by 0.26", {1.1f, 0, 0}, &jacket, {0.84f, 0, 0}},
      {"a hand never moves in the cuff steps", {1.1f, 0, 0}, &hand, {1.1f, 0, 0}},
      {"a cuff far from the axis stays", {1.1f, 0.15f, 0}, &cloth, {1.1f, 0.14502963f, 0}},
      {"past the cuff range", {1.2f, 0, 0}, &cloth, {1.2f, 0, 0}},
  };
  for (const Case& c : cases) {
    Vertex v = At(c.p);
    FitArmVertex(fit, v, *c.material);
    ExpectNear(v.position, c.want, c.name);
  }

  // The left chain, 1 m behind, is taken only for a vertex nearer to it.
  fit.chains[1] = ArmChain{{-0.3f, 0, 1}, {0, 0, 1}, {1, 0, 1}, true};
  // This vertex is 0.05 from the left axis and over a metre from the right one. Measured from the
  // wrong chain its excess would be huge, so the plain 80 % result proves the choice.
  Vertex nearLeft = At({0.5f, 0.05f, 1.0f});
  FitArmVertex(fit, nearLeft, cloth);
  ExpectNear(nearLeft.position, {0.5f, 0.028f + 0.022f * 0.8f, 1.0f}, "the left chain");
  // No valid chain: nothing moves.
  ArmFitData none;
  Vertex still = At({1.1f, 0, 0});
  FitArmVertex(none, still, cloth);
  EXPECT_EQ(still.position, glm::vec3(1.1f, 0, 0));
}

// ---- the body fit

class FitBodyVertexTest : public ::testing::Test {
 protected:
  // The vertex is a copy, so the caller's point stays as it was and the result can be compared
  // with it.
  Vertex Fit(glm::vec3 p, const char* material) const {
    Vertex v = At(p);
    night.FitBodyVertex(v, Material(material));
    return v;
  }
  // The order of these three members matters: the game is built from the file system and the night
  // from the game, and they are destroyed in reverse, so no reference outlives its target. The
  // game gets no model cache, since the vertex fit works on the lists set in the night.
  Vfs vfs;
  Game owner{vfs, nullptr};
  SurvivalNight night{owner};
};

TEST_F(FitBodyVertexTest, EachMaterialMovesItsOwnWay) {
  // These lists are normally filled while the arms are made. Set by hand they give round limits:
  // the shirt ends at 0.144, 6 mm inside the hood's 0.15, and the trousers at 0.138, 12 mm inside
  // the hood shirt's 0.15. A point already within its limit is left alone, as the shirt at 0.12
  // shows.
  night.hoodPoints = {{0.15f, -0.11f, 0.01f}, {-0.15f, -0.1f, 0.01f}, {0.1f, -0.13f, 0.01f}};
  night.hoodShirtPoints = {{0.15f, 0.01f, 0.01f}};
  struct Case {
    const char* name;
    const char* material;
    glm::vec3 p;
    glm::vec3 want;
  };
  // Hands are pulled toward y 0.402 and z -0.031, rising from nothing at |x| 0.74 to 40 % at 0.69:
  // y 1 becomes 1 - 0.598 x 0.4 = 0.7608, and half way, at 0.715, 1 - 0.598 x 0.2 = 0.8804. The
  // jacket turns about that same y and z, and the left side turns further than the right. The
  // neck's 0.467 is 0.44 plus 45 % of the 0.06 above it.
  const Case cases[] = {
      {"a hand at |x| 0.74 is not pulled", "new_hand", {0.74f, 1.0f, 0.0f}, {0.74f, 1.0f, 0.0f}},
      {"a hand at 0.69 by 40 %", "new_hand", {0.69f, 1.0f, 0.0f}, {0.69f, 0.7608f, -0.0124f}},
      {"the left hand alike", "new_hand", {-0.69f, 1.0f, 0.0f}, {-0.69f, 0.7608f, -0.0124f}},
      {"half way by 20 %", "new_hand", {0.715f, 1.0f, 0.0f}, {0.715f, 0.8804f, -0.0062f}},
      {"the head below 0.455", "skin_white_male1", {0.1f, 0.445f, 0.05f}, {0.085f, 0.445f, 0.04025f}},
      {"the head above", "skin_white_male1", {0.1f, 0.46f, 0.05f}, {0.1f, 0.46f, 0.05f}},
      {"a jacket at x 0.6 is not turned", "fabric_hi_glossy_jaket", {0.6f, 0.502f, -0.031f}, {0.6f, 0.502f, -0.031f}},
      {"a jacket at x 0.7 is turned", "fabric_hi_glossy_jaket", {0.7f, 0.502f, -0.031f}, {0.7f, 0.5008034f, -0.0464237f}},
      {"a jacket at x -0.61 is not", "fabric_hi_glossy_jaket", {-0.61f, 0.502f, -0.031f}, {-0.61f, 0.502f, -0.031f}},
      {"a jacket at x -0.7 is", "fabric_hi_glossy_jaket", {-0.7f, 0.502f, -0.031f}, {-0.7f, 0.4919552f, -0.0746814f}},
      {"the zip turns and stops", "alminium_a", {0.7f, 0.502f, -0.031f}, {0.7f, 0.5008034f, -0.0464237f}},
      {"the zip inside stays", "alminium_a", {0.0f, 0.5f, -0.1f}, {0.0f, 0.5f, -0.1f}},
      {"the hood band scaled", "fabric_no_glossy_hdam_new", {0.5f, 0.502f, -0.031f}, {0.5f, 0.482f, -0.031f}},
      {"the hood band past 0.6 not turned", "fabric_no_glossy_hdam_new", {0.7f, 0.502f, -0.031f}, {0.7f, 0.482f, -0.031f}},
      {"the neck lowered above 0.44", "fabric_no_glossy_hood_new", {0.0f, 0.5f, -0.1f}, {0.0f, 0.467f, -0.1f}},
      {"the neck's jacket too", "fabric_hi_glossy_jaket", {0.0f, 0.5f, -0.1f}, {0.0f, 0.467f, -0.1f}},
      {"the jacket widens below", "fabric_hi_glossy_jaket", {0.2f, -0.1f, 0.01f}, {0.212f, -0.1f, 0.01f}},
      {"the shirt inside the hood", "fabric_low_glossy5", {0.2f, -0.1f, 0.01f}, {0.144f, -0.1f, 0.01f}},
      {"the shirt inside already", "fabric_low_glossy5", {0.12f, -0.1f, 0.01f}, {0.12f, -0.1f, 0.01f}},
      {"the trousers inside the hood's shirt", "fabric_no_glossy", {0.2f, 0.0f, 0.01f}, {0.138f, 0.0f, 0.01f}},
      {"the trousers lower down", "fabric_no_glossy", {0.2f, -0.2f, 0.01f}, {0.2f, -0.2f, 0.01f}},
      {"another material", "plain", {0.7f, 0.5f, 0.0f}, {0.7f, 0.5f, 0.0f}},
  };
  // The tolerance is twice the default because the wanted values are rounded decimals of turned
  // positions.
  for (const Case& c : cases) ExpectNear(Fit(c.p, c.material).position, c.want, c.name, 2e-5f);
}

// The turn is about the x axis, so a vector along +y becomes (0, cos, sin) of the angle. The
// vertex is the jacket's 0.7 case: its offset of 0.1 above y 0.402 turns to 0.0988 in y and
// -0.0154 in z. If only the position turned, the fold would be lit as if the sleeve were still
// flat. The tangent's w is a sign and not a direction, so it must come through unchanged.
TEST_F(FitBodyVertexTest, TheFoldTurnsNormalAndTangentWithThePosition) {
  Vertex v = At({0.7f, 0.502f, -0.031f});
  v.normal = {0, 1, 0};
  v.tangent = {0, 1, 0, -1};
  night.FitBodyVertex(v, Material("fabric_hi_glossy_jaket"));
  const float turn = -0.15485507f;
  ExpectNear(v.normal, {0, std::cos(turn), std::sin(turn)}, "normal");
  ExpectNear(glm::vec3(v.tangent), {0, std::cos(turn), std::sin(turn)}, "tangent");
  EXPECT_EQ(v.tangent.w, -1.0f);
}

// Bones and weights are paired by slot, so the wanted arrays fix the order of the slots as well as
// the values.
struct BlendCase {
  const char* name;
  glm::vec3 p;
  std::array<std::uint8_t, 4> bones, weights;
  std::array<std::uint8_t, 4> wantBones, wantWeights;
};

TEST_F(FitBodyVertexTest, ShirtAndHoodTakeTheNearJacketsWeights) {
  // The first and third entry share one position but name bones 7 and 8, so the bone that arrives
  // shows how a tie is settled. The second lies 2 cm from the low vertex; that case must still not
  // show bone 7, so it is the height and not the lack of a near point that stops the blend.
  night.hoodJacketPoints = {
      {{0.1f, 0.1f, 0.01f}, {7, 0, 0, 0}, {255, 0, 0, 0}},
      {{0.1f, -0.2f, 0.03f}, {7, 0, 0, 0}, {255, 0, 0, 0}},
      {{0.1f, 0.1f, 0.01f}, {8, 0, 0, 0}, {255, 0, 0, 0}},  // as near as the first: the first wins
  };
  // Slots are sorted by falling weight and then by rising bone. In the second case the two weights
  // of 100 put bone 5 before bone 9, then come 45 for bone 1 and 10 for bone 3. In the first the
  // vertex's own bone 3 ends with weight 0 and drops out, and the free slots take the lowest bones
  // 0, 1 and 2.
  const BlendCase cases[] = {
      // Full blend (w 1): the jacket's bone, the empty slots by bone order.
      {"on the jacket", {0.1f, 0.1f, 0.01f}, {3, 0, 0, 0}, {255, 0, 0, 0}, {7, 0, 1, 2}, {255, 0, 0, 0}},
      // No blend (w 0): the own weights reordered, equal ones by bone.
      {"low down", {0.1f, -0.2f, 0.01f}, {3, 9, 5, 1}, {10, 100, 100, 45}, {5, 9, 1, 3}, {100, 100, 45, 10}},
  };
  for (const BlendCase& c : cases) {
    Vertex v = At(c.p);
    v.boneIndices = c.bones;
    v.boneWeights = c.weights;
    night.FitBodyVertex(v, Material("fabric_low_glossy5"));
    EXPECT_EQ(v.boneIndices, c.wantBones) << c.name;
    EXPECT_EQ(v.boneWeights, c.wantWeights) << c.name;
  }
  // On the jacket the shirt also shrinks by 12 mm of radius.
  ExpectNear(Fit({0.1f, 0.1f, 0.01f}, "fabric_low_glossy5").position, {0.088f, 0.1f, 0.01f}, "shrunk");

  // Half blends sum to 255 whatever the rounding, heaviest first.
  for (float y : {-0.14f, -0.13f, -0.12f, -0.11f}) {
    // The only jacket point is put exactly on the vertex at each height, so distance plays no part
    // and the blend follows from y alone. Its weights 128 and 127 mixed with the vertex's 255 on
    // bone 2 give three shares, and rounding each by itself could end at 254 or 256.
    night.hoodJacketPoints = {{{0.1f, y, 0.01f}, {4, 6, 0, 0}, {128, 127, 0, 0}}};
    for (const char* material : {"fabric_low_glossy5", "fabric_no_glossy_hood_new"}) {
      Vertex v = At({0.1f, y, 0.01f});
      v.boneIndices = {2, 0, 0, 0};
      v.boneWeights = {255, 0, 0, 0};
      night.FitBodyVertex(v, Material(material));
      const int sum = std::accumulate(v.boneWeights.begin(), v.boneWeights.end(), 0);
      EXPECT_EQ(sum, 255) << y << " " << material;
      // Rising order read from the back is falling order from the front, the order expected of
      // blended slots.
      EXPECT_TRUE(std::is_sorted(v.boneWeights.rbegin(), v.boneWeights.rend())) << y << " " << material;
    }
  }
}

TEST_F(FitBodyVertexTest, WithoutJacketPointsShirtAndHoodKeepTheirWeightsAndRadius) {
  for (const char* material : {"fabric_low_glossy5", "fabric_no_glossy_hood_new"}) {
    Vertex v = At({0.1f, 0.1f, 0.01f});
    v.boneIndices = {3, 1, 0, 0};
    // The lighter slot comes first on purpose. The blend would put 155 before 100 even at strength
    // zero, so the unchanged order shows that the whole step is skipped when there are no jacket
    // points.
    v.boneWeights = {100, 155, 0, 0};
    const Vertex before = v;
    night.FitBodyVertex(v, Material(material));
    EXPECT_EQ(v.position, before.position) << material;
    EXPECT_EQ(v.boneIndices, before.boneIndices) << material;
    EXPECT_EQ(v.boneWeights, before.boneWeights) << material;
  }
}

// In a child process: with HV_BODY_NOFIT set to `value`, the body fit leaves
// hands, jacket and shirt as they are (the mirror body's dump too) while
// the arm fit still shortens a cuff. 0 when so.
int NoFitChild(const char* value) {
  ::setenv("HV_BODY_NOFIT", value, 1);
  Vfs vfs;
  Game owner(vfs, nullptr);
  SurvivalNight night(owner);
  // This point sits exactly on the shirt vertex below and names bone 7. If the fit ran, the shirt
  // would take that bone, so a first bone still at 0 shows that the blend was switched off and not
  // merely the move.
  night.hoodJacketPoints = {{{0.1f, 0.1f, 0.01f}, {7, 0, 0, 0}, {255, 0, 0, 0}}};
  // The same points move in the tests above when the switch is not set, so finding them unmoved
  // here means something.
  const std::vector<std::pair<const char*, glm::vec3>> cases = {
      {"new_hand", {0.69f, 1.0f, 0.0f}},
      {"fabric_hi_glossy_jaket", {0.7f, 0.502f, -0.031f}},
      {"fabric_low_glossy5", {0.1f, 0.1f, 0.01f}},
  };
  bool same = true;
  for (const auto& [name, p] : cases) {
    Vertex v = At(p);
    night.FitBodyVertex(v, Material(name));
    // The comparison is exact and not within a tolerance: with the switch set, the position must
    // not even pass through a calculation that rounds it.
    same = same && v.position == p && v.boneIndices[0] == 0;
  }
  // The smallest mesh that will do: one vertex used three times as a triangle, so the walk over
  // the mesh reaches it through a submesh and its material.
  MeshData mesh;
  mesh.vertices = {At({0.69f, 1.0f, 0.0f})};
  mesh.indices = {0, 0, 0};
  mesh.submeshes = {SubMesh{0, 3}};
  const std::vector<FmdlMaterial> materials = {Material("new_hand")};
  FitBodyMesh(mesh, materials, [&](Vertex& v, const FmdlMaterial& m) { night.FitBodyVertex(v, m); });
  same = same && mesh.vertices[0].position == glm::vec3(0.69f, 1.0f, 0.0f);
  // The arm fit is the counter-check. The cuff at 1.1 still moves back by 0.21 to 0.89, so the
  // switch stops the body fit alone.
  ArmFitData fit;
  fit.chains[0] = ArmChain{{-0.3f, 0, 0}, {0, 0, 0}, {1, 0, 0}, true};
  Vertex cuff = At({1.1f, 0, 0});
  FitArmVertex(fit, cuff, Material("cloth"));
  return same && std::abs(cuff.position.x - 0.89f) < 1e-5f ? 0 : 1;
}

TEST(FitBodyVertexSwitch, NoFitLeavesTheBodyButNotTheArms) {
  // In this style the child runs the test binary afresh instead of continuing a fork of this
  // process, so the variable is set in a process where no earlier test has run a fit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both an empty value and "0" turn the fit off: being set is what counts, not the text.
  for (const char* value : {"", "0"})
    EXPECT_EXIT(std::_Exit(NoFitChild(value)), ::testing::ExitedWithCode(0), "") << "HV_BODY_NOFIT=\"" << value << "\"";
}

// ---- the bare skin pulled into the sleeves

// A sleeve along +z from `origin` with every cell at `radius` (u = +x, w = +y).
SleeveSegment StraightSleeve(glm::vec3 origin, float length, float radius, std::int32_t segment = 0) {
  // The length of the axis is the length of the sleeve, so t is z divided by it, counted from the
  // origin. With u along +x, a vertex on the +x side falls in column 8.
  SleeveSegment s;
  s.origin = origin;
  s.axis = {0.0f, 0.0f, length};
  s.u = {1.0f, 0.0f, 0.0f};
  s.w = {0.0f, 1.0f, 0.0f};
  s.segment = segment;
  for (auto& slice : s.radius) slice.fill(radius);
  return s;
}

// Four sleeves: the first given, the others far away with no cloth measured.
SleeveProfile Sleeves(const SleeveSegment& first, const SleeveSegment* second = nullptr) {
  SleeveProfile profile;
  // The unused sleeves stand more than 10 m away, beyond the 0.1 m reach, so they can never be the
  // nearest one for the test points near the origin.
  for (SleeveSegment& s : profile.segments) s = StraightSleeve({10.0f, 10.0f, 10.0f}, 1.0f, kNoSleeve);
  profile.segments[0] = first;
  if (second != nullptr) profile.segments[1] = *second;
  return profile;
}

TEST(PullSkinIntoSleevesTest, SkinOutsideItsSleeveEndsNineMillimetresInside) {
  const FmdlMaterial skin = Material("fabric_no_glossy_hdam_new", "/t/plr_hdam0");
  // The cloth radius less 9 mm gives the target: 0.05 leads to 0.041, while 0.035 would lead to
  // 0.026 and is held at the least radius of 0.03. The short sleeve of 0.1 m makes t ten times z,
  // so the rows beyond its ends lie within reach; on a sleeve of 1 m, t 1.5 would be half a metre
  // past the end.
  const SleeveProfile plain = Sleeves(StraightSleeve({0, 0, 0}, 1.0f, 0.05f));
  const SleeveProfile thin = Sleeves(StraightSleeve({0, 0, 0}, 1.0f, 0.035f));
  const SleeveProfile none = Sleeves(StraightSleeve({0, 0, 0}, 1.0f, kNoSleeve));
  const SleeveProfile shortSleeve = Sleeves(StraightSleeve({0, 0, 0}, 0.1f, 0.05f));
  const SleeveProfile forearm = Sleeves(StraightSleeve({0, 0, 0}, 1.0f, 0.05f, 1));
  // Column 0 of row 16 (t 0.5) is narrower: column 15 is its neighbour.
  SleeveSegment narrow = StraightSleeve({0, 0, 0}, 1.0f, 0.05f);
  // The smallest radius of a vertex's own column and the two beside it counts, so the target is
  // 0.045 - 0.009 = 0.036. The columns run in a ring, and column 15 has to look at column 0 and
  // not at a sixteenth one.
  narrow.radius[16][0] = 0.045f;
  const SleeveProfile wrapped = Sleeves(narrow);
  // Two parallel sleeves 0.14 m apart, the second wider.
  const SleeveSegment wide = StraightSleeve({0.14f, 0, 0}, 1.0f, 0.06f);
  const SleeveProfile pair = Sleeves(StraightSleeve({0, 0, 0}, 1.0f, 0.05f), &wide);
  // The angle 0.95 pi lies 1.95 pi from the start at -pi; divided by 2 pi and times 16 that is
  // 15.6, well inside column 15.
  const float column15 = 0.95f * std::numbers::pi_v<float>;
  const glm::vec3 inColumn15(0.07f * std::cos(column15), 0.07f * std::sin(column15), 0.5f);

  struct Case {
    const char* name;
    const SleeveProfile* sleeves;
    FmdlMaterial material;
    glm::vec3 p;
    glm::vec3 want;
  };
  const FmdlMaterial jacket = Material("fabric_hi_glossy_jaket", "/t/plr_jaket0");
  const FmdlMaterial shorter = Material("fabric_no_glossy_hdam_new", "plr_hdam");
  // On the forearm the pull fades from full at t 0.85 to none at 0.95: at 0.9 half of the 0.029 is
  // taken, giving 0.0555. In the pair, x 0.07 is equally far from both axes and follows the first;
  // x 0.075 is 0.065 from the second, whose target of 0.051 puts it at 0.14 - 0.051 = 0.089. Row
  // -0.2 at t -0.31 must be turned away, though cutting off its fraction would make it row 0.
  const Case cases[] = {
      {"pulled in to 0.041", &plain, skin, {0.07f, 0, 0.5f}, {0.041f, 0, 0.5f}},
      {"another texture", &plain, jacket, {0.07f, 0, 0.5f}, {0.07f, 0, 0.5f}},
      {"a texture name shorter than the skin's", &plain, shorter, {0.07f, 0, 0.5f}, {0.07f, 0, 0.5f}},
      {"more than 0.1 m from every sleeve", &plain, skin, {0.101f, 0, 0.5f}, {0.101f, 0, 0.5f}},
      {"on the axis", &plain, skin, {0.00005f, 0, 0.5f}, {0.00005f, 0, 0.5f}},
      {"already inside", &plain, skin, {0.04f, 0, 0.5f}, {0.04f, 0, 0.5f}},
      {"a thin sleeve keeps 3 cm", &thin, skin, {0, 0.07f, 0.5f}, {0, 0.03f, 0.5f}},
      {"no cloth measured there", &none, skin, {0.07f, 0, 0.5f}, {0.07f, 0, 0.5f}},
      {"row 35 (t 1.49)", &shortSleeve, skin, {0.05f, 0, 0.149f}, {0.041f, 0, 0.149f}},
      {"row 36 (t 1.51)", &shortSleeve, skin, {0.05f, 0, 0.151f}, {0.05f, 0, 0.151f}},
      {"row 0 (t -0.29)", &shortSleeve, skin, {0.05f, 0, -0.029f}, {0.041f, 0, -0.029f}},
      {"t below -0.3", &shortSleeve, skin, {0.05f, 0, -0.031f}, {0.05f, 0, -0.031f}},
      {"a forearm at t 0.85 pulls fully", &forearm, skin, {0.07f, 0, 0.85f}, {0.041f, 0, 0.85f}},
      {"a forearm at t 0.9 pulls half", &forearm, skin, {0.07f, 0, 0.9f}, {0.0555f, 0, 0.9f}},
      {"a forearm at t 0.95 stays", &forearm, skin, {0.07f, 0, 0.95f}, {0.07f, 0, 0.95f}},
      {"column 15 sees column 0", &wrapped, skin, inColumn15, inColumn15 * glm::vec3(0.036f / 0.07f, 0.036f / 0.07f, 1)},
      {"a tie takes the first sleeve", &pair, skin, {0.07f, 0, 0.5f}, {0.041f, 0, 0.5f}},
      {"the nearer sleeve wins", &pair, skin, {0.075f, 0, 0.5f}, {0.089f, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    Vertex v = At(c.p);
    PullSkinIntoSleeves(*c.sleeves, v, c.material);
    ExpectNear(v.position, c.want, c.name);
  }
}

// A vertex's cell around the axis is floor((atan2(w, u) + pi) / 2pi x 16) of
// its angle. On each of the sixteen edges between cells, and a milliradian
// either side, a vertex sees the narrow cell two columns past the edge (its
// own cell and the two beside it count) only from the edge's upper side, or
// from the edge itself where its angle falls in the upper cell.
TEST(PullSkinIntoSleevesTest, EveryCellEdgeSplitsTheVerticesAsTheirAngle) {
  const FmdlMaterial skin = Material("fabric_no_glossy_hdam_new", "/t/plr_hdam0");
  constexpr double kPi = std::numbers::pi;
  for (int edge = 0; edge < kSleeveSectors; ++edge) {
    SleeveSegment s = StraightSleeve({0, 0, 0}, 1.0f, 0.05f);
    // For edge 8, the +x direction, column 9 is narrow. A vertex just below is in column 7 and
    // sees 6 to 8, so it ends at 0.041; one just above is in column 8, sees 7 to 9 and ends at
    // 0.036.
    for (auto& slice : s.radius) slice[static_cast<std::size_t>((edge + 1) % kSleeveSectors)] = 0.045f;
    const SleeveProfile sleeves = Sleeves(s);
    const double angle = -kPi + edge * kPi / 8.0;
    for (const double off : {-1e-3, 0.0, 1e-3}) {
      const float x = static_cast<float>(0.07 * std::cos(angle + off));
      const float y = static_cast<float>(0.07 * std::sin(angle + off));
      const float pi = std::numbers::pi_v<float>;
      // This repeats the cell formula in single precision on the rounded x and y. The remainder
      // matters at edge 0: an angle of exactly +pi gives 16, which is cell 0 again.
      const int cell = static_cast<int>(std::floor((std::atan2(y, x) + pi) / (2.0f * pi) * 16.0f)) % kSleeveSectors;
      const std::string name = "edge " + std::to_string(edge) + " off " + std::to_string(off);
      if (off < 0.0) {
        EXPECT_EQ(cell, (edge + kSleeveSectors - 1) % kSleeveSectors) << name;
      } else if (off > 0.0) {
        EXPECT_EQ(cell, edge) << name;
      }
      Vertex v = At({x, y, 0.5f});
      PullSkinIntoSleeves(sleeves, v, skin);
      // Exactly on an edge, rounding may put the vertex on either side, so the wanted radius
      // follows the cell computed above instead of a fixed answer.
      const float radius = cell == edge ? 0.036f : 0.041f;
      ExpectNear(v.position, glm::vec3(x, y, 0.0f) * (radius / 0.07f) + glm::vec3(0, 0, 0.5f), name.c_str());
    }
  }
}

// ---- MakeArms over the dressed body

constexpr char kBodyPath[] = "/Assets/qorv/synthetic/clothed_body.fmdl";

// The fixture sets up a game by hand: the model file comes from the overrides, the cache builds on
// the fake device's scene and textures, and the night gets the cache directly. SetUp builds no
// arms, so each test can still change the file or the night before the first MakeArms.
class MakeArmsTest : public ::testing::Test, public hv::test::FakeModelGpu {
 protected:
  void SetUp() override {
    overrides = std::make_shared<test::FakeOverrides>();
    overrides->Set(kBodyPath, test::player::ClothedBodyFmdl());
    vfs.SetOverrides(overrides);
    // A fatal failure here keeps the test body from running, so no test goes on with objects that
    // were not created.
    ASSERT_TRUE(texturesStarted);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    owner = std::make_unique<Game>(vfs, cache.get());
    owner->demos->playerPartsLoaded = true;
    owner->demos->playerModelFile = kBodyPath;
    night = std::make_unique<SurvivalNight>(*owner);
    night->models = cache.get();
  }
  // The release runs from user to used: the night refers to the game and the cache, and the game
  // holds a pointer to the cache.
  void TearDown() override {
    night.reset();
    owner.reset();
    cache.reset();
  }
  // The built model of a key (the cache's entry, unfiltered on a second ask).
  const FmdlModel& Built(const std::string& suffix) {
    // No filter or fit is passed, because the entry is expected to be in the cache already. Call
    // this only after MakeArms: for a key not yet built there would be no filtered model to
    // return.
    const ModelEntry* entry = cache->GetSubset(kBodyPath, std::string(kBodyPath) + suffix, nullptr, nullptr);
    EXPECT_NE(entry, nullptr) << suffix;
    // The function returns a reference, so the stand-by model must live on after the call; a local
    // one would dangle.
    static const FmdlModel kNone;
    return entry != nullptr && entry->model ? *entry->model : kNone;
  }
  // Submeshes that lost their triangles stay in the list with a count of 0, so position k still
  // means box k of the source model. The tests below depend on that.
  std::vector<std::uint32_t> IndexCounts(const FmdlModel& model) {
    std::vector<std::uint32_t> counts;
    for (const SubMesh& s : model.submeshes) counts.push_back(s.indexCount);
    return counts;
  }

  std::shared_ptr<test::FakeOverrides> overrides;
  Vfs vfs;
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<Game> owner;
  std::unique_ptr<SurvivalNight> night;
};

TEST_F(MakeArmsTest, TheArmsBodyAndShirtAreCachedUnderTheirKeysOnce) {
  test::LogCapture log;
  EXPECT_EQ(night->BodyModel(), nullptr) << "an idle night builds nothing";
  EXPECT_FALSE(night->armsMade);
  night->active = true;
  const GpuMesh* body = night->BodyModel();
  EXPECT_NE(body, nullptr);
  EXPECT_TRUE(night->armsMade);
  EXPECT_NE(night->rightArmModel, nullptr);
  EXPECT_NE(night->leftArmModel, nullptr);
  EXPECT_NE(night->shirtModel, nullptr);
  const std::string path = kBodyPath;
  for (const char* suffix : {"#survival_right_arm", "#survival_left_arm", "#survival_body", "#survival_shirt"})
    EXPECT_TRUE(cache->CachedKeys().contains(path + suffix)) << suffix;
  EXPECT_EQ(log.LinesStartingWith("survival: the first person arm made from the player's model").size(), 1u);
  // The second call must find the work done: the same body pointer, no further cache entry and no
  // second log line.
  const std::size_t entries = cache->size();
  night->MakeArms();
  EXPECT_EQ(night->BodyModel(), body);
  EXPECT_EQ(cache->size(), entries);
  EXPECT_EQ(log.LinesStartingWith("survival: the first person arm").size(), 1u) << "once";
  // A stage change's release leaves the night's models alone.
  cache->NextFrame();
  cache->ReleaseUnused();
  for (const char* suffix : {"#survival_right_arm", "#survival_left_arm", "#survival_body", "#survival_shirt"})
    EXPECT_TRUE(cache->CachedKeys().contains(path + suffix)) << suffix << " after the release";

  // The shirt holds the shirt boxes only, the body everything else.
  const std::vector<std::uint32_t> shirt = IndexCounts(Built("#survival_shirt"));
  const std::vector<std::uint32_t> rest = IndexCounts(Built("#survival_body"));
  const std::vector<test::player::ClothedBox> boxes = test::player::ClothedBoxes();
  ASSERT_EQ(shirt.size(), boxes.size());
  // A whole box is 36 indices: six faces of two triangles each. Checking both lists at each k
  // shows that a box is in exactly one of the two models.
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const bool isShirt = std::string_view(boxes[k].material) == "fabric_low_glossy5";
    EXPECT_EQ(shirt[k], isShirt ? 36u : 0u) << k;
    EXPECT_EQ(rest[k], isShirt ? 0u : 36u) << k;
  }
}

TEST_F(MakeArmsTest, EachArmHoldsItsBonesTrianglesWithTheHandsAndWithoutTheCuffs) {
  // The key is the place of one hand corner as the plain arm has it, and the offset lifts it by 1
  // cm. It must be set before the call, since the pressed arms are made along with the plain ones.
  night->armory.guns[2].left_press = {Press({0.8f, 1.48f, 0.04f}, {0.0f, 0.01f, 0.0f})};
  night->MakeArms();
  // By box: 2/3 left sleeves, 4 right lower sleeve, 5/6 hands, 11 right upper
  // sleeve. The lower sleeves keep only their elbow ends.
  std::vector<std::uint32_t> right(15, 0), left(15, 0);
  // A triangle stays only if its three corners all pass. On a lower sleeve the four wrist corners
  // are cut, so the sides lose their triangles too and just the end face at the elbow is left: two
  // triangles, 6 indices.
  right[4] = 6, right[6] = 36, right[11] = 36;
  left[2] = 36, left[3] = 6, left[5] = 36;
  EXPECT_EQ(IndexCounts(Built("#survival_right_arm")), right);
  EXPECT_EQ(IndexCounts(Built("#survival_left_arm")), left);

  // Only the left hand of gun 2 has a press list.
  for (std::size_t g = 0; g < 6; ++g)
    for (std::size_t h = 0; h < 2; ++h) EXPECT_EQ(night->gunArmModels[g][h] != nullptr, g == 2 && h == 1) << g << h;
  EXPECT_FALSE(cache->CachedKeys().contains(std::string(kBodyPath) + "#survival_arm_2_0"));
  const FmdlModel& gun = Built("#survival_arm_2_1");
  const FmdlModel& plain = Built("#survival_left_arm");
  ASSERT_EQ(gun.vertices.size(), plain.vertices.size());
  int pressed = 0;
  for (std::size_t v = 0; v < gun.vertices.size(); ++v) {
    // Both models come from the same body with the same filter, so their vertices stand in the
    // same order and can be compared by index. An untouched vertex went through the same
    // arithmetic in both, which is why the test against zero can be exact.
    const glm::vec3 d = gun.vertices[v].position - plain.vertices[v].position;
    if (d == glm::vec3(0.0f)) continue;
    ++pressed;
    EXPECT_EQ(plain.vertices[v].position, glm::vec3(0.8f, 1.48f, 0.04f));
    EXPECT_NEAR(d.y, 0.01f, 1e-6f);
  }
  EXPECT_EQ(pressed, 3) << "the hand box's corner, once per face";
}

// The synthetic game's dressed player: its lower sleeves end short of the
// wrist cut, so each arm keeps its sleeves and its hand whole.
TEST_F(MakeArmsTest, TheDressedBodysArmsKeepTheirWholeSleevesAndHands) {
  // This replaces the file under the same path and so must come before MakeArms, while the cache
  // has not read the body yet.
  overrides->Set(kBodyPath, test::player::ClothedBodyFmdl(test::player::DressedBoxes()));
  night->MakeArms();
  // By box: 2/3 left sleeves, 4 right lower sleeve, 5/6 hands, 12 the left
  // forearm's skin, 13 right upper sleeve.
  std::vector<std::uint32_t> right(15, 0), left(15, 0);
  right[4] = right[6] = right[13] = 36;
  left[2] = left[3] = left[5] = left[12] = 36;
  EXPECT_EQ(IndexCounts(Built("#survival_right_arm")), right);
  EXPECT_EQ(IndexCounts(Built("#survival_left_arm")), left);
}

// The dressed body's bare forearm pokes 1 cm out of the left sleeve's top:
// the arm comes out with that skin back inside the sleeve, and every other
// vertex as the same body without the skin gives it.
TEST_F(MakeArmsTest, TheBareForearmIsPulledBackInsideItsSleeveAndNothingElseMoves) {
  const std::vector<test::player::ClothedBox> dressed = test::player::DressedBoxes();
  constexpr std::size_t kSkin = 12;
  // The index is tied to the order of the boxes; if that changes, the test stops here instead of
  // checking some other box.
  ASSERT_STREQ(dressed[kSkin].material, "fabric_no_glossy_hdam_new");
  overrides->Set(kBodyPath, test::player::ClothedBodyFmdl(dressed));
  night->MakeArms();
  // This is a copy and not a reference, so it stands apart from the cache, to which more models
  // are added further down.
  const FmdlModel withSkin = Built("#survival_left_arm");

  // Every skin vertex ends inside the left lower sleeve's box (y 1.4 to
  // 1.49, z within 0.045); its top row started 1 cm above the sleeve.
  const SubMesh& skin = withSkin.submeshes[kSkin];
  ASSERT_EQ(skin.indexCount, 36u);
  for (std::uint32_t i = 0; i < skin.indexCount; ++i) {
    // An index counts from the submesh's baseVertex, so both have to be added up to reach the
    // vertex.
    const glm::vec3 p = withSkin.vertices[skin.baseVertex + withSkin.indices[skin.firstIndex + i]].position;
    EXPECT_LT(p.y, 1.49f) << "index " << i << " at " << p.x << " " << p.y << " " << p.z;
    EXPECT_GE(p.y, 1.4f - 1e-5f) << "index " << i;
    EXPECT_LT(std::abs(p.z), 0.045f) << "index " << i;
  }

  // The same body without the skin, under a path of its own.
  std::vector<test::player::ClothedBox> bare = dressed;
  bare.erase(bare.begin() + static_cast<std::ptrdiff_t>(kSkin));
  // The cache keys begin with the path, so a second path keeps the two bodies apart; under the old
  // one the arms already built would be returned.
  const std::string barePath = "/Assets/qorv/synthetic/bare_body.fmdl";
  overrides->Set(barePath, test::player::ClothedBodyFmdl(bare));
  owner->demos->playerModelFile = barePath;
  // The first night has its arms marked as made and would not build again, so a new one reads the
  // changed file name from the same game.
  SurvivalNight other(*owner);
  other.models = cache.get();
  other.MakeArms();
  for (const char* suffix : {"#survival_left_arm", "#survival_right_arm"}) {
    const ModelEntry* entry = cache->GetSubset(barePath, barePath + suffix, nullptr, nullptr);
    ASSERT_TRUE(entry != nullptr && entry->model) << suffix;
    const FmdlModel& plain = *entry->model;
    const FmdlModel& mine = Built(suffix);
    ASSERT_EQ(mine.submeshes.size(), plain.submeshes.size() + 1) << suffix;
    for (std::size_t k = 0; k < plain.submeshes.size(); ++k) {
      const SubMesh& a = plain.submeshes[k];
      // Removing box 12 shifts the later ones down by one: box 12 of the bare body is box 13 of
      // the dressed one, while boxes 0 to 11 keep their place.
      const SubMesh& b = mine.submeshes[k < kSkin ? k : k + 1];
      ASSERT_EQ(a.indexCount, b.indexCount) << suffix << " box " << k;
      for (std::uint32_t i = 0; i < a.indexCount; ++i) {
        const Vertex& va = plain.vertices[a.baseVertex + plain.indices[a.firstIndex + i]];
        const Vertex& vb = mine.vertices[b.baseVertex + mine.indices[b.firstIndex + i]];
        // Comparing the bytes covers normals, tangents, bones and weights as well as positions,
        // with no tolerance, so even a rounding difference in an untouched vertex would show.
        ASSERT_EQ(std::memcmp(&va, &vb, sizeof(Vertex)), 0) << suffix << " box " << k << " index " << i;
      }
    }
  }
}

TEST_F(MakeArmsTest, TheHoodListsComeFromTheLastHoodSubmeshsGroup) {
  night->MakeArms();
  // The hood group's jacket box: one point per index entry.
  EXPECT_EQ(night->hoodJacketPoints.size(), 36u);
  for (const HoodJacketPoint& p : night->hoodJacketPoints) {
    EXPECT_LT(p.position.z, -0.07f) << "not the stray hood in the body group";
    EXPECT_EQ(p.weights[0], 255);
  }
  // The hood and its shirt: the corners at y -0.1 and -0.08, none above.
  EXPECT_EQ(night->hoodPoints.size(), 18u);
  EXPECT_EQ(night->hoodShirtPoints.size(), 18u);
  for (const glm::vec3& p : night->hoodPoints) EXPECT_FLOAT_EQ(p.y, -0.1f);
  for (const glm::vec3& p : night->hoodShirtPoints) EXPECT_FLOAT_EQ(p.y, -0.08f);
  EXPECT_TRUE(night->armDumpMeshes[0].vertices.empty()) << "no dump without HV_SURVIVAL_HAND_DUMP";
}

TEST_F(MakeArmsTest, AMissingModelMakesNothingAndSaysSoOnce) {
  owner->demos->playerModelFile = "/Assets/qorv/synthetic/none.fmdl";
  test::LogCapture log;
  night->MakeArms();
  night->MakeArms();
  // The flag is set on failure as well. Without that, each later call would try the missing file
  // again and write the line again.
  EXPECT_TRUE(night->armsMade);
  EXPECT_EQ(night->rightArmModel, nullptr);
  EXPECT_EQ(night->bodyModel, nullptr);
  EXPECT_TRUE(night->hoodJacketPoints.empty());
  EXPECT_EQ(log.LinesStartingWith("survival: the first person arm could not be made").size(), 1u);
  // The shorter prefix matches the success line too, so a count of one also shows that no arm was
  // reported as made.
  EXPECT_EQ(log.LinesStartingWith("survival: the first person arm").size(), 1u);
}

// In a child process with HV_SURVIVAL_HAND_DUMP "0": the dump meshes of
// both arms, without the hidden "sleeve_r" group. 0 when so.
int HandDumpChild() {
  ::setenv("HV_SURVIVAL_HAND_DUMP", "0", 1);
  auto overrides = std::make_shared<test::FakeOverrides>();
  overrides->Set(kBodyPath, test::player::ClothedBodyFmdl());
  Vfs vfs;
  vfs.SetOverrides(overrides);
  test::FakeModelGpu gpu;
  // The separate code tells a fake device that did not start from a failed check, which returns 1;
  // the parent accepts only 0.
  if (!gpu.texturesStarted) return 2;
  TextureManager& textures = gpu.textures;
  SceneRenderer& scene = gpu.scene;
  ModelCache cache(vfs, scene, textures);
  Game owner(vfs, &cache);
  owner.demos->playerPartsLoaded = true;
  owner.demos->playerModelFile = kBodyPath;
  // Hidden groups are listed by the hash of their name, and the list must be filled before
  // MakeArms writes the dump.
  owner.demos->defaultHiddenMeshes = {HashName48("sleeve_r")};
  SurvivalNight night(owner);
  night.models = &cache;
  night.MakeArms();
  // The dump keeps only the vertices in use: 6 + 36 indices need 4 + 24 vertices on the right, as
  // the hidden upper sleeve's 36 indices are gone. The left has 36 + 6 + 36 indices over 24 + 4 +
  // 24 vertices. The result is one flat triangle list with no submeshes.
  const MeshData& right = night.armDumpMeshes[0];
  const MeshData& left = night.armDumpMeshes[1];
  // Right: the lower sleeve's elbow end and the hand, its upper sleeve
  // hidden. Left: both sleeves' kept faces and the hand.
  bool ok = right.indices.size() == 6 + 36 && right.vertices.size() == 4 + 24 && left.indices.size() == 36 + 6 + 36 &&
            left.vertices.size() == 24 + 4 + 24 && right.submeshes.empty();
  // Since unused vertices are left out, the indices have to be renumbered; one kept from the
  // source model could point past the shorter list.
  for (std::uint32_t i : right.indices) ok = ok && i < right.vertices.size();
  night.models = nullptr;
  return ok ? 0 : 1;
}

TEST(MakeArmsDump, TheHandDumpLeavesHiddenGroupsOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(HandDumpChild()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv::game
