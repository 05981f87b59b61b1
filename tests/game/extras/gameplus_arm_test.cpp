/*
 * Builds a small synthetic game in a scratch folder, serves two hand-made skinned rigs from memory
 * and checks the meshes, bone palettes and log lines of GamePlusArm against numbers worked out by
 * hand. Prepare comes first: it reads both rigs through the model cache, derives an opened body
 * and a creature side, and maps one skeleton onto the other. AddDraws then swaps the mesh of each
 * matching draw in place and appends a creature draw whose matrices live in arm.palettes until the
 * next call. Later Prepare calls are counted, and that count decides when the static model is
 * searched for. A test that changes a rig has to Put it again before a cache reads that path.
 */
#include "game/extras/gameplus_arm.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/extras/arm_geometry.h"
#include "game/extras/nerith_pose_fit.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_nerith.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr char kReadyLine[] =
    "game+: Nerith's hsh0 left side ready (10 of hsh0's bones mapped, torso scale 0.70, arm 0.625 0.629 0.533 of "
    "hsh0's)";
// Derived entries share the cache with the loaded models, under the source path plus a suffix, so
// Get and CachedKeys can find them by these keys.
const std::string kCreatureKey = std::string(kCreatureModelPath) + kCreatureSideSuffix;
const std::string kOpenedKey = std::string(kNerithModelPath) + kOpenedSideSuffix;

// The fourth component is 1, so the translation counts. There is no divide by w, which is enough
// for the affine matrices used here.
glm::vec3 Apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Takes the largest absolute difference over all 16 elements, so one tolerance bounds rotation,
// scale and translation alike.
float MaxDifference(const glm::mat4& a, const glm::mat4& b) {
  float d = 0.0f;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) d = std::max(d, std::fabs(a[c][r] - b[c][r]));
  return d;
}

// The cache is built from vfs, scene and textures, so those have to outlive it. It is declared
// last and is also released in TearDown.
class GamePlusArmTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, but TearDown still runs; resetting
  // a cache that was never made does nothing.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    Put(kNerithModelPath, her);
    Put(kCreatureModelPath, hsh);
    vfs.SetOverrides(overrides);
    // 1,048,576 per stage is far more than these small rigs can ask for, so the device limits play
    // no part in the results.
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
  }
  void TearDown() override { cache.reset(); }
  // The rig is serialised at the time of the call. Editing `her` or `hsh` afterwards changes
  // nothing until the rig is Put again.
  void Put(const char* path, const test::SkinRig& rig) { overrides->Put(path, test::WriteSkinRig(rig)); }

  // A posed draw of Nerith with `pose` for every bone (and `extra` bones more).
  DrawItem NerithDraw(const GamePlusArm& arm, std::vector<glm::mat4>& pose, std::size_t extra = 0) const {
    // Matrices already in `pose` stay and the rest are filled with the first one, so a vector of
    // one matrix becomes eight copies of it. An empty vector is filled with identities.
    pose.resize(arm.nerithBones.size() + extra, pose.empty() ? glm::mat4(1.0f) : pose.front());
    DrawItem d;
    d.mesh = arm.nerithMesh;
    // The draw holds a bare pointer into the caller's vector, which has to outlive the draw and
    // must not be reallocated while the draw is in use.
    d.bones = pose.data();
    d.boneCount = static_cast<std::uint32_t>(pose.size());
    return d;
  }

  test::SkinRig her = test::SyntheticNerithRig();
  test::SkinRig hsh = test::SyntheticCreatureRig();
  test::ScratchDir dir;
  std::shared_ptr<test::MemoryOverrides> overrides = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
  test::FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
};

TEST_F(GamePlusArmTest, FirstCallPreparesLaterCallsOnlyCount) {
  GamePlusArm arm;
  test::LogCapture log;
  ASSERT_TRUE(arm.Prepare(*cache)) << log.Text();
  EXPECT_TRUE(arm.tried);
  EXPECT_TRUE(log.Contains(kReadyLine)) << log.Text();
  // hsh0's texture spans 2 per metre of its own; on her it is scaled by 0.7.
  EXPECT_TRUE(log.Contains("game+: Nerith's creature skin: hsh0's texture at 2.857 per metre on her")) << log.Text();
  EXPECT_NE(arm.nerithMesh, nullptr);
  EXPECT_NE(arm.openedMesh, nullptr);
  EXPECT_NE(arm.creatureMesh, nullptr);
  // The same scale explains the texture density logged above: 2 / 0.7 = 2.857 per metre.
  EXPECT_FLOAT_EQ(arm.torsoScale, 0.7f);
  EXPECT_EQ(arm.nerithBones.size(), 8u);
  EXPECT_EQ(arm.creatureBones.size(), 10u);
  // Same names map to her bones; the tail takes its parent's; the second
  // root has none; the right arm takes the spine's.
  EXPECT_EQ(arm.boneMap, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 0, -1, 1}));
  // One entry per hsh0 bone: 1 for the left upper arm, 2 for the forearm, 3 for both hand and
  // finger, and 0 for everything off the left arm. The right upper arm, last in the list, is
  // therefore 0 as well.
  EXPECT_EQ(arm.armSegments, (std::vector<std::int32_t>{0, 0, 0, 1, 2, 3, 3, 0, 0, 0}));
  EXPECT_EQ(arm.staticSearchDone, false);

  const std::uint32_t built = cache->built;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(arm.Prepare(*cache));
  // Prepare has run six times, but the call that did the preparing is not counted. The static
  // search below relies on the same counting.
  EXPECT_EQ(arm.calls, 5u);
  EXPECT_EQ(cache->built, built);
  EXPECT_EQ(log.LinesStartingWith("game+: Nerith's hsh0 left side ready").size(), 1u);
}

TEST_F(GamePlusArmTest, MissingCreatureIsReportedOnceAndDrawsNoArm) {
  // A game folder without hsh0, and only her model served.
  test::SyntheticGame game = test::DefaultSyntheticGame();
  std::erase_if(game.archiveFiles, [](const auto& f) { return f.path == kCreatureModelPath; });
  test::ScratchDir bare;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(game, bare.path(), &error)) << error;
  Vfs bareVfs;
  ASSERT_TRUE(bareVfs.MountGame(bare.path()));
  auto herOnly = std::make_shared<test::MemoryOverrides>();
  herOnly->Put(kNerithModelPath, test::WriteSkinRig(her));
  bareVfs.SetOverrides(herOnly);
  // Replaces the fixture's cache with one on the local file system. That file system dies at the
  // end of the test body, before TearDown, which is why the cache is reset by hand on the last
  // line.
  cache = std::make_unique<ModelCache>(bareVfs, scene, textures);
  GamePlusArm arm;
  test::LogCapture log;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(arm.Prepare(*cache));
  const std::string line = std::string("game+: Nerith's hsh0 side needs ") + kNerithModelPath + " and " +
                           kCreatureModelPath;
  EXPECT_EQ(log.LinesStartingWith(line).size(), 1u) << log.Text();
  // Counts every line with the general prefix, so a second message with other wording would fail
  // as well.
  EXPECT_EQ(log.LinesStartingWith("game+:").size(), 1u);
  // Her draw stays as it is.
  const ModelEntry* entry = cache->Get(kNerithModelPath);
  ASSERT_NE(entry, nullptr);
  std::vector<glm::mat4> pose(8, glm::mat4(1.0f));
  DrawItem d;
  d.mesh = entry->mesh.get();
  d.bones = pose.data();
  d.boneCount = 8;
  std::vector<DrawItem> draws = {d};
  // AddDraws may be called after a failed Prepare and has to leave the list alone: same length,
  // same mesh, and tint.w still 1 instead of the 2 that marks an opened body.
  arm.AddDraws(draws);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].mesh, entry->mesh.get());
  EXPECT_EQ(draws[0].tint.w, 1.0f);
  cache.reset();  // before its file system
}

TEST_F(GamePlusArmTest, BothSkeletonsTogetherHoldAtMost255Bones) {
  struct Case {
    std::size_t total;
    bool ready;
  };
  for (const Case c : {Case{255, true}, Case{256, false}}) {
    test::SkinRig big = hsh;
    // Fills hsh0 up until both skeletons add up to the total. The count starts at 10 + 8 = 18, so
    // a total of 255 adds 237 bones and gives hsh0 the 247 named in the log line; 256 adds one
    // more and is refused.
    for (std::size_t i = big.bones.size() + her.bones.size(); i < c.total; ++i)
      big.bones.push_back({"SKL_9" + std::to_string(i) + "_FILL", 0, {0, 0.1f, 0}});
    Put(kCreatureModelPath, big);
    // A cache of its own for each case, since an entry read for the first size would otherwise
    // still be served for the second.
    ModelCache fresh(vfs, scene, textures);
    GamePlusArm arm;
    test::LogCapture log;
    EXPECT_EQ(arm.Prepare(fresh), c.ready) << c.total << "\n" << log.Text();
    EXPECT_EQ(log.Contains("game+: Nerith's hsh0 side: no weights to transfer"), !c.ready) << c.total;
    if (c.ready) {
      EXPECT_TRUE(log.Contains("game+: Nerith's hsh0 left side ready (247 of hsh0's bones mapped"));
    }
  }
}

TEST_F(GamePlusArmTest, SkeletonsWithoutTheNeckKeepTheTorsoScale) {
  struct Case {
    const char* what;
    // These pointers only say which rig loses the name. The loop edits copies, so the fixture's
    // rigs stay whole for the next case.
    std::vector<test::SkinRig*> renamed;  // lose "SKL_003_NECK"
    float herNeck;
  };
  // The torso scale needs the neck in both rigs and a neck height above zero on hers. Each case
  // breaks one of these conditions, and all of them have to end at 0.60 instead of the measured
  // 0.70.
  const Case cases[] = {{"neither has it", {&her, &hsh}, 0.56f},
                        {"hsh0 lacks it", {&hsh}, 0.56f},
                        {"hers at her origin", {}, 0.0f}};
  for (const Case& c : cases) {
    test::SkinRig h = her, k = hsh;
    for (test::SkinRig* rig : c.renamed) (rig == &her ? h : k).bones[2].name = "SKL_003_NAPE";
    h.bones[2].position.y = c.herNeck;
    Put(kNerithModelPath, h);
    Put(kCreatureModelPath, k);
    ModelCache fresh(vfs, scene, textures);
    GamePlusArm arm;
    test::LogCapture log;
    ASSERT_TRUE(arm.Prepare(fresh)) << c.what << "\n" << log.Text();
    // hsh0's count, though its second root has no bone of hers.
    EXPECT_TRUE(log.Contains("game+: Nerith's hsh0 left side ready (10 of hsh0's bones mapped, torso scale 0.60,"))
        << c.what << "\n" << log.Text();
  }
}

TEST_F(GamePlusArmTest, MissingArmBoneTurnsTheArmOff) {
  // The hand's length runs from the hand bone to the finger bone. Without the finger its ratio
  // can't be formed, and the whole arm is refused instead of being drawn with a guessed length.
  hsh.bones[6].name = "SKL_109_LX33";  // no finger ends hsh0's hand
  Put(kCreatureModelPath, hsh);
  GamePlusArm arm;
  test::LogCapture log;
  EXPECT_FALSE(arm.Prepare(*cache));
  EXPECT_TRUE(log.Contains("game+: Nerith's hsh0 side: arm bones missing")) << log.Text();
  EXPECT_FALSE(log.Contains("left side ready"));
  // The failure is remembered: the second call returns false again without a second log line.
  EXPECT_FALSE(arm.Prepare(*cache));
  EXPECT_EQ(log.LinesStartingWith("game+: Nerith's hsh0 side: arm bones missing").size(), 1u);
}

// The triangles of a derived entry, as vertex indices of the source model.
std::vector<std::array<std::size_t, 3>> Triangles(const FmdlModel& m) {
  std::vector<std::array<std::size_t, 3>> out;
  // Indices are relative to their submesh, so baseVertex is added to each. Testing k + 2 <
  // indexCount skips an incomplete last triangle, and unlike indexCount - 2 it can't wrap around
  // when a submesh has no indices.
  for (const SubMesh& sm : m.submeshes)
    for (std::uint32_t k = 0; k + 2 < sm.indexCount; k += 3)
      out.push_back({std::size_t{sm.baseVertex} + m.indices[sm.firstIndex + k],
                     std::size_t{sm.baseVertex} + m.indices[sm.firstIndex + k + 1],
                     std::size_t{sm.baseVertex} + m.indices[sm.firstIndex + k + 2]});
  return out;
}

TEST_F(GamePlusArmTest, DerivedMeshesFollowTheGeometryRules) {
  GamePlusArm arm;
  ASSERT_TRUE(arm.Prepare(*cache));
  FmdlModel herModel, hshModel;
  ASSERT_TRUE(cache->ReadModel(kNerithModelPath, herModel));
  ASSERT_TRUE(cache->ReadModel(kCreatureModelPath, hshModel));
  // A vertex names its bones by index, so both lists have to follow the bone order of their rigs;
  // a swapped pair would make the arm checks look at the wrong bone.
  const std::vector<std::string> herNames = {"ROOT", "SPINE", "NECK", "LUARM", "LFARM", "LHAND", "LF33", "HEAD"};
  const std::vector<std::string> hshNames = {"ROOT", "SPINE", "NECK", "LUARM", "LFARM",
                                             "LHAND", "LF33",  "TAIL", "ODD",   "RUARM"};

  // Her opened side: the grid (24), two upper-arm triangles and the head;
  // nothing of the arm past x 0.26.
  const ModelEntry* opened = cache->Get(kOpenedKey);
  ASSERT_NE(opened, nullptr);
  const auto openedTriangles = Triangles(*opened->model);
  EXPECT_EQ(openedTriangles.size(), 27u);
  for (const auto& t : openedTriangles) {
    for (std::size_t i : t) {
      // An index taken from the opened mesh is used directly on the source model. That works
      // because deriving drops triangles but keeps the vertex numbering.
      const Vertex& v = herModel.vertices[i];
      const std::string_view n = arm::DominantShortName(v, herNames);
      EXPECT_TRUE(!arm::IsLeftArmBone(n) || (arm::IsUpperArmBone(n) && v.position.x < 0.26f)) << n;
    }
  }
  // Every vertex carries the creature skin: the material-table entry of
  // hsh0's largest submesh ("hsh_skin").
  const ModelEntry* creature = cache->Get(kCreatureKey);
  ASSERT_NE(creature, nullptr);
  ASSERT_EQ(creature->materialIndices.size(), 2u);
  for (const Vertex& v : opened->model->vertices)
    EXPECT_EQ(arm::SecondMaterialIndex(v), creature->materialIndices[1]);

  // The creature side keeps exactly the triangles whose three vertices pass.
  const arm::CreatureSideFilter filter{hshNames};
  // The expected count is worked out from the source model with the filter itself, so a missing
  // triangle shows up as well as one too many. A triangle with only one or two passing vertices
  // has to go.
  std::size_t passing = 0;
  for (const auto& t : Triangles(hshModel))
    if (filter(hshModel.vertices[t[0]]) && filter(hshModel.vertices[t[1]]) && filter(hshModel.vertices[t[2]]))
      ++passing;
  const auto kept = Triangles(*creature->model);
  EXPECT_EQ(passing, 15u);  // the grid's 12 and the arm's 3
  EXPECT_EQ(kept.size(), passing);
  for (const auto& t : kept)
    for (std::size_t i : t) EXPECT_TRUE(filter(hshModel.vertices[i])) << i;
  // Off the arm, a creature vertex takes her bones (offset by hsh0's 10).
  const Vertex& flank = creature->model->vertices[kept.front()[0]];
  // The combined palette holds hsh0's bones at 0 to 9 and hers at 10 to 17, so an index of 10 or
  // more means the vertex moves with her body.
  EXPECT_GE(flank.boneIndices[0], 10);
}

TEST_F(GamePlusArmTest, ASecondObjectTakesTheDerivedMeshesFromTheCache) {
  GamePlusArm first;
  ASSERT_TRUE(first.Prepare(*cache));
  const std::uint32_t built = cache->built;
  GamePlusArm second;
  ASSERT_TRUE(second.Prepare(*cache));
  // The derived meshes belong to the cache and not to the object that first asked for them. The
  // second Prepare finds them by key, so nothing is built and the pointers are equal.
  EXPECT_EQ(cache->built, built);
  EXPECT_EQ(second.openedMesh, first.openedMesh);
  EXPECT_EQ(second.creatureMesh, first.creatureMesh);
}

TEST_F(GamePlusArmTest, TwoPosedDrawsBecomeFour) {
  GamePlusArm arm;
  ASSERT_TRUE(arm.Prepare(*cache));
  std::vector<glm::mat4> poseA(1, glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 1, 0)));
  std::vector<glm::mat4> poseB(1, glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0)));
  DrawItem a = NerithDraw(arm, poseA);
  a.tint = {0.2f, 0.4f, 0.6f, 0.8f};
  a.world = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  a.materialOverride = 3;
  a.flags = 5;
  a.tag = 77;
  a.boneStamp = 9;
  // The surplus ninth matrix has to be ignored: the creature palette is still 10 + 8 = 18 matrices
  // long.
  const DrawItem b = NerithDraw(arm, poseB, 1);  // one matrix more than her bones
  DrawItem other;
  // An unposed draw that already uses the creature mesh. It must pass through unchanged, so three
  // draws become five: the originals keep their places and the two sides follow in draw order.
  other.mesh = arm.creatureMesh;
  std::vector<DrawItem> draws = {a, other, b};
  arm.AddDraws(draws);
  ASSERT_EQ(draws.size(), 5u);
  EXPECT_EQ(draws[0].mesh, arm.openedMesh);
  // The opened body keeps its colour but gets 2 in w whatever was there before. The creature side
  // does the reverse: it keeps the 0.8 and has its colour raised by half, so 0.2, 0.4, 0.6 become
  // 0.3, 0.6, 0.9.
  EXPECT_EQ(draws[0].tint, glm::vec4(0.2f, 0.4f, 0.6f, 2.0f));
  EXPECT_EQ(draws[0].bones, poseA.data());
  EXPECT_EQ(draws[1].mesh, arm.creatureMesh);
  EXPECT_EQ(draws[1].bones, nullptr);
  EXPECT_EQ(draws[2].mesh, arm.openedMesh);
  EXPECT_EQ(draws[2].tint.w, 2.0f);

  const DrawItem& sideA = draws[3];
  EXPECT_EQ(sideA.mesh, arm.creatureMesh);
  ASSERT_EQ(sideA.boneCount, 18u);
  EXPECT_FLOAT_EQ(sideA.tint.x, 0.3f);
  EXPECT_FLOAT_EQ(sideA.tint.y, 0.6f);
  EXPECT_FLOAT_EQ(sideA.tint.z, 0.9f);
  EXPECT_FLOAT_EQ(sideA.tint.w, 0.8f);
  EXPECT_EQ(sideA.world, a.world);
  EXPECT_EQ(sideA.materialOverride, 3);
  EXPECT_EQ(sideA.flags, 5u);
  EXPECT_EQ(sideA.tag, 77u);
  // The stamp of 9 came with her palette. The side has matrices of its own, so the stamp is
  // cleared while world, override, flags and tag are copied.
  EXPECT_EQ(sideA.boneStamp, 0u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(sideA.bones[10 + i], poseA[i]) << i;
  // hsh0's bone that follows none of hers stands in its bind pose where her
  // draw stands: the palettes are in the world, as the renderer skins.
  ASSERT_LT(arm.boneMap[8], 0);
  EXPECT_EQ(sideA.bones[8], a.world);

  const DrawItem& sideB = draws[4];
  EXPECT_EQ(sideB.mesh, arm.creatureMesh);
  ASSERT_EQ(sideB.boneCount, 18u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(sideB.bones[10 + i], poseB[i]) << i;
  // Each side its own palette; the first kept its address while the second was added.
  ASSERT_EQ(arm.palettes.size(), 2u);
  EXPECT_EQ(sideA.bones, arm.palettes[0].data());
  EXPECT_EQ(sideB.bones, arm.palettes[1].data());

  // The next call releases them.
  std::vector<DrawItem> none;
  // Palettes last for one call only, and even an empty list releases them. From here on, the bone
  // pointers in `draws` may not be followed.
  arm.AddDraws(none);
  EXPECT_TRUE(arm.palettes.empty());
}

TEST_F(GamePlusArmTest, ExcludedAndShortDrawsStayAsTheyAre) {
  GamePlusArm arm;
  ASSERT_TRUE(arm.Prepare(*cache));
  std::vector<glm::mat4> pose(1, glm::mat4(1.0f));
  DrawItem excluded = NerithDraw(arm, pose);
  excluded.armExclusion = 1;
  // Copied from the excluded draw with the exclusion taken back, so that the bone count is the
  // only reason left to skip it: 7 matrices can't serve 8 bones.
  DrawItem shortPalette = excluded;
  shortPalette.armExclusion = 0;
  shortPalette.boneCount = 7;
  std::vector<DrawItem> draws = {excluded, shortPalette};
  arm.AddDraws(draws);
  ASSERT_EQ(draws.size(), 2u);
  for (const DrawItem& d : draws) {
    EXPECT_EQ(d.mesh, arm.nerithMesh);
    EXPECT_EQ(d.tint.w, 1.0f);
  }
  EXPECT_TRUE(arm.palettes.empty());
}

TEST_F(GamePlusArmTest, CreaturePaletteFollowsHerBones) {
  GamePlusArm arm;
  ASSERT_TRUE(arm.Prepare(*cache));
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0));
  // Every bone gets the same rigid move, so any part that simply follows her has to end up with
  // exactly this matrix.
  const glm::mat4 p = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.3f)) * rotation;
  std::vector<glm::mat4> pose(1, p);
  std::vector<DrawItem> draws = {NerithDraw(arm, pose)};
  arm.AddDraws(draws);
  ASSERT_EQ(draws.size(), 2u);
  const glm::mat4* palette = draws[1].bones;

  EXPECT_EQ(palette[8], glm::mat4(1.0f));        // the second root: no bone of hers
  EXPECT_LT(MaxDifference(palette[7], p), 1e-6f);  // the tail follows her root
  EXPECT_LT(MaxDifference(palette[1], p), 1e-6f);  // the spine follows hers

  // The creature's upper arm sits on her shoulder.
  const std::vector<glm::vec3>& on = arm.creatureBonesOnNerith;
  // creatureBonesOnNerith holds where hsh0's joints lie on her before posing. The arm hangs from
  // her shoulder, and the posed chain below starts at that point.
  EXPECT_LT(glm::length(on[3] - glm::vec3(0.15f, 0.4f, 0.0f)), 1e-6f);
  const glm::mat3 r(rotation);
  const float ratios[] = {0.25f / 0.40f, 0.22f / 0.35f, 0.08f / 0.15f};
  // Joints: her shoulder posed, then hsh0's offsets lengthened by the ratio
  // of the parent's segment.
  glm::vec3 joint[7];
  joint[3] = Apply(p, on[3]);
  // The scaled offsets come out at her own lengths: 0.625 * 0.40 = 0.25, then 0.22, then 0.08. The
  // creature's joints therefore land where hers are, although its arm is longer.
  joint[4] = joint[3] + r * (ratios[0] * glm::vec3(0.40f, 0, 0));
  joint[5] = joint[4] + r * (ratios[1] * glm::vec3(0.35f, 0, 0));
  joint[6] = joint[5] + r * (ratios[2] * glm::vec3(0.15f, 0, 0));
  // An offset with a different part on each axis, so that stretching along the bone (x) and across
  // it (y, z) can be told apart.
  const glm::vec3 e(0.1f, 0.05f, -0.02f);
  struct Case {
    int bone;
    float a, b;
  };
  // The side is already shrunk by the torso scale of 0.7, so the palette has to divide that out
  // along the bone: 0.625 / 0.7 = 0.893 for the upper arm. Upper arm and forearm keep their
  // thickness, while hand and finger scale evenly by 0.533 / 0.7 = 0.762.
  const Case cases[] = {{3, ratios[0] / 0.7f, 1.0f},
                        {4, ratios[1] / 0.7f, 1.0f},
                        {5, ratios[2] / 0.7f, ratios[2] / 0.7f},
                        {6, ratios[2] / 0.7f, ratios[2] / 0.7f}};
  for (const Case& c : cases) {
    EXPECT_LT(glm::length(Apply(palette[c.bone], on[c.bone]) - joint[c.bone]), 1e-5f) << c.bone;
    const glm::vec3 expected = joint[c.bone] + r * glm::vec3(c.a * e.x, c.b * e.y, c.b * e.z);
    EXPECT_LT(glm::length(Apply(palette[c.bone], on[c.bone] + e) - expected), 1e-5f) << c.bone;
  }
}

TEST_F(GamePlusArmTest, SkinDumpAppendsTheIncomingPalettes) {
  GamePlusArm arm;
  ASSERT_TRUE(arm.Prepare(*cache));
  const std::filesystem::path file = dir.path() / "skin.bin";
  std::vector<glm::mat4> poseA(1, glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
  std::vector<glm::mat4> poseB(1, glm::mat4(2.0f));
  // Kept as a template and copied before each call, because AddDraws rewrites the list it is
  // given.
  const std::vector<DrawItem> frame = {NerithDraw(arm, poseA, 1), NerithDraw(arm, poseB)};
  // Each draw is written as a 4-byte count and 64 bytes per matrix: 4 + 576 for nine matrices and
  // 4 + 512 for eight, 1096 bytes a frame. The second frame has to bring the file to 2192.
  const std::uintmax_t record = (4 + 64 * 9) + (4 + 64 * 8);

  arm.skinDumpPath.clear();
  std::vector<DrawItem> draws = frame;
  arm.AddDraws(draws);
  EXPECT_FALSE(std::filesystem::exists(file));

  arm.skinDumpPath = file.string();
  for (int f = 1; f <= 2; ++f) {
    draws = frame;
    arm.AddDraws(draws);
    ASSERT_EQ(std::filesystem::file_size(file), f * record) << f;
  }
  std::ifstream in(file, std::ios::binary);
  std::uint32_t count = 0;
  glm::mat4 first;
  in.read(reinterpret_cast<char*>(&count), 4);
  in.read(reinterpret_cast<char*>(&first), sizeof(first));
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(first, poseA[0]);

  test::LogCapture log;
  // A path that can't be opened must not disturb the drawing: both draws still get their sides,
  // and nothing is logged.
  arm.skinDumpPath = (dir.path() / "no such folder" / "skin.bin").string();
  draws = frame;
  arm.AddDraws(draws);
  EXPECT_EQ(draws.size(), 4u);
  EXPECT_EQ(draws[0].mesh, arm.openedMesh);
  EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

TEST_F(GamePlusArmTest, ReleasingUnusedModelsKeepsWhatTheArmDraws) {
  // Held by pointer so that the arm can be destroyed while the cache lives on; the last check
  // depends on that.
  auto arm = std::make_unique<GamePlusArm>();
  ASSERT_TRUE(arm->Prepare(*cache));
  cache->NextFrame();
  const ReleaseResult released = cache->ReleaseUnused();
  EXPECT_GE(released.models, 1);  // hsh0's own entry
  const std::set<std::string> keys = cache->CachedKeys();
  for (const std::string& key : {std::string(kNerithModelPath), kCreatureKey, kOpenedKey})
    EXPECT_TRUE(keys.contains(key)) << key;
  std::vector<glm::mat4> pose(1, glm::mat4(1.0f));
  std::vector<DrawItem> draws = {NerithDraw(*arm, pose)};
  arm->AddDraws(draws);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_FALSE(draws[0].mesh->submeshes.empty());
  EXPECT_FALSE(draws[1].mesh->submeshes.empty());
  // Gone with the arm, the references no longer keep them.
  arm.reset();
  cache->NextFrame();
  cache->ReleaseUnused();
  EXPECT_FALSE(cache->CachedKeys().contains(kOpenedKey));
}

TEST_F(GamePlusArmTest, StaticNerithIsFittedOnTheNextSearchAndDrawnSkinned) {
  const glm::mat4 still = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, -2)) *
                          glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0));
  Put(kStaticNerithPath, test::StaticNerithRig(her, still));
  // The flag is shared by all GamePlusArm objects in the process, so an earlier test may have set
  // it already. Its value now decides whether one notice or none is expected at the end.
  const bool noticeBefore = GamePlusArm::StaticNoticeShown();
  test::LogCapture log;
  auto arm = std::make_unique<GamePlusArm>();
  ASSERT_TRUE(arm->Prepare(*cache));
  for (int call = 1; call < 50; ++call) arm->Prepare(*cache);
  EXPECT_FALSE(arm->staticSearchDone);
  ASSERT_NE(cache->Get(kStaticNerithPath), nullptr);  // enters the cache on call 50
  // Brings the count from 49 to 119. Having the static model in the cache is not enough; nothing
  // is fitted until the count reaches 120.
  for (int call = 50; call < 120; ++call) arm->Prepare(*cache);
  EXPECT_FALSE(arm->staticSearchDone);
  EXPECT_EQ(arm->staticMesh, nullptr);
  arm->Prepare(*cache);  // call 120
  EXPECT_TRUE(arm->staticSearchDone);
  ASSERT_NE(arm->staticMesh, nullptr) << log.Text();
  EXPECT_TRUE(log.Contains("game+: the static Nerith's pose fitted: 31 of 31 vertices matched, 0.0 mm mean"))
      << log.Text();
  ASSERT_EQ(arm->staticPose.size(), 8u);
  // The static model is her rig moved rigidly by `still`, so the fit has to find that one matrix
  // for each bone.
  for (const glm::mat4& m : arm->staticPose) EXPECT_LT(MaxDifference(m, still), 1e-4f);

  DrawItem s;
  s.mesh = arm->staticMesh;
  s.world = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)) *
            glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0));
  s.boneStamp = 4;
  for (int frame = 0; frame < 2; ++frame) {
    // The draws carry no bones, only the static mesh and a world matrix. Two of them in one frame
    // must each get a palette and a side, and the second frame must give the same result.
    std::vector<DrawItem> draws = {s, s};
    arm->AddDraws(draws);
    ASSERT_EQ(draws.size(), 4u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(draws[i].mesh, arm->openedMesh);
      // Her pose placed by the draw's world matrix: the renderer skins in
      // world space.
      ASSERT_EQ(draws[i].boneCount, 8u);
      for (std::size_t j = 0; j < 8; ++j) EXPECT_LT(MaxDifference(draws[i].bones[j], s.world * arm->staticPose[j]), 1e-5f);
      EXPECT_EQ(draws[i].boneStamp, 0u);
      EXPECT_EQ(draws[2 + i].mesh, arm->creatureMesh);
      EXPECT_LT(MaxDifference(draws[2 + i].bones[10], s.world * arm->staticPose[0]), 1e-5f);
    }
  }
  const glm::vec3 centre = Apply(s.world, 0.5f * (arm->staticMesh->boundsMin + arm->staticMesh->boundsMax));
  // The facing is the world matrix's third column, which the translation doesn't touch. For a turn
  // of 0.5 about y it is (0.479, 0, 0.878).
  const glm::vec3 facing = glm::normalize(glm::vec3(s.world[2]));
  char line[160];
  std::snprintf(line, sizeof line, "game+: the static Nerith at (%.3f %.3f %.3f) facing (%.3f %.3f %.3f)", centre.x,
                centre.y, centre.z, facing.x, facing.y, facing.z);
  // A recreated session fits her again and draws her, but logs no second line.
  arm = std::make_unique<GamePlusArm>();
  // The new arm starts its count at zero, so it takes this call and then 120 more before the
  // static mesh is set.
  ASSERT_TRUE(arm->Prepare(*cache));
  for (int call = 1; call <= 120; ++call) arm->Prepare(*cache);
  ASSERT_NE(arm->staticMesh, nullptr);
  s.mesh = arm->staticMesh;
  std::vector<DrawItem> draws = {s};
  arm->AddDraws(draws);
  EXPECT_EQ(draws.size(), 2u);
  EXPECT_EQ(log.LinesStartingWith("game+: the static Nerith at").size(), noticeBefore ? 0u : 1u);
  if (!noticeBefore) {
    EXPECT_TRUE(log.Contains(line)) << log.Text();
  }
  EXPECT_TRUE(GamePlusArm::StaticNoticeShown());
}

TEST_F(GamePlusArmTest, FailedStaticFitIsNotRepeated) {
  test::SkinRig still = test::StaticNerithRig(her, glm::mat4(1.0f));
  // The fit pairs vertices by texture coordinate. Moving each one by a quarter in u leaves none
  // that matches hers, so it ends with 0 points.
  for (test::RigMesh& m : still.meshes)
    for (test::RigVertex& v : m.vertices) v.uv += glm::vec2(0.25f, 0.0f);  // no texture coordinate of hers
  Put(kStaticNerithPath, still);
  ASSERT_NE(cache->Get(kStaticNerithPath), nullptr);
  GamePlusArm arm;
  test::LogCapture log;
  ASSERT_TRUE(arm.Prepare(*cache));
  // Three times the length of one search period, so a repeated attempt would add log lines and
  // push the count past 120.
  for (int call = 1; call <= 360; ++call) arm.Prepare(*cache);
  EXPECT_TRUE(arm.staticSearchDone);
  EXPECT_EQ(arm.staticMesh, nullptr);
  EXPECT_EQ(log.LinesStartingWith("game+: the static Nerith's pose: 0 trunk points").size(), 1u) << log.Text();
  EXPECT_EQ(arm.calls, 120u);  // counting stops with the search
}

}  // namespace
}  // namespace hv::game
