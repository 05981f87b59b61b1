/*
 * Turns short lists of materials and meshes into a complete fmdl image, and a single colour into
 * an ftex image. SimpleBox and SimpleQuad supply the geometry; a mesh names its material by
 * position in the list given to SimpleModel.
 */
#include "support/formats/simple_model.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "formats/texture/ftex.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"

namespace hv::test {

SimpleMesh SimpleBox(const char* name, std::uint16_t material, std::array<float, 3> lo, std::array<float, 3> hi) {
  SimplePoints p;
  // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is therefore
  // (hi x, lo y, hi z).
  for (int i = 0; i < 8; ++i) p.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
  // Two triangles per face, wound counter-clockwise seen from outside as long as lo is below hi on
  // each axis.
  return {name, material, p, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5}};
}

SimpleMesh SimpleQuad(const char* name, std::uint16_t material, float x0, float x1, float y0, float y1, float z) {
  return {name, material, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {0, 1, 2, 0, 2, 3}};
}

std::vector<std::uint8_t> SimpleModel(const char* shader, const std::vector<SimpleMaterial>& materials,
                                      const std::vector<SimpleMesh>& meshes) {
  FmdlWriter w;
  const std::uint16_t shaderIndex = w.AddShader(shader, "default");
  for (const SimpleMaterial& m : materials) {
    if (m.baseTexture == nullptr) {
      // An untextured material is still added, so the material indices in the meshes keep matching
      // the list.
      w.AddMaterial(m.name, shaderIndex, {}, {});
      continue;
    }
    const std::string_view path(m.baseTexture);
    // With no slash, rfind gives npos and adding 1 wraps to 0: the directory is empty and the
    // whole path is the name. "a/b/c" splits into "a/b/" and "c.ftex".
    const std::size_t slash = path.rfind('/') + 1;
    const std::uint16_t t = w.AddTexture(std::string(path.substr(slash)) + ".ftex", path.substr(0, slash));
    const std::pair<std::string, std::uint16_t> slots[] = {{"Base_Tex_SRGB", t}};
    w.AddMaterial(m.name, shaderIndex, slots, {});
  }
  // Starts inverted so that the first vertex replaces both ends. Without any vertices the bounds
  // stay inverted.
  std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    const SimpleMesh& m = meshes[i];
    w.AddSimpleMesh(m.positions, m.triangles, m.material);
    const std::uint16_t group = w.AddMeshGroup(m.name, 0xFFFF);
    // The loop index serves as the mesh number, so meshes must be added in list order.
    w.AddGroupAssignment(group, 1, static_cast<std::uint16_t>(i));
    for (const auto& p : m.positions) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
    }
  }
  // The upper corner goes first.
  w.SetBounds(hi, lo);
  return w.Write().bytes;
}

std::vector<std::uint8_t> FlatTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  FtexDesc desc;
  desc.format = kFtexBgra8;
  desc.flags = kFtexSrgb;
  FtexMipSpec mip;
  for (int i = 0; i < 16; ++i) mip.data.insert(mip.data.end(), {b, g, r, 255});
  desc.mips.push_back(std::move(mip));
  return WriteFtex(desc).main;
}

}  // namespace hv::test
