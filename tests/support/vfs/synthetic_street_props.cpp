/*
 * Adds the chosen prop models to the synthetic game's archive files and one flat texture for each
 * name to its textures. The models are built in place from boxes and upright quads, each naming
 * its material by its index in the list beside it. The options switch models only: the textures
 * are added whatever they say.
 */
#include "support/vfs/synthetic_street_props.h"

#include <cstdint>
#include <utility>

#include "support/formats/simple_model.h"

namespace hv::test {
namespace {

constexpr auto& Box = SimpleBox;
constexpr auto& Quad = SimpleQuad;

// Every material of these models on the one shader "street_prop".
std::vector<std::uint8_t> Model(const std::vector<SimpleMaterial>& materials,
                                const std::vector<SimpleMesh>& meshes) {
  return SimpleModel("street_prop", materials, meshes);
}

}  // namespace

// The names carry no extension; AddStreetProps appends ".ftex". Their order also decides each
// texture's colour there.
std::vector<std::string> StreetDressingTextureNames() {
  const std::string can = kCanTextures, leaf = kLeafTextures, carton = kCartonTextures;
  return {can + "_bsm",     can + "_hnm",     can + "_nrm",     leaf + "_bsm_alp",
          carton + "_bsm",  carton + "_nrm",  carton + "_srm",  carton + "_hnm"};
}

void AddStreetProps(SyntheticGame& game, const StreetPropsOptions& o) {
  auto add = [&](const char* path, Bytes bytes) { game.archiveFiles.push_back({path, std::move(bytes)}); };
  if (o.mapPresent) add(kStreetMapModelPath, StreetMapModel(o.map));
  // Each model has its own switch, so a test can leave out a single one and its path is then not
  // added here.
  if (o.car) {
    add(kStreetCarPath, Model({{"car_paint", nullptr}, {"car_glass", nullptr}},
                                  {Box("body", 0, {-0.9f, 0.2f, -2.2f}, {0.9f, 1.1f, 2.2f}),
                                   Quad("glass", 1, -0.8f, 0.8f, 1.1f, 1.45f, 0.6f)}));
  }
  if (o.carVariant) {
    add(kStreetCarVariantPath,
        Model({{"car_paint_rusted", nullptr}}, {Box("body", 0, {-0.9f, 0.2f, -2.2f}, {0.9f, 1.2f, 2.2f})}));
  }
  if (o.garbagePile) {
    add(kGarbagePilePath, Model({{"garbage", nullptr}}, {Box("pile", 0, {-0.3f, 0.0f, -0.3f}, {0.3f, 0.6f, 0.3f})}));
  }
  if (o.wall) add(kStreetWallPath, Model({{"wall_poster", nullptr}}, {Quad("poster", 0, -1.0f, 1.0f, 0.5f, 2.0f, 0.0f)}));
  if (o.dressedProps) {
    add(kStreetCasePath, Model({{"case", nullptr}}, {Box("case", 0, {-0.4f, 0.0f, -0.3f}, {0.4f, 0.5f, 0.3f})}));
    add(kCatwalkPath, Model({{"catwalk_iron", nullptr}}, {Quad("deck", 0, -2.0f, 2.0f, 3.0f, 3.1f, 0.0f),
                                                               Quad("rail", 0, -2.0f, 2.0f, 3.1f, 4.0f, 0.5f)}));
    // The second argument of a mesh is its material's index, not the mesh's own. The two differ
    // from "iron_3" on: it is the fifth mesh but reuses material 3, and "leaf_c" is the sixth on
    // material 4. A material inserted in the middle shifts the indices of those after it.
    add(kPlantPath, Model({{"plant_leaf_a", nullptr},
                               {"plant_leaf_b", nullptr},
                               {"plant_pot", nullptr},
                               {"plant_stand", nullptr},
                               {"plant_leaf_c", kPlantLeafTexture}},
                              {Quad("leaf_a", 0, -0.3f, 0.3f, 0.4f, 0.9f, 0.0f),
                               Quad("Leaf_b", 1, -0.3f, 0.3f, 0.4f, 0.9f, 0.1f),
                               Box("adobe_1", 2, {-0.2f, 0.0f, -0.2f}, {0.2f, 0.4f, 0.2f}),
                               Quad("iron_2", 3, -0.25f, 0.25f, 0.0f, 0.05f, 0.25f),
                               Quad("iron_3", 3, -0.25f, 0.25f, 0.0f, 0.05f, -0.25f),
                               Quad("leaf_c", 4, -0.3f, 0.3f, 0.4f, 0.9f, -0.1f)}));
  }
  // Every texture a distinct colour, so a slot shows which one it took.
  std::uint8_t shade = 40;
  std::vector<std::string> names = StreetDressingTextureNames();
  // These three are textures the models use themselves, so they stay out of the list of dressing
  // names.
  for (const char* own : {kStreetAsphaltTexture, kCrossAsphaltTexture, kPlantLeafTexture}) names.emplace_back(own);
  for (const std::string& name : names) {
    // The second and third values run against each other: the first texture gets 128, 215, 40 and
    // the eleventh and last 128, 15, 240. A name inserted earlier moves the colours of all behind
    // it.
    game.textures.push_back({name + ".ftex", FlatTexture(128, static_cast<std::uint8_t>(255 - shade), shade)});
    // A twelfth name would wrap from 260 to 4, which is still a new shade; the first repeat comes
    // only after 64 names.
    shade = static_cast<std::uint8_t>(shade + 20);
  }
}

}  // namespace hv::test
