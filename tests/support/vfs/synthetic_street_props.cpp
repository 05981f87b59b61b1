#include "support/vfs/synthetic_street_props.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "formats/texture/ftex.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"

namespace hv::test {
namespace {

using Points = std::vector<std::array<float, 3>>;

struct PropMaterial {
  const char* name;
  const char* baseTexture;  // null: none
};

struct PropMesh {
  const char* name;  // its mesh group's
  std::uint16_t material;
  Points positions;
  std::vector<std::uint16_t> triangles;
};

// A quad in the plane z = `z` over x0..x1, y0..y1.
PropMesh Quad(const char* name, std::uint16_t material, float x0, float x1, float y0, float y1, float z) {
  return {name, material, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {0, 1, 2, 0, 2, 3}};
}

// A box between two corners, its faces' triangles on its eight corners.
PropMesh Box(const char* name, std::uint16_t material, std::array<float, 3> lo, std::array<float, 3> hi) {
  Points p;
  for (int i = 0; i < 8; ++i) p.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
  return {name, material, p, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5}};
}

Bytes PropModel(const std::vector<PropMaterial>& materials, const std::vector<PropMesh>& meshes) {
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("street_prop", "default");
  for (const PropMaterial& m : materials) {
    if (m.baseTexture == nullptr) {
      w.AddMaterial(m.name, shader, {}, {});
      continue;
    }
    const std::string_view path(m.baseTexture);
    const std::size_t slash = path.rfind('/') + 1;
    const std::uint16_t t = w.AddTexture(std::string(path.substr(slash)) + ".ftex", path.substr(0, slash));
    const std::pair<std::string, std::uint16_t> slots[] = {{"Base_Tex_SRGB", t}};
    w.AddMaterial(m.name, shader, slots, {});
  }
  std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    const PropMesh& m = meshes[i];
    w.AddSimpleMesh(m.positions, m.triangles, m.material);
    const std::uint16_t group = w.AddMeshGroup(m.name, 0xFFFF);
    w.AddGroupAssignment(group, 1, static_cast<std::uint16_t>(i));
    for (const auto& p : m.positions) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
    }
  }
  w.SetBounds(hi, lo);
  return w.Write().bytes;
}

// A 4 x 4 texture of one colour (BGRA, sRGB).
Bytes FlatTexture(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  FtexDesc desc;
  desc.format = kFtexBgra8;
  desc.flags = kFtexSrgb;
  FtexMipSpec mip;
  for (int i = 0; i < 16; ++i) mip.data.insert(mip.data.end(), {b, g, r, 255});
  desc.mips.push_back(std::move(mip));
  return WriteFtex(desc).main;
}

}  // namespace

std::vector<std::string> StreetDressingTextureNames() {
  const std::string can = kCanTextures, leaf = kLeafTextures, carton = kCartonTextures;
  return {can + "_bsm",     can + "_hnm",     can + "_nrm",     leaf + "_bsm_alp",
          carton + "_bsm",  carton + "_nrm",  carton + "_srm",  carton + "_hnm"};
}

void AddStreetProps(SyntheticGame& game, const StreetPropsOptions& o) {
  auto add = [&](const char* path, Bytes bytes) { game.archiveFiles.push_back({path, std::move(bytes)}); };
  if (o.mapPresent) add(kStreetMapModelPath, StreetMapModel(o.map));
  if (o.car) {
    add(kStreetCarPath, PropModel({{"car_paint", nullptr}, {"car_glass", nullptr}},
                                  {Box("body", 0, {-0.9f, 0.2f, -2.2f}, {0.9f, 1.1f, 2.2f}),
                                   Quad("glass", 1, -0.8f, 0.8f, 1.1f, 1.45f, 0.6f)}));
  }
  if (o.carVariant) {
    add(kStreetCarVariantPath,
        PropModel({{"car_paint_rusted", nullptr}}, {Box("body", 0, {-0.9f, 0.2f, -2.2f}, {0.9f, 1.2f, 2.2f})}));
  }
  if (o.garbagePile) {
    add(kGarbagePilePath, PropModel({{"garbage", nullptr}}, {Box("pile", 0, {-0.3f, 0.0f, -0.3f}, {0.3f, 0.6f, 0.3f})}));
  }
  if (o.wall) add(kStreetWallPath, PropModel({{"wall_poster", nullptr}}, {Quad("poster", 0, -1.0f, 1.0f, 0.5f, 2.0f, 0.0f)}));
  if (o.dressedProps) {
    add(kStreetCasePath, PropModel({{"case", nullptr}}, {Box("case", 0, {-0.4f, 0.0f, -0.3f}, {0.4f, 0.5f, 0.3f})}));
    add(kCatwalkPath, PropModel({{"catwalk_iron", nullptr}}, {Quad("deck", 0, -2.0f, 2.0f, 3.0f, 3.1f, 0.0f),
                                                               Quad("rail", 0, -2.0f, 2.0f, 3.1f, 4.0f, 0.5f)}));
    add(kPlantPath, PropModel({{"plant_leaf_a", nullptr},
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
  for (const char* own : {kStreetAsphaltTexture, kCrossAsphaltTexture, kPlantLeafTexture}) names.emplace_back(own);
  for (const std::string& name : names) {
    game.textures.push_back({name + ".ftex", FlatTexture(shade, static_cast<std::uint8_t>(255 - shade), 128)});
    shade = static_cast<std::uint8_t>(shade + 20);
  }
}

}  // namespace hv::test
