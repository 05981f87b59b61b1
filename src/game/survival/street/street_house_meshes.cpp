/*
 * Makes the meshes of the street's house and of the city around it. Small fill functions add
 * boxes, quads and cylinders to a MeshBuilder, one subset per material, and the builder's Finish
 * passes the result to an upload function that yields the GpuMesh. The house build first cuts
 * three tower parts from a model and stops there if one is absent; only then are materials
 * registered and the doorway, backdrop, fittings and door built. Each of those four takes the
 * place of its predecessor, which is released first. The city's shell and ground are built
 * separately and share only the builder.
 */
#include "game/survival/street/street_house_meshes.h"

#include <algorithm>
#include <array>

#include "core/log.h"
#include "game/survival/models/generated_textures.h"
#include "game/survival/models/street_backdrop.h"
#include "game/survival/models/survival_materials.h"
#include "game/survival/street/street_tower.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"

namespace hv::game {
namespace {

namespace sm = survival_materials;

// Material numbers as TextureManager::AddMaterial returned them, in use only while one house build
// runs. They are not subset numbers: every builder turns them into its own subsets with AddSubset.
struct HouseMaterials {
  std::uint32_t lanternLight = 0;
  std::uint32_t window = 0;
  std::uint32_t bore = 0;
  std::uint32_t doorPaint = 0;
  std::uint32_t doormat = 0;
};

// A surface with one plain colour: the flag makes the record's colour stand as its base colour, so
// only the specular texture differs in kind between callers. The normal map starts flat, and a
// caller wanting relief must set both the texture and its flag, as the doormat does.
MaterialRecord LitRecord(std::uint32_t srm, const glm::vec4& colour) {
  MaterialRecord r;
  r.normalTexture = TextureManager::kFlatNormal;
  r.specularTexture = srm;
  r.flags = kMaterialTemporaryBaseColor;
  r.color = colour;
  return r;
}

HouseMaterials AddHouseMaterials(TextureManager& textures) {
  HouseMaterials m;
  MaterialRecord light;
  light.shadingKind = 1;
  light.color = {1.0f, 0.78f, 0.5f, 1.0f};
  light.selfIntensity = 90.0f;
  m.lanternLight = textures.AddMaterial(light);
  m.window = textures.AddMaterial(
      LitRecord(sm::MakeSrmTexture(textures, "window", 0.9f, 0.06f, 0.35f), {0.01f, 0.012f, 0.014f, 1.0f}));
  m.bore = textures.AddMaterial(LitRecord(sm::MakeSrmTexture(textures, "bore", 0.0f, 1.0f, 0.0f), {0, 0, 0, 1.0f}));
  m.doorPaint = textures.AddMaterial(
      LitRecord(sm::MakeSrmTexture(textures, "door_paint", 0.3f, 0.45f, 0.03f), {0.5f, 0.49f, 0.45f, 1.0f}));
  const std::uint32_t stipple = sm::MakeStippleTexture(textures);
  MaterialRecord mat = LitRecord(sm::MakeSrmTexture(textures, "mat", 0.05f, 0.95f, 0.0f), {0.03f, 0.02f, 0.015f, 1.0f});
  // A stipple that could not be made leaves the flat normal, as in the
  // survival set: a normal texture of 0 would read white as a normal map.
  if (stipple != TextureManager::kFlatNormal && stipple != 0 && stipple != sm::kNoTexture) {
    mat.normalTexture = stipple;
    mat.flags |= kMaterialNormalTexture;
  }
  m.doormat = textures.AddMaterial(mat);
  return m;
}

// The boxes are in the street's own coordinates, centred on x -0.6. The jambs leave an opening
// from x -1.01 to -0.19, 0.82 m wide, for a leaf 0.81 m wide. FillHouse repeats several of these
// numbers for the glass and the vestibule, so a change here has to be made there too.
void FillDoorway(MeshBuilder& b, int wood) {
  struct Box {
    glm::vec3 min, max;
  };
  static constexpr Box kBoxes[] = {
      {{-1.19f, 0.16f, 21.44f}, {-1.01f, 2.49f, 21.58f}},  // left jamb
      {{-0.19f, 0.16f, 21.44f}, {-0.01f, 2.49f, 21.58f}},  // right jamb
      {{-1.01f, 2.16f, 21.44f}, {-0.19f, 2.25f, 21.58f}},  // transom rail
      {{-1.01f, 2.43f, 21.44f}, {-0.19f, 2.49f, 21.58f}},  // head
      {{-0.62f, 2.25f, 21.46f}, {-0.58f, 2.43f, 21.56f}},  // fanlight bar
      {{-1.01f, 0.16f, 21.43f}, {-0.19f, 0.176f, 21.61f}},  // threshold
      {{-1.21f, 0.16f, 21.5f}, {-1.17f, 2.49f, 22.28f}},   // left porch cheek
      {{-0.03f, 0.16f, 21.5f}, {0.01f, 2.49f, 22.28f}},    // right porch cheek
      {{-1.21f, 2.48f, 21.5f}, {0.01f, 2.52f, 22.28f}},    // porch roof
  };
  for (const Box& box : kBoxes) AddTrimBox(b, wood, box.min, box.max);
}

void FillHouse(MeshBuilder& b, const HouseMaterials& m, const SurvivalMaterials& set) {
  const int window = b.AddSubset(static_cast<std::int32_t>(m.window), false);
  const int bore = b.AddSubset(static_cast<std::int32_t>(m.bore), false);
  const int light = b.AddSubset(static_cast<std::int32_t>(m.lanternLight), true);
  const int iron = b.AddSubset(static_cast<std::int32_t>(set.iron), false);
  const int doormat = b.AddSubset(static_cast<std::int32_t>(m.doormat), false);
  const glm::vec2 lo(0.0f), hi(1.0f);
  // Fanlight glass.
  b.AddQuad(window, {-1.01f, 2.25f, 21.5f}, {-0.19f, 2.25f, 21.5f}, {-0.19f, 2.43f, 21.5f}, {-1.01f, 2.43f, 21.5f},
            {0, 0, 1}, lo, hi);
  // The box is given by its centre and half sizes: 0.164 plus or minus 0.003 puts the mat from y
  // 0.161 to 0.167, just above the doorway's base at 0.16.
  b.AddBox(doormat, Translation(-0.6f, 0.164f, 21.95f), {0.42f, 0.003f, 0.26f}, 0.0f, 20.0f);
  // The lantern: arm, cap, body and its light.
  b.AddBox(iron, Translation(-0.6f, 2.94f, 22.38f), {0.015f, 0.015f, 0.1f}, 0.003f, 20.0f);
  b.AddBox(iron, Translation(-0.6f, 2.9f, 22.48f), {0.08f, 0.015f, 0.08f}, 0.004f, 20.0f);
  b.AddBox(iron, Translation(-0.6f, 2.78f, 22.48f), {0.065f, 0.11f, 0.065f}, 0.01f, 20.0f);
  b.AddBox(light, Translation(-0.6f, 2.76f, 22.48f), {0.045f, 0.075f, 0.045f}, 0.01f, 20.0f);
  // The vestibule behind the doorway, open towards the street.
  constexpr float x0 = -1.19f, x1 = -0.01f, y0 = 0.16f, y1 = 2.49f, z0 = 19.9f, z1 = 21.44f, floor = 0.162f;
  b.AddQuad(bore, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {0, 0, 1}, lo, hi);
  b.AddQuad(bore, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {1, 0, 0}, lo, hi);
  b.AddQuad(bore, {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {-1, 0, 0}, lo, hi);
  b.AddQuad(bore, {x0, floor, z1}, {x1, floor, z1}, {x1, floor, z0}, {x0, floor, z0}, {0, 1, 0}, lo, hi);
  b.AddQuad(bore, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, {0, -1, 0}, lo, hi);
}

// The leaf is built in its own space, not the street's: 0.405 plus or minus 0.405 runs it from x 0
// to 0.81, so a turn about the local y axis swings it on its edge rather than its middle. Local +z
// is the street side.
void FillDoor(MeshBuilder& b, const HouseMaterials& m, const SurvivalMaterials& set) {
  const int paint = b.AddSubset(static_cast<std::int32_t>(m.doorPaint), false);
  const int brass = b.AddSubset(static_cast<std::int32_t>(set.brass), false);
  b.AddBox(paint, Translation(0.405f, 1.01f, 0.0f), {0.405f, 1.007f, 0.022f}, 0.004f, 20.0f);
  // Bottom and top heights of the raised panels, in three rows. The first, 0.18 to 0.8, becomes a
  // box centred at 0.49 with half height 0.31. Two columns and two faces make twelve panels.
  static constexpr float kBands[3][2] = {{0.18f, 0.8f}, {0.95f, 1.55f}, {1.7f, 2.0f}};
  for (const float s : {1.0f, -1.0f}) {
    for (const float x : {0.2025f, 0.6075f}) {
      for (const auto& band : kBands) {
        // The panel reaches from 0.020 to 0.030 out from the leaf's middle while the face is at
        // 0.022, so it is sunk 2 mm and stands 8 mm proud; flush backs would share a plane with
        // the face.
        b.AddBox(paint, Translation(x, (band[0] + band[1]) / 2.0f, 0.025f * s), {0.17f, (band[1] - band[0]) / 2.0f, 0.005f},
                 0.004f, 20.0f);
      }
    }
    // The fittings run along their local +z, out of the face they sit on.
    glm::mat4 turn(1.0f);
    // Negating both x and z is a half turn about y. Negating z alone would point the fittings the
    // right way too, but as a mirror image with the triangles' winding reversed.
    if (s < 0.0f) {
      turn[0][0] = -1.0f;
      turn[2][2] = -1.0f;
    }
    b.AddCylinder(brass, Translation(0.73f, 1.0f, 0.022f * s) * turn, 0.006f, 0.035f, 10, 20.0f);   // knob stem
    // The knob starts where its stem ends: 0.022 + 0.035 = 0.057.
    b.AddCylinder(brass, Translation(0.73f, 1.0f, 0.057f * s) * turn, 0.027f, 0.02f, 16, 20.0f);    // knob
    b.AddCylinder(brass, Translation(0.73f, 1.18f, 0.022f * s) * turn, 0.022f, 0.008f, 14, 20.0f);  // plate
  }
  b.AddCylinder(brass, Translation(0.405f, 1.55f, 0.022f), 0.009f, 0.006f, 12, 20.0f);  // the disc, street side only
}

// Puts a newly made mesh in place of the field's, whose buffers go back to
// the renderer first.
void Replace(std::unique_ptr<GpuMesh>& field, std::unique_ptr<GpuMesh> made, SceneRenderer& scene) {
  // The release needs the old mesh object, so it must come before the assignment that destroys it.
  // A null `made` is accepted and leaves the field empty.
  if (field != nullptr) scene.ReleaseMesh(*field);
  field = std::move(made);
}

}  // namespace

// `m` is the lowest corner and `M` the highest. Texture coordinates follow the box's size, so trim
// of different lengths keeps a like scale, while the width across is capped at 0.22. A jamb 0.18 m
// wide and 2.33 m high gets 0.045 + 0.02 = 0.065 across and 0.932 up.
void AddTrimBox(MeshBuilder& b, int subset, const glm::vec3& m, const glm::vec3& M) {
  const glm::vec3 size = M - m;
  const float wx = std::min(0.22f, 0.25f * size.x) + 0.02f;
  const float wz = std::min(0.22f, 0.25f * size.z) + 0.02f;
  const glm::vec2 lo(0.02f);
  b.AddQuad(subset, {m.x, m.y, M.z}, {M.x, m.y, M.z}, {M.x, M.y, M.z}, {m.x, M.y, M.z}, {0, 0, 1}, lo,
            {wx, 0.4f * size.y});
  b.AddQuad(subset, {M.x, m.y, m.z}, {m.x, m.y, m.z}, {m.x, M.y, m.z}, {M.x, M.y, m.z}, {0, 0, -1}, lo,
            {wx, 0.4f * size.y});
  b.AddQuad(subset, {M.x, m.y, M.z}, {M.x, m.y, m.z}, {M.x, M.y, m.z}, {M.x, M.y, M.z}, {1, 0, 0}, lo,
            {wz, 0.4f * size.y});
  b.AddQuad(subset, {m.x, m.y, m.z}, {m.x, m.y, M.z}, {m.x, M.y, M.z}, {m.x, M.y, m.z}, {-1, 0, 0}, lo,
            {wz, 0.4f * size.y});
  // The corners of the top and bottom begin along z, so here the capped width belongs to z and the
  // long coordinate to x.
  b.AddQuad(subset, {m.x, M.y, M.z}, {m.x, M.y, m.z}, {M.x, M.y, m.z}, {M.x, M.y, M.z}, {0, 1, 0}, lo,
            {wz, 0.4f * size.x});
  b.AddQuad(subset, {m.x, m.y, m.z}, {m.x, m.y, M.z}, {M.x, m.y, M.z}, {M.x, m.y, m.z}, {0, -1, 0}, lo,
            {wz, 0.4f * size.x});
}

bool BuildStreetHouseMeshes(ModelCache& cache, int storeys, StreetHouseMeshes& out) {
  SceneRenderer& scene = cache.scene();
  return BuildStreetHouseMeshes(cache, storeys, out, [&scene](const MeshData& data) { return scene.UploadMesh(data); });
}

bool BuildStreetHouseMeshes(ModelCache& cache, int storeys, StreetHouseMeshes& out, const MeshUpload& upload) {
  out.towerBase = BuildTowerPart(cache, TowerPart::Base, out.holds);
  out.towerStorey = BuildTowerPart(cache, TowerPart::Storey, out.holds);
  out.towerTop = BuildTowerPart(cache, TowerPart::Top, out.holds);
  // Counts only the repeated middle storeys; the other three are accounted for by the base and
  // top. 8 storeys give 5 repeats, and anything under 4 is raised to 4, so at least one repeat
  // remains.
  out.storeyCount = std::max(storeys, 4) - 3;
  out.storeyHeight = kStoreyHeight;
  // Leaving here keeps the doorway, backdrop, facade and door of an earlier build, but the tower
  // fields and storey numbers have already been overwritten.
  if (out.towerBase == nullptr || out.towerStorey == nullptr || out.towerTop == nullptr) {
    LogWarn("street: the tower could not be cut from {}", kStreetSheetsModel);
    return false;
  }

  TextureManager& textures = cache.textures();
  SceneRenderer& scene = cache.scene();
  SurvivalMaterials set;
  sm::BuildMaterials(set, textures);
  const HouseMaterials own = AddHouseMaterials(textures);

  // Reused for all four meshes: Replace moves from it, which leaves it null before the next
  // Finish.
  std::unique_ptr<GpuMesh> made;
  MeshBuilder doorway;
  FillDoorway(doorway, doorway.AddSubset(static_cast<std::int32_t>(set.wood), false));
  doorway.Finish(made, upload, "street_doorway");
  Replace(out.doorway, std::move(made), scene);

  MeshBuilder house;
  FillHouse(house, own, set);

  MeshBuilder backdrop;
  const int facade = backdrop.AddSubset(static_cast<std::int32_t>(set.facade), false);
  const int ground = backdrop.AddSubset(static_cast<std::int32_t>(set.backdrop_ground), false);
  BuildStreetBackdrop(backdrop, facade, ground, nullptr);
  backdrop.Finish(made, upload, "street_backdrop");
  Replace(out.backdrop, std::move(made), scene);

  house.Finish(made, upload, "street_house");
  // The `facade` field holds the fittings and vestibule from FillHouse; the tower's walls are in
  // the three tower parts.
  Replace(out.facade, std::move(made), scene);

  MeshBuilder door;
  FillDoor(door, own, set);
  door.Finish(made, upload, "street_house_door");
  Replace(out.madeDoor, std::move(made), scene);

  const int shown = out.storeyCount + 3;
  // One repeated storey puts the cornice at 20.1 m, and each further one adds kStoreyHeight. The
  // value is only logged.
  const float cornice = static_cast<float>(out.storeyCount - 1) * kStoreyHeight + 20.1f;
  LogInfo("street: the tower built, {} storeys, its cornice {:.1f} m up", shown, cornice);
  // A missing backdrop does not count as failure, unlike the other three made meshes.
  return out.facade != nullptr && out.madeDoor != nullptr && out.doorway != nullptr;
}

void BuildCityShell(std::unique_ptr<GpuMesh>& out, ModelCache& cache, const std::vector<ShellBox>& boxes) {
  SurvivalMaterials set;
  sm::BuildMaterials(set, cache.textures());
  MeshBuilder b;
  const int dark = b.AddSubset(static_cast<std::int32_t>(set.dark), false);
  // All boxes go into one subset, so the whole shell has a single material however many boxes are
  // passed.
  for (const ShellBox& box : boxes) b.AddBox(dark, box.transform, box.halfExtents, 0.0f, 1.0f);
  b.Finish(out, cache, "street_city_shell");
}

void BuildCityGround(std::unique_ptr<GpuMesh>& out, ModelCache& cache, int material, float tileLength) {
  SceneRenderer& scene = cache.scene();
  BuildCityGround(out, [&scene](const MeshData& data) { return scene.UploadMesh(data); }, material, tileLength);
}

// Lays 6 by 8 squares of 60 m, 96 triangles, over x -180 to 180 and z -120 to 360. `tileLength` is
// the metres one texture repeat covers and must not be zero, as it divides every coordinate.
void BuildCityGround(std::unique_ptr<GpuMesh>& out, const MeshUpload& upload, int material, float tileLength) {
  MeshBuilder b;
  const int subset = b.AddSubset(material, false);
  const glm::vec3 up(0, 1, 0), along(1, 0, 0);
  constexpr float y = -0.012f;
  // Coordinates come from the position in the street, not from the square, so neighbours agree
  // along their shared edge and the texture runs on: with a tile length of 4, x 60 gives 15 from
  // both sides.
  auto uv = [tileLength](float x, float z) { return glm::vec2(x / tileLength, z / tileLength); };
  // Multiples of 60 are exact in a float, so the loop ends at 180 without a stray extra column.
  for (float x0 = -180.0f; x0 < 180.0f; x0 += 60.0f) {
    for (float z0 = -120.0f; z0 < 360.0f; z0 += 60.0f) {
      const float x1 = x0 + 60.0f, z1 = z0 + 60.0f;
      b.AddTriangle(subset, {x0, y, z0}, {x1, y, z0}, {x1, y, z1}, up, along, uv(x0, z0), uv(x1, z0), uv(x1, z1));
      b.AddTriangle(subset, {x0, y, z0}, {x1, y, z1}, {x0, y, z1}, up, along, uv(x0, z0), uv(x1, z1), uv(x0, z1));
    }
  }
  b.Finish(out, upload, "street_city_ground");
}

}  // namespace hv::game
