// The survival props: built once per record after the guns, the file's
// pickups first, and the shapes whose numbers matter (lantern panes, blood
// variants, the broken pipe's halves, the wound's domes, the droplet's tip,
// the speed loader's rounds), kept on the CPU through the upload seam.
#include "game/survival/models/survival_props.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "armory_fixture.h"
#include "game/survival/models/survival_materials.h"
#include "support/common/log_capture.h"
#include "support/survival/survival_folder.h"

namespace hv::game::survival_props {
namespace {

using test::ArmoryBench;

// A range's vertex positions (each index once).
std::vector<glm::vec3> RangePoints(const MeshData& mesh, std::size_t range) {
  // Indices are taken as positions in the mesh's whole vertex array. A vertex shared by several
  // triangles is returned several times, so the size of the result is the range's index count. The
  // at() calls throw on a bad range or index.
  const SubMesh& r = mesh.submeshes.at(range);
  std::vector<glm::vec3> out;
  for (std::uint32_t i = r.firstIndex; i < r.firstIndex + r.indexCount; ++i)
    out.push_back(mesh.vertices.at(mesh.indices.at(i)).position);
  return out;
}

// The props' own SurvivalMaterials is not at hand here, so the tests work out its indices from a
// second set, which lies exactly 46 further on.
class PropsTest : public ArmoryBench {
 protected:
  // Builds the props, then a second material set straight after, whose
  // records sit one set (46) behind the props' own.
  void Build() {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test's own
    // checks still run afterwards.
    ASSERT_TRUE(BuildProps(armory, cache, sources));
    survival_materials::BuildMaterials(next, textures);
    // Checks the assumption Prop relies on: if any material were added between the two sets, the
    // distance would no longer be 46 and every expected index would be off.
    ASSERT_EQ(next.steel - 46u, armory.steel_material) << "the prop set is the last before the probe";
  }
  // Takes a pointer to member, so it cannot name one entry of blood_pool; the pool test subtracts
  // the 46 itself.
  std::uint32_t Prop(std::uint32_t SurvivalMaterials::*member) const { return next.*member - 46u; }
  // A name that was not kept fails the test and yields an empty mesh, so callers can use the
  // reference without a null check.
  const MeshData& Mesh(const char* name) const {
    const MeshData* m = Kept(name);
    EXPECT_NE(m, nullptr) << name;
    static const MeshData kNone;
    return m != nullptr ? *m : kNone;
  }

  // Filled by Build; Prop has no meaning before that.
  SurvivalMaterials next;
};

TEST_F(PropsTest, TheFirstCallBuildsTheGunsAndThePropsAndASecondDoesNothing) {
  hv::test::LogCapture log;
  Build();
  EXPECT_EQ(armory.armory_built, 1);
  EXPECT_EQ(armory.props_built, 1);
  EXPECT_NE(armory.guns[1].body, nullptr);
  EXPECT_NE(armory.lens_glow_mesh, nullptr);
  EXPECT_TRUE(log.Contains("survival: models built (guns with their moving parts, pickups, flash, cases, blood)"));
  for (const auto* mesh :
       {&armory.ammo_can_mesh, &armory.medkit_mesh, &armory.muzzle_flash_mesh, &armory.tracer_mesh,
        &armory.casing_mesh, &armory.shell_mesh, &armory.pipe_mesh, &armory.pipe_a_mesh, &armory.pipe_b_mesh,
        &armory.flare_mesh, &armory.flare_tip_mesh, &armory.fuse_box_mesh, &armory.fuse_lever_mesh,
        &armory.fuse_lamp_out_mesh, &armory.fuse_lamp_on_mesh, &armory.radio_mesh, &armory.photo_piece_mesh,
        &armory.lantern_mesh[0], &armory.lantern_mesh[1], &armory.door_frame_mesh, &armory.door_leaf_mesh,
        &armory.door_dark_mesh, &armory.blood_meshes[0], &armory.blood_meshes[1], &armory.blood_meshes[2],
        &armory.wound_mesh, &armory.droplet_mesh, &armory.bullet_hole_mesh, &armory.spark_mesh,
        &armory.speed_loader_mesh, &armory.speed_loader_empty_mesh, &armory.cylinder_rounds_mesh,
        &armory.backdrop_mesh})
    EXPECT_NE(*mesh, nullptr);
  // The boxes are not a mesh, so the pointer list above cannot cover them.
  EXPECT_FALSE(armory.backdrop_boxes.empty());
  // Without a guns.json every pickup is the built one.
  for (const GpuMesh* ammo : armory.ammo) EXPECT_EQ(ammo, armory.ammo_can_mesh.get());
  EXPECT_EQ(armory.medkit, armory.medkit_mesh.get());
  EXPECT_EQ(armory.shell, armory.shell_mesh.get());

  const std::size_t kept = keep.kept.size();
  const std::size_t materials = Materials();
  // A separate capture, so that the line logged by the first build is not among the lines it must
  // find empty.
  hv::test::LogCapture again;
  // A call that has nothing left to build still reports success.
  EXPECT_TRUE(BuildProps(armory, cache, sources));
  EXPECT_EQ(keep.kept.size(), kept);
  EXPECT_EQ(Materials(), materials);
  EXPECT_TRUE(again.RawLines().empty());
}

TEST_F(PropsTest, ThePropsAfterBuiltGunsAddOneMaterialSet) {
  // Building the guns first puts their meshes and materials in the counts, so the differences
  // below belong to the props alone.
  BuildArmoryModels(armory, cache, sources);
  const std::size_t materials = Materials();
  const std::size_t kept = keep.kept.size();
  ASSERT_TRUE(BuildProps(armory, cache, sources));
  EXPECT_EQ(Materials(), materials + 46);
  // The same 33 meshes that the first test lists by member.
  EXPECT_EQ(keep.kept.size(), kept + 33);  // the props' meshes, no gun again
}

TEST_F(PropsTest, TheFilesPickupsComeFirstAndTheRestFallBackToTheBuiltOnes) {
  hv::test::NodeFileWriter w;
  const int steel = w.AddMaterial("steel");
  w.AddNode("Box", {{steel, 2}});
  hv::test::WriteFileBytes(folder / "pickups.glb", w.Glb());
  // Two pickups name the same node, Box, which lets the test see that they end up with one shared
  // mesh.
  hv::test::WriteFileText(folder / "guns.json",
                          hv::test::GunsJson({{"pickups", {"pickups.glb", {{"medkit", "Box"}, {"ammo_shotgun", "Box"}}, {}}}}));
  ASSERT_TRUE(BuildProps(armory, cache, sources));
  const GpuMesh* file = armory.medkit;
  ASSERT_NE(file, nullptr);
  // The built medkit is still made when the file supplies one; only the pointer in use differs.
  ASSERT_NE(armory.medkit_mesh, nullptr);
  EXPECT_NE(file, armory.medkit_mesh.get());
  // The single name ammo_shotgun serves slots 2 and 5; the other four fall back to the ammo can.
  EXPECT_EQ(armory.ammo[2], file);
  EXPECT_EQ(armory.ammo[5], file);
  for (const int slot : {0, 1, 3, 4}) EXPECT_EQ(armory.ammo[slot], armory.ammo_can_mesh.get()) << slot;
  // Pickups that the file does not name at all take the built mesh too.
  EXPECT_EQ(armory.pipe, armory.pipe_mesh.get());
  EXPECT_EQ(armory.flare, armory.flare_mesh.get());
  EXPECT_EQ(armory.casing, armory.casing_mesh.get());
}

TEST_F(PropsTest, TheBrokenLanternHasShortDeadPanesAndNoFlame) {
  Build();
  const MeshData& intact = Mesh("survival_lantern");
  const MeshData& broken = Mesh("survival_lantern_broken");
  ASSERT_EQ(intact.submeshes.size(), 3u);
  // An empty subset leaves no range, so the panes are range 1 in both lanterns and can be compared
  // directly.
  ASSERT_EQ(broken.submeshes.size(), 2u);  // the flame subset stays empty
  for (const MeshData* m : {&intact, &broken}) EXPECT_EQ(m->submeshes[0].material, Prop(&SurvivalMaterials::iron));

  EXPECT_EQ(intact.submeshes[1].material, Prop(&SurvivalMaterials::red_lamp));
  EXPECT_EQ(intact.submeshes[1].pass, 2);
  EXPECT_EQ(intact.submeshes[2].material, Prop(&SurvivalMaterials::lantern_flame));
  EXPECT_EQ(intact.submeshes[2].pass, 2);
  EXPECT_EQ(broken.submeshes[1].material, Prop(&SurvivalMaterials::dead_glass));
  // The lit panes are drawn in pass 2, the dead ones in pass 0 with the iron.
  EXPECT_EQ(broken.submeshes[1].pass, 0);

  // Panes: centre height 0.17 half 0.13 intact, 0.065 and 0.035 broken.
  const auto heights = [](const std::vector<glm::vec3>& points) {
    float lo = 1e9f, hi = -1e9f;
    for (const glm::vec3& p : points) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
    return std::pair(lo, hi);
  };
  const auto [intactLo, intactHi] = heights(RangePoints(intact, 1));
  // The centre minus and plus the half height: 0.17 - 0.13 = 0.04 and 0.17 + 0.13 = 0.30. The
  // broken panes work out as 0.065 - 0.035 = 0.03 and 0.065 + 0.035 = 0.10.
  EXPECT_NEAR(intactLo, 0.04f, 1e-6f);
  EXPECT_NEAR(intactHi, 0.30f, 1e-6f);
  const auto [brokenLo, brokenHi] = heights(RangePoints(broken, 1));
  EXPECT_NEAR(brokenLo, 0.03f, 1e-6f);
  EXPECT_NEAR(brokenHi, 0.10f, 1e-6f);
  EXPECT_EQ(RangePoints(broken, 1).size(), RangePoints(intact, 1).size());  // the same four panes
}

TEST_F(PropsTest, TheBloodPoolsShareNameAndShapeAndDifferInMaterial) {
  Build();
  // A lookup by name could not tell the three apart, so the kept meshes are scanned. The pointers
  // stay good because nothing more is built in this test.
  std::vector<const MeshData*> pools;
  for (const MeshData& m : keep.kept)
    if (m.name == "survival_blood") pools.push_back(&m);
  ASSERT_EQ(pools.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(pools[k]->submeshes.size(), 1u);
    // Also fixes the order: the k-th pool kept must use the k-th pool material.
    EXPECT_EQ(pools[k]->submeshes[0].material, next.blood_pool[k] - 46u) << k;
    EXPECT_EQ(pools[k]->indices, pools[0]->indices);
    ASSERT_EQ(pools[k]->vertices.size(), pools[0]->vertices.size());
    for (std::size_t v = 0; v < pools[0]->vertices.size(); ++v)
      EXPECT_EQ(pools[k]->vertices[v].position, pools[0]->vertices[v].position);
  }
  // A flat shape: the lowest and highest y are both 0.002, and x and z run from -1 to 1.
  EXPECT_EQ(pools[0]->boundsMin, glm::vec3(-1.0f, 0.002f, -1.0f));
  EXPECT_EQ(pools[0]->boundsMax, glm::vec3(1.0f, 0.002f, 1.0f));
}

TEST_F(PropsTest, TheBrokenPipesHalvesMeetAtThirtyCentimetresAndTheTapeStaysWithTheGrip) {
  Build();
  const MeshData& whole = Mesh("survival_pipe");
  const MeshData& a = Mesh("survival_pipe_a");
  const MeshData& b = Mesh("survival_pipe_b");
  EXPECT_NEAR(a.boundsMin.z, -0.08f, 1e-6f);
  // The first half ends at the z where the second begins, so together they span the whole pipe
  // from -0.08 to its head end without gap or overlap.
  EXPECT_NEAR(a.boundsMax.z, 0.3f, 1e-6f);
  EXPECT_NEAR(b.boundsMin.z, 0.3f, 1e-6f);
  EXPECT_NEAR(b.boundsMax.z, whole.boundsMax.z, 1e-6f);  // the tee at the head end
  EXPECT_NEAR(whole.boundsMin.z, -0.08f, 1e-6f);
  ASSERT_EQ(a.submeshes.size(), 2u);
  EXPECT_EQ(a.submeshes[1].material, Prop(&SurvivalMaterials::tape));
  // A single range means the head half has no tape.
  ASSERT_EQ(b.submeshes.size(), 1u);
  EXPECT_EQ(b.submeshes[0].material, Prop(&SurvivalMaterials::rust));
}

TEST_F(PropsTest, TheWoundsFirstSatelliteDomeComesFromItsSeed) {
  Build();
  const MeshData& wound = Mesh("survival_wound");
  // Each dome is a lathe of six rings of 13 vertices, the top ring at the
  // axis and the last at the rim.
  constexpr std::size_t kRing = 13, kDome = 6 * kRing;
  // Eight domes of 6 * 13 = 78 vertices need at least 624, which covers the unchecked accesses
  // below.
  ASSERT_GE(wound.vertices.size(), 8 * kDome);
  // Vertex 78 opens the second dome. It lies in that dome's top ring, on the axis, so its x and y
  // are the dome's centre.
  const glm::vec3 top = wound.vertices[kDome].position;
  EXPECT_NEAR(top.x, 0.02244f, 1e-5f);
  EXPECT_NEAR(top.y, 0.00507f, 1e-5f);
  EXPECT_NEAR(top.z, 0.008f - 0.004f, 1e-6f);
  // Vertex 78 + 65 = 143 is the first of the dome's last ring. Dropping z from the difference to
  // the top leaves the radius at the rim.
  const glm::vec3 rim = wound.vertices[kDome + 5 * kRing].position;
  EXPECT_NEAR(glm::length(glm::vec2(rim - top)), 0.01591f, 1e-5f);
  ASSERT_EQ(wound.submeshes.size(), 2u);
  EXPECT_EQ(wound.submeshes[1].material, Prop(&SurvivalMaterials::wound));
  // The other seven domes are in range 0, so equal domes give a ratio of one to seven, eight in
  // all as counted above.
  EXPECT_EQ(wound.submeshes[1].indexCount, wound.submeshes[0].indexCount / 7);  // one dome of the seven
}

TEST_F(PropsTest, TheDropletEndsInAPointBelowItsCentre) {
  Build();
  const MeshData& drop = Mesh("survival_droplet");
  // The tip lies 2.6 radii from the origin: 2.6 * 0.0016 = 0.00416. The other end is one radius
  // away.
  EXPECT_NEAR(drop.boundsMin.z, -0.00416f, 1e-7f);
  EXPECT_NEAR(drop.boundsMax.z, 0.0016f, 1e-7f);
  EXPECT_NEAR(drop.boundsMax.x, 0.0016f, 1e-7f);
  for (const Vertex& v : drop.vertices) {
    // Where the shape closes to a point the radius is zero, and a normal normalised from a zero
    // vector would be NaN.
    EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.normal.x));
    // The limit is just short of the tip at -0.00416, so only tip vertices are caught; all of them
    // must lie on the axis for the end to be a point.
    if (v.position.z < -0.00415f) {
      EXPECT_LT(std::hypot(v.position.x, v.position.y), 1e-7f);
    }
  }
  EXPECT_EQ(drop.submeshes.at(0).pass, 2);
}

TEST_F(PropsTest, TheSpeedLoadersRoundsSitOnTheirCircle) {
  Build();
  const MeshData& loader = Mesh("survival_speed_loader");
  ASSERT_EQ(loader.submeshes.size(), 3u);
  std::vector<glm::vec2> centres;
  for (int l = 0; l < 6; ++l) {
    // Steps of 60 degrees, beginning on the x axis: the second centre is at about (0.0061,
    // 0.01057).
    const double a = 2.0 * std::numbers::pi * l / 6.0;
    centres.emplace_back(0.0122 * std::cos(a), 0.0122 * std::sin(a));
  }
  std::vector<int> touched(6, 0);
  for (const glm::vec3& p : RangePoints(loader, 1)) {
    // Each point goes to its closest centre. Neighbouring centres are 0.0122 apart, more than two
    // radii of 0.0042, so no point can lie on two rounds at once.
    float nearest = 1e9f;
    int which = 0;
    for (int l = 0; l < 6; ++l) {
      const float d = glm::length(glm::vec2(p) - centres[l]);
      if (d < nearest) nearest = d, which = l;
    }
    EXPECT_LE(nearest, 0.0042f + 1e-6f);
    // Counts the points right on a round's outer radius. Without it, a missing round would go
    // unnoticed, since the distance check only looks at points that exist.
    if (std::abs(nearest - 0.0042f) < 1e-6f) ++touched[which];
  }
  for (int l = 0; l < 6; ++l) EXPECT_GT(touched[l], 0) << l;
  EXPECT_EQ(Mesh("survival_speed_loader_empty").submeshes.size(), 1u);
  // The empty loader has as many indices as the full one's first range, the part without the
  // rounds.
  EXPECT_EQ(Mesh("survival_speed_loader_empty").indices.size(), loader.submeshes[0].indexCount);
}

TEST_F(PropsTest, TheStoredMaterialsAndTexturesAreThePropSets) {
  Build();
  // Compares the indices the armory stores with the props' own set, so a value left over from the
  // guns' earlier set would fail.
  EXPECT_EQ(armory.nitride_material, Prop(&SurvivalMaterials::nitride));
  EXPECT_EQ(armory.stainless_material, Prop(&SurvivalMaterials::stainless));
  EXPECT_EQ(armory.red_lamp_material, Prop(&SurvivalMaterials::red_lamp));
  // Textures are found by name, so the probe set holds the same ones.
  EXPECT_EQ(armory.effect_textures[0], next.blood_mist_texture);
  EXPECT_EQ(armory.effect_textures[1], next.flare_glow_texture);
  EXPECT_EQ(armory.effect_textures[2], next.contact_texture);
  EXPECT_EQ(armory.effect_textures[3], next.car_contact_texture);
  const MeshData& flash = Mesh("survival_muzzle_flash");
  ASSERT_EQ(flash.submeshes.size(), 2u);
  // One quad is two triangles or 6 indices, and both faces make 12; the two side planes come to
  // 24.
  EXPECT_EQ(flash.submeshes[0].indexCount, 2u * 2 * 3);      // the star, both faces
  EXPECT_EQ(flash.submeshes[1].indexCount, 2u * 2 * 2 * 3);  // two planes, both faces
}

}  // namespace
}  // namespace hv::game::survival_props
