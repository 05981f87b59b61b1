// The armory's guns: which slot is read, built or copied and what each call
// logs; the shared glow meshes; and the built-in guns' meshes (names, ranges,
// glow, bounds against the extremes of their part lists, counted parts) and
// anchors, kept on the CPU through the upload seam.
#include "game/survival/models/gun_models.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "armory_fixture.h"
#include "support/common/log_capture.h"
#include "support/survival/survival_folder.h"

namespace hv::game {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::ArmoryBench;
using test::RangeTriangles;

constexpr const char* kNoFile = "survival: no survival/guns.json beside the game, the guns are built";
constexpr const char* kLens = "survival_lens_glow";
constexpr const char* kMote = "survival_mythic_mote";
constexpr const char* kBar = "survival_mythic_bar";

// The highest point of a cylinder of `segments` side segments that starts
// at angle 0: its rim vertex nearest a quarter turn.
float RimTop(float radius, int segments) {
  const double step = 2.0 * std::numbers::pi / segments;
  const double nearest = std::round((std::numbers::pi / 2.0) / step) * step;
  return static_cast<float>(radius * std::sin(nearest));
}

class GunModelsTest : public ArmoryBench {
 protected:
  // A node file with the node Frame (material steel, 3 triangles) and a
  // guns.json of `entries`, each naming Frame as its body.
  void WriteFileGuns(const std::vector<std::string>& guns) {
    hv::test::NodeFileWriter w;
    const int steel = w.AddMaterial("steel");
    w.AddNode("Frame", {{steel, 3}});
    hv::test::WriteFileBytes(folder / "guns.glb", w.Glb());
    std::map<std::string, hv::test::GunsEntry> entries;
    for (const std::string& g : guns) entries[g] = hv::test::GunsEntry{"guns.glb", {{"body", "Frame"}}, {}};
    hv::test::WriteFileText(folder / "guns.json", hv::test::GunsJson(entries));
  }
};

// ---------------------------------------------------------------- slots

struct SlotCase {
  const char* label;
  bool guns_json;  // an empty guns.json ("{}") in the survival folder
  std::vector<int> calls;
  std::vector<std::string> built;  // mesh names finished, in order
  std::vector<int> copies;         // slots that became copies of the shotgun
  std::vector<std::string> warnings;
};

class SlotTable : public GunModelsTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotTable, ReadsBuildsOrCopiesEachSlotOnce) {
  const SlotCase& c = GetParam();
  if (c.guns_json) hv::test::WriteFileText(folder / "guns.json", "{}");
  hv::test::LogCapture log;
  for (const int slot : c.calls) EXPECT_TRUE(BuildArmorySlot(armory, cache, sources, slot));

  EXPECT_THAT(KeptNames(), ElementsAreArray(c.built));
  EXPECT_THAT(log.Lines("warn"), ElementsAreArray(c.warnings));
  for (int slot = 4; slot <= 5; ++slot) {
    const bool copied = std::find(c.copies.begin(), c.copies.end(), slot) != c.copies.end();
    EXPECT_EQ(armory.guns[slot].body != nullptr, copied) << slot;
    if (copied) {
      EXPECT_EQ(armory.guns[slot].body, armory.guns[2].body);
    }
  }
}

const std::vector<std::string> kHandgun = {kLens, kMote, kBar, "survival_handgun_frame", "survival_handgun_slide",
                                           "survival_handgun_magazine"};
const std::vector<std::string> kShotgun = {kLens, kMote, kBar, "survival_shotgun_body", "survival_shotgun_pump"};
const std::string kCopy4 = "survival: gun 4 has no model in survival/guns.json, drawn as the shotgun";

INSTANTIATE_TEST_SUITE_P(
    Slots, SlotTable,
    ::testing::Values(SlotCase{"zero_is_the_handgun", false, {0}, kHandgun, {}, {kNoFile}},
                      SlotCase{"negative_is_the_handgun", false, {-3}, kHandgun, {}, {kNoFile}},
                      SlotCase{"nine_is_the_flashlight_only_read", false, {9}, {kLens, kMote, kBar}, {}, {kNoFile}},
                      SlotCase{"read_file_second_call_does_nothing", true, {1, 1}, kHandgun, {}, {}},
                      SlotCase{"no_folder_shotgun_twice_warns_twice_builds_once",
                               false,
                               {2, 2},
                               kShotgun,
                               {},
                               {kNoFile, kNoFile}},
                      SlotCase{"lever_first_builds_the_shotgun_and_copies", false, {4}, kShotgun, {4},
                               {kNoFile, kNoFile, kCopy4}},
                      SlotCase{"lever_with_file_copies_once", true, {4, 4, 2}, kShotgun, {4}, {kCopy4}},
                      SlotCase{"double_and_lever", true, {5, 4}, kShotgun, {4, 5},
                               {"survival: gun 5 has no model in survival/guns.json, drawn as the shotgun", kCopy4}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(GunModelsTest, TheLeverCopyHoldsEveryFieldOfTheShotgunAndSharesItsMeshes) {
  GunRig& shotgun = armory.guns[2];
  // Fields the builder leaves alone, set beforehand so that the copy shows them.
  shotgun.grip_turn = {0.1f, 0.2f, 0.3f};
  shotgun.fingers.fingers[1] = {1, 2, 3, 4};
  shotgun.trigger_index_present = true;
  shotgun.support_fingers.fingers[4] = {5, 6, 7, 8};
  shotgun.right_press.push_back({{0.5f, 1, 2, 3, 4, 5}});
  shotgun.left_press.push_back({{0.25f, 1, 1, 1, 1, 1}});
  shotgun.slide_travel = 0.04f;
  shotgun.pump_travel = 0.07f;
  shotgun.barrel_side = 0.3f;
  shotgun.reload_keys.push_back(ReloadKey{.t = 0.4f});
  shotgun.item_at = {0.01f, 0.02f, 0.03f};
  shotgun.item_turn = {1, 0, 0};
  shotgun.eject = 0.6f;
  shotgun.carried.present = true;

  BuildArmorySlot(armory, cache, sources, 4);
  const GunRig& lever = armory.guns[4];
  ASSERT_NE(shotgun.body, nullptr);
  EXPECT_EQ(lever.body, shotgun.body);
  EXPECT_EQ(lever.moving, shotgun.moving);
  EXPECT_EQ(lever.muzzle, shotgun.muzzle);
  EXPECT_EQ(lever.support_turn, shotgun.support_turn);
  EXPECT_EQ(lever.grip_turn, shotgun.grip_turn);
  EXPECT_EQ(lever.fingers.fingers[1], shotgun.fingers.fingers[1]);
  EXPECT_TRUE(lever.trigger_index_present);
  EXPECT_EQ(lever.support_fingers.fingers[4], shotgun.support_fingers.fingers[4]);
  ASSERT_EQ(lever.right_press.size(), 1u);
  ASSERT_EQ(lever.left_press.size(), 1u);
  EXPECT_FLOAT_EQ(lever.left_press[0].time(), 0.25f);
  EXPECT_FLOAT_EQ(lever.slide_travel, 0.04f);
  EXPECT_FLOAT_EQ(lever.pump_travel, 0.07f);
  EXPECT_FLOAT_EQ(lever.barrel_side, 0.3f);
  ASSERT_EQ(lever.reload_keys.size(), 1u);
  EXPECT_FLOAT_EQ(lever.reload_keys[0].t, 0.4f);
  EXPECT_EQ(lever.item_at, shotgun.item_at);
  EXPECT_EQ(lever.item_turn, shotgun.item_turn);
  EXPECT_FLOAT_EQ(lever.eject, 0.6f);
  // The skin slots are the built shotgun's own.
  ASSERT_FALSE(shotgun.skin_slots.empty());
  ASSERT_EQ(lever.skin_slots.size(), shotgun.skin_slots.size());
  for (std::size_t i = 0; i < lever.skin_slots.size(); ++i)
    EXPECT_EQ(lever.skin_slots[i].material, shotgun.skin_slots[i].material) << i;
  EXPECT_TRUE(lever.carried.present);
  EXPECT_FALSE(lever.from_file);
  EXPECT_EQ(armory.gun_meshes.size(), 2u);  // body and pump, not copied
}

TEST_F(GunModelsTest, AGunFromTheFileIsReadOnceAndNotBuilt) {
  WriteFileGuns({"handgun"});
  hv::test::LogCapture log;
  BuildArmorySlot(armory, cache, sources, 1);
  BuildArmorySlot(armory, cache, sources, 1);
  EXPECT_TRUE(armory.guns[1].from_file);
  EXPECT_THAT(KeptNames(), ElementsAre(kLens, kMote, kBar));
  EXPECT_EQ(log.LinesStartingWith("survival: the handgun from survival/guns.json").size(), 1u);
}

TEST_F(GunModelsTest, ALeverEntryThatLoadsIsUsedWithoutAWarning) {
  WriteFileGuns({"lever"});
  hv::test::LogCapture log;
  BuildArmorySlot(armory, cache, sources, 4);
  ASSERT_NE(armory.guns[4].body, nullptr);
  EXPECT_TRUE(armory.guns[4].from_file);
  EXPECT_EQ(armory.guns[2].body, nullptr);  // the shotgun was never needed
  EXPECT_TRUE(log.Lines("warn").empty());
}

TEST_F(GunModelsTest, WithoutADoubleTheDoubleCopiesTheFileShotgunWithItsFlagAndSkinSlots) {
  WriteFileGuns({"shotgun"});
  hv::test::LogCapture log;
  BuildArmorySlot(armory, cache, sources, 5);
  const GunRig& shotgun = armory.guns[2];
  const GunRig& twin = armory.guns[5];
  ASSERT_NE(shotgun.body, nullptr);
  EXPECT_TRUE(shotgun.from_file);
  EXPECT_EQ(twin.body, shotgun.body);
  EXPECT_TRUE(twin.from_file);
  ASSERT_EQ(twin.skin_slots.size(), 1u);
  EXPECT_EQ(twin.skin_slots[0].material, shotgun.skin_slots[0].material);
  EXPECT_TRUE(armory.gun_meshes.empty());  // nothing built in code
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("survival: gun 5 has no model in survival/guns.json, drawn as the shotgun"));
}

TEST_F(GunModelsTest, EachBuiltGunAddsAFreshMaterialSetAndTheWholeArmoryIsBuiltOnce) {
  const std::size_t start = Materials();
  BuildArmorySlot(armory, cache, sources, 1);
  EXPECT_EQ(Materials(), start + 2 + 46);  // the lens and mythic records, then the handgun's set
  BuildArmorySlot(armory, cache, sources, 6);
  EXPECT_EQ(Materials(), start + 2 + 46);

  EXPECT_TRUE(BuildArmoryModels(armory, cache, sources));
  EXPECT_EQ(Materials(), start + 2 + 3 * 46);  // shotgun and revolver; the lever and double are copies
  EXPECT_EQ(armory.armory_built, 1);
  const std::size_t kept = keep.kept.size();
  EXPECT_TRUE(BuildArmoryModels(armory, cache, sources));
  EXPECT_EQ(Materials(), start + 2 + 3 * 46);
  EXPECT_EQ(keep.kept.size(), kept);
  // Handgun 3 meshes, shotgun 2, revolver 3.
  EXPECT_EQ(armory.gun_meshes.size(), 8u);
  for (int slot = 1; slot <= 5; ++slot) EXPECT_NE(armory.guns[slot].body, nullptr) << slot;
}

// ---------------------------------------------------------------- glow meshes

TEST_F(GunModelsTest, TheGlowMeshesAreMadeOnTheFirstCallOnly) {
  BuildArmorySlot(armory, cache, sources, 6);
  const MeshData* lens = Kept(kLens);
  ASSERT_NE(lens, nullptr);
  ASSERT_EQ(lens->submeshes.size(), 1u);
  EXPECT_EQ(RangeTriangles(*lens, 0), 24u);
  EXPECT_EQ(lens->submeshes[0].material, armory.lens_glow_material);
  EXPECT_EQ(lens->submeshes[0].pass, 2);
  EXPECT_NEAR(lens->boundsMax.x, 0.0158f, 1e-7f);
  ASSERT_NE(armory.lens_glow_mesh, nullptr);

  const MaterialRecord& record = textures.Materials().at(armory.lens_glow_material);
  EXPECT_EQ(record.shadingKind, 1u);
  EXPECT_EQ(record.color, glm::vec4(1.0f, 0.96f, 0.88f, 1.0f));
  EXPECT_FLOAT_EQ(record.selfIntensity, 60.0f);
  EXPECT_FLOAT_EQ(record.selfExtra, 0.0f);
  EXPECT_EQ(record.baseTexture, 0u);
  EXPECT_EQ(record.flags, 0u);
  EXPECT_EQ(std::memcmp(&armory.lens_glow_record, &record, sizeof record), 0);

  const MaterialRecord& mythic = textures.Materials().at(armory.mythic_material);
  EXPECT_EQ(mythic.shadingKind, 1u);
  EXPECT_EQ(mythic.color, glm::vec4(1.0f, 0.25f, 0.2f, 0.92f));
  EXPECT_FLOAT_EQ(mythic.selfIntensity, 8.0f);
  EXPECT_FLOAT_EQ(mythic.selfExtra, 2.2f);

  // The mote: a box of half extents h turned by the rotation of these columns.
  const glm::vec3 columns[3] = {{0.8554568f, 0.1445432f, -0.4972936f},
                                {0.1445432f, 0.8554568f, 0.4972936f},
                                {0.4972936f, -0.4972936f, 0.7109135f}};
  const glm::vec3 half{0.0022f, 0.0022f, 0.0045f};
  const MeshData* mote = Kept(kMote);
  ASSERT_NE(mote, nullptr);
  ASSERT_EQ(mote->submeshes.size(), 1u);
  EXPECT_EQ(mote->submeshes[0].material, armory.mythic_material);
  EXPECT_EQ(mote->submeshes[0].pass, 2);
  for (const Vertex& v : mote->vertices) {
    for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(glm::dot(v.position, columns[c])), half[c] + 1e-6f);
  }
  for (int axis = 0; axis < 3; ++axis) {
    float reach = 0.0f;
    for (int c = 0; c < 3; ++c) reach += std::abs(columns[c][axis]) * half[c];
    EXPECT_NEAR(mote->boundsMax[axis], reach, 1e-6f) << axis;
    EXPECT_NEAR(mote->boundsMin[axis], -reach, 1e-6f) << axis;
  }
  const MeshData* bar = Kept(kBar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->submeshes[0].material, armory.mythic_material);
  EXPECT_NEAR(bar->boundsMax.z, 0.012f, 1e-7f);
  EXPECT_NEAR(bar->boundsMin.y, -0.0011f, 1e-7f);

  const std::size_t kept = keep.kept.size();
  const std::size_t materials = Materials();
  BuildArmorySlot(armory, cache, sources, 1);
  BuildArmorySlot(armory, cache, sources, 3);
  const std::vector<std::string> names = KeptNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), kLens), 1);
  EXPECT_GT(keep.kept.size(), kept);
  EXPECT_EQ(Materials(), materials + 2 * 46);  // no second glow record
}

// ---------------------------------------------------------------- built-in guns

// The survival material set's members by name, for the expected ranges.
using Member = std::uint32_t SurvivalMaterials::*;

struct MeshCase {
  const char* name;
  std::vector<Member> materials;  // per range, in order
  std::vector<bool> glow;
  glm::vec3 lo, hi;               // the extremes of the mesh's part list
};

class BuiltInGuns : public GunModelsTest {
 protected:
  void SetUp() override {
    GunModelsTest::SetUp();
    survival_materials::BuildMaterials(set, textures);
    BuildHandgun(sources.upload, set, guns[1], meshes);
    BuildShotgun(sources.upload, set, guns[2], meshes);
    BuildRevolver(sources.upload, set, guns[3], meshes);
  }
  void CheckMesh(const MeshCase& c) {
    SCOPED_TRACE(c.name);
    const MeshData* mesh = Kept(c.name);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->submeshes.size(), c.materials.size());
    for (std::size_t i = 0; i < c.materials.size(); ++i) {
      EXPECT_EQ(mesh->submeshes[i].material, set.*c.materials[i]) << i;
      EXPECT_EQ(mesh->submeshes[i].pass == 2, c.glow[i]) << i;
    }
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(mesh->boundsMin[a], c.lo[a], 1e-6f) << a;
      EXPECT_NEAR(mesh->boundsMax[a], c.hi[a], 1e-6f) << a;
    }
  }

  SurvivalMaterials set;
  GunRig guns[4];
  GunMeshes meshes;
};

using M = SurvivalMaterials;

TEST_F(BuiltInGuns, EachMeshHasItsRangesGlowAndTheExtremesOfItsParts) {
  const MeshCase cases[] = {
      // x: grip -0.0128, lever 0.0128 + 0.0012; y: grip -0.103, guide rod top;
      // z: grip -0.047, guide rod 0.15 + 0.017.
      {"survival_handgun_frame",
       {&M::polymer, &M::grip, &M::steel, &M::dark},
       {false, false, false, false},
       {-0.0128f, -0.103f, -0.047f},
       {0.014f, 0.036f + RimTop(0.0028f, 10), 0.167f}},
      // x: serrations 0.0124 + 0.0006; y: slide 0.03, rear sight 0.0675 +
      // 0.0036; z: slide -0.022, bore disc 0.1712.
      {"survival_handgun_slide",
       {&M::nitride, &M::steel, &M::dark, &M::bore, &M::green_glow},
       {false, false, false, false, true},
       {-0.013f, 0.03f, -0.022f},
       {0.013f, 0.0711f, 0.1712f}},
      // x: base plate 0.0136; y: base plate -0.106 - 0.0042, top round;
      // z: base plate -0.029 - 0.0205, body -0.002.
      {"survival_handgun_magazine",
       {&M::polymer, &M::steel, &M::brass},
       {false, false, false},
       {-0.0136f, -0.1102f, -0.0495f},
       {0.0136f, 0.021f + RimTop(0.0046f, 10), -0.002f}},
      {"survival_shotgun_body",
       {&M::nitride, &M::polymer, &M::grip, &M::steel, &M::dark, &M::bore, &M::amber_glow, &M::rubber},
       {false, false, false, false, false, false, true, false},
       {-0.0215f, -0.096f, -0.398f},
       {0.0215f, 0.109f, 0.6285f}},
      // x: grooves 0.0212 + 0.0008; y and z: the fore-end.
      {"survival_shotgun_pump",
       {&M::polymer, &M::dark},
       {false, false},
       {-0.022f, 0.012f, 0.2f},
       {0.022f, 0.056f, 0.384f}},
      // x: grip 0.0168; y: grip -0.1, rear sight 0.0755 + 0.0028; z: grip
      // -0.066, bore disc 0.1667.
      {"survival_revolver_frame",
       {&M::stainless, &M::rubber, &M::steel, &M::dark, &M::bore, &M::amber_glow},
       {false, false, false, false, false, true},
       {-0.0168f, -0.1f, -0.066f},
       {0.0168f, 0.0783f, 0.1667f}},
      // x: the outer drum's rim at angles 0 and pi; y: the flutes at a quarter
      // turn, 0.0196 + 0.0012; z: inner drum -0.0105, chamber mouths 0.0459.
      {"survival_revolver_cylinder",
       {&M::stainless, &M::dark, &M::copper},
       {false, false, false},
       {-0.0205f, -0.0208f, -0.0105f},
       {0.0205f, 0.0208f, 0.0459f}},
      // x: grooves 0.0039; y and z: the hammer's outline.
      {"survival_revolver_hammer",
       {&M::steel, &M::dark},
       {false, false},
       {-0.0039f, -0.008f, -0.016f},
       {0.0039f, 0.028f, 0.006f}},
  };
  for (const MeshCase& c : cases) CheckMesh(c);
  EXPECT_EQ(meshes.size(), 8u);
}

TEST_F(BuiltInGuns, RepeatedPartsAreCounted) {
  constexpr std::uint32_t kBox = 12;  // an unbevelled box: 2 triangles a face
  const MeshData* slide = Kept("survival_handgun_slide");
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(RangeTriangles(*slide, 2), (26 + 1) * kBox);  // serrations and the ejection port
  EXPECT_EQ(RangeTriangles(*slide, 4), 3 * kBox);         // two rear dots, one front

  const MeshData* cylinder = Kept("survival_revolver_cylinder");
  ASSERT_NE(cylinder, nullptr);
  EXPECT_EQ(RangeTriangles(*cylinder, 1), 6 * (kBox + 12));  // flute and chamber mouth per chamber
  EXPECT_EQ(RangeTriangles(*cylinder, 2), 6u * 12);         // the rounds

  const MeshData* pump = Kept("survival_shotgun_pump");
  ASSERT_NE(pump, nullptr);
  EXPECT_EQ(RangeTriangles(*pump, 1), 18 * kBox);
  const MeshData* frame = Kept("survival_revolver_frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(RangeTriangles(*frame, 3), 6 * kBox);  // rib vents
  const MeshData* hammer = Kept("survival_revolver_hammer");
  ASSERT_NE(hammer, nullptr);
  EXPECT_EQ(RangeTriangles(*hammer, 1), 4 * kBox);
}

TEST_F(BuiltInGuns, TheRigsPointAtTheMeshesAndHoldTheAnchors) {
  EXPECT_EQ(guns[1].body->name, "survival_handgun_frame");
  EXPECT_EQ(guns[1].moving->name, "survival_handgun_slide");
  EXPECT_EQ(guns[1].magazine->name, "survival_handgun_magazine");
  EXPECT_EQ(guns[1].hammer, nullptr);
  EXPECT_EQ(guns[2].moving->name, "survival_shotgun_pump");
  EXPECT_EQ(guns[2].magazine, nullptr);
  EXPECT_EQ(guns[3].moving->name, "survival_revolver_cylinder");
  EXPECT_EQ(guns[3].hammer->name, "survival_revolver_hammer");
  for (int g = 1; g <= 3; ++g) {
    EXPECT_FALSE(guns[g].from_file);
    EXPECT_FLOAT_EQ(guns[g].slide_travel, 0.0f);
  }

  EXPECT_EQ(guns[1].muzzle, glm::vec3(0, 0.045f, 0.172f));
  EXPECT_EQ(guns[1].ejection, glm::vec3(-0.012f, 0.062f, 0.05f));
  EXPECT_EQ(guns[1].sight_rear, glm::vec3(0, 0.0683f, -0.002f));
  EXPECT_EQ(guns[1].sight_front, glm::vec3(0, 0.0684f, 0.1495f));
  EXPECT_EQ(guns[1].wrist, glm::vec3(-0.025f, -0.03f, -0.074f));
  EXPECT_FLOAT_EQ(guns[1].rake, 0.26f);
  EXPECT_EQ(guns[1].support, glm::vec3(0.0f));

  EXPECT_EQ(guns[2].muzzle, glm::vec3(0, 0.058f, 0.63f));
  EXPECT_EQ(guns[2].ejection, glm::vec3(-0.018f, 0.064f, 0.05f));
  EXPECT_EQ(guns[2].sight_rear, glm::vec3(0, 0.099f, 0.098f));
  EXPECT_EQ(guns[2].sight_front, glm::vec3(0, 0.074f, 0.612f));
  EXPECT_EQ(guns[2].wrist, glm::vec3(-0.027f, -0.008f, -0.097f));
  EXPECT_FLOAT_EQ(guns[2].rake, 0.22f);
  EXPECT_EQ(guns[2].support, glm::vec3(0.045f, -0.045f, -0.05f));
  EXPECT_EQ(guns[2].support_turn, glm::vec3(0, -1, 0.35f));

  EXPECT_EQ(guns[3].muzzle, glm::vec3(0, 0.05f, 0.167f));
  EXPECT_EQ(guns[3].cylinder_axis, glm::vec3(0, 0.046f, 0));
  EXPECT_EQ(guns[3].hammer_pivot, glm::vec3(0, 0.052f, -0.03f));
  EXPECT_EQ(guns[3].sight_rear, glm::vec3(0, 0.0783f, -0.006f));
  EXPECT_EQ(guns[3].sight_front, glm::vec3(0, 0.0745f, 0.157f));
  EXPECT_EQ(guns[3].wrist, glm::vec3(-0.025f, -0.025f, -0.09f));
  EXPECT_FLOAT_EQ(guns[3].rake, 0.25f);
  EXPECT_EQ(guns[3].support, glm::vec3(0.031f, -0.045f, -0.075f));
  EXPECT_EQ(guns[3].ejection, glm::vec3(0.0f));  // not set
}

// The built guns' skin slots: their metals and polymer shells (channel 0)
// and their grips (channel 1), in the order the meshes first draw with them, each
// holding its record as built; the sights' glows, the dark cuts, the bores
// and the rounds get none.
TEST_F(BuiltInGuns, TheMetalAndGripMaterialsAreTheSkinSlots) {
  struct Slot {
    Member material;
    std::uint8_t channel;
  };
  const std::vector<Slot> expected[4] = {
      {},
      {{&M::polymer, 0}, {&M::grip, 1}, {&M::steel, 0}, {&M::nitride, 0}},
      {{&M::nitride, 0}, {&M::polymer, 0}, {&M::grip, 1}, {&M::steel, 0}, {&M::rubber, 1}},
      {{&M::stainless, 0}, {&M::rubber, 1}, {&M::steel, 0}},
  };
  for (int g = 1; g <= 3; ++g) {
    SCOPED_TRACE(g);
    GunRig& gun = guns[g];
    EXPECT_TRUE(gun.skin_slots.empty());  // the builders leave them to AddBuiltInSkinSlots
    AddBuiltInSkinSlots(textures.Materials(), set, gun);
    ASSERT_EQ(gun.skin_slots.size(), expected[g].size());
    for (std::size_t i = 0; i < expected[g].size(); ++i) {
      const SkinSlot& slot = gun.skin_slots[i];
      EXPECT_EQ(slot.material, set.*expected[g][i].material) << i;
      EXPECT_EQ(slot.channel, expected[g][i].channel) << i;
      EXPECT_EQ(std::memcmp(&slot.base, &textures.Materials().at(slot.material), sizeof slot.base), 0) << i;
      EXPECT_EQ(slot.source, nullptr) << i;
    }
    // Called again, the slots are made afresh, not doubled.
    AddBuiltInSkinSlots(textures.Materials(), set, gun);
    EXPECT_EQ(gun.skin_slots.size(), expected[g].size());
  }
  // A material past the table's end gets no slot.
  GunRig& handgun = guns[1];
  const std::vector<MaterialRecord> shorter(textures.Materials().begin(),
                                            textures.Materials().begin() + set.nitride);
  AddBuiltInSkinSlots(shorter, set, handgun);
  for (const SkinSlot& slot : handgun.skin_slots) EXPECT_LT(slot.material, set.nitride);
  EXPECT_EQ(handgun.skin_slots.size(), 2u);  // the polymer and grip, made before the nitride
}

// Built through the armory, each gun wears its own set's slots; the lever
// and the double drawn as the shotgun share the shotgun's, and their skin is
// the shotgun's to give.
TEST_F(GunModelsTest, TheArmorysBuiltGunsHaveSkinSlotsAndTheCopiesShareTheShotguns) {
  EXPECT_TRUE(BuildArmoryModels(armory, cache, sources));
  for (int slot = 1; slot <= 3; ++slot) {
    SCOPED_TRACE(slot);
    const GunRig& gun = armory.guns[slot];
    ASSERT_FALSE(gun.skin_slots.empty());
    for (const SkinSlot& s : gun.skin_slots)
      EXPECT_EQ(std::memcmp(&s.base, &textures.Materials().at(s.material), sizeof s.base), 0);
    EXPECT_EQ(SkinOwnerSlot(armory, slot), slot);
  }
  EXPECT_NE(armory.guns[1].skin_slots.front().material, armory.guns[2].skin_slots.front().material);
  for (int slot = 4; slot <= 5; ++slot) {
    ASSERT_EQ(armory.guns[slot].skin_slots.size(), armory.guns[2].skin_slots.size());
    EXPECT_EQ(armory.guns[slot].skin_slots.front().material, armory.guns[2].skin_slots.front().material);
    EXPECT_EQ(SkinOwnerSlot(armory, slot), 2);
  }
  // Outside 1..5 or without slots, a slot is its own.
  EXPECT_EQ(SkinOwnerSlot(armory, 0), 0);
  EXPECT_EQ(SkinOwnerSlot(armory, 6), 6);
  EXPECT_EQ(SkinOwnerSlot(ArmoryModels{}, 4), 4);
}

TEST_F(GunModelsTest, AMeshThatDoesNotUploadLeavesItsPointerNullAndTheRestAreBuilt) {
  int calls = 0;
  sources.upload = [&calls, inner = keep.Function()](const MeshData& data) -> std::unique_ptr<GpuMesh> {
    return ++calls == 5 ? nullptr : inner(data);  // the handgun's slide (after the three glow meshes and the frame)
  };
  BuildArmorySlot(armory, cache, sources, 1);
  EXPECT_NE(armory.guns[1].body, nullptr);
  EXPECT_EQ(armory.guns[1].moving, nullptr);
  EXPECT_NE(armory.guns[1].magazine, nullptr);
  EXPECT_EQ(armory.gun_meshes.size(), 2u);
}

}  // namespace
}  // namespace hv::game
