/*
 * Builds a revolver out of three boxes as a binary glTF file and writes it to a folder beside a
 * guns.json that refers to it. The box table becomes vertex and index lists, these become one mesh
 * under one material, and the finished bytes go to disk before the JSON does. Both files take the
 * file and node names from the same header constants, so the references agree. The settings text
 * is made separately and writes nothing.
 */
#include "support/vfs/synthetic_survival.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <system_error>
#include <vector>

#include "support/mods/gltf_writer.h"
#include "support/vfs/synthetic_files.h"

namespace hv::test {
namespace {

// A box spans centre - half to centre + half: the barrel's z, 0.115 with 0.052, runs from 0.063 to
// 0.167, where guns.json puts the muzzle.
struct Box {
  std::array<float, 3> centre, half;
};

// The revolver in the gun's frame (x right, y up, z forward, metres), about
// the size of the one built in code: the frame over the trigger, the barrel
// to the muzzle at z 0.167 and the grip below and behind.
constexpr std::array<Box, 3> kRevolverBoxes = {{
    {{0.0f, 0.045f, 0.02f}, {0.011f, 0.028f, 0.045f}},
    {{0.0f, 0.05f, 0.115f}, {0.008f, 0.009f, 0.052f}},
    {{0.0f, -0.04f, -0.035f}, {0.014f, 0.05f, 0.018f}},
}};

GltfBytes RevolverGlb() {
  std::vector<float> positions, normals, uvs;
  std::vector<std::uint32_t> indices;
  for (const Box& box : kRevolverBoxes) {
    for (int axis = 0; axis < 3; ++axis) {
      for (const float side : {-1.0f, 1.0f}) {
        // One face: four corners about its centre, wound outwards.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        // Faces share no vertices, since each corner carries its own face's normal. The vertices
        // so far give the face's base: the second face starts at 4 and is indexed 4, 5, 6 and 4,
        // 6, 7.
        const auto first = static_cast<std::uint32_t>(positions.size() / 3);
        for (const auto& [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
          std::array<float, 3> p{}, n{};
          const auto ax = static_cast<std::size_t>(axis), au = static_cast<std::size_t>(u),
                     av = static_cast<std::size_t>(v);
          p[ax] = box.centre[ax] + box.half[ax] * side;
          // Axis, u and v are in cyclic order, so the corners run counter-clockwise seen from the
          // positive side, which is glTF's front. The factor side mirrors u on the negative face;
          // without it that face would be wound inwards.
          p[au] = box.centre[au] + box.half[au] * a * side;
          p[av] = box.centre[av] + box.half[av] * b;
          n[ax] = side;
          positions.insert(positions.end(), p.begin(), p.end());
          normals.insert(normals.end(), n.begin(), n.end());
          uvs.insert(uvs.end(), {0.5f + 0.5f * a, 0.5f + 0.5f * b});
        }
        indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
      }
    }
  }
  GltfWriter gltf;
  const int position = gltf.AddFloats(positions, "VEC3");
  const int normal = gltf.AddFloats(normals, "VEC3");
  const int uv = gltf.AddFloats(uvs, "VEC2");
  const int index = gltf.AddIndices(indices);
  // The members are JSON text, and doubled braces are fmt's escape for single ones. Material 0,
  // mesh 0 and node 0 below are positions in these one-entry lists.
  gltf.members["materials"] =
      fmt::format(R"([{{"name":"{}","pbrMetallicRoughness":{{"baseColorFactor":[0.55,0.56,0.6,1]}}}}])",
                  kSyntheticRevolverMaterial);
  gltf.members["meshes"] = fmt::format(
      R"([{{"primitives":[{{"attributes":{{"POSITION":{},"NORMAL":{},"TEXCOORD_0":{}}},)"
      R"("indices":{},"material":0}}]}}])",
      position, normal, uv, index);
  gltf.members["nodes"] = fmt::format(R"([{{"name":"{}","mesh":0}}])", kSyntheticRevolverNode);
  gltf.members["scenes"] = R"([{"nodes":[0]}])";
  gltf.members["scene"] = "0";
  return gltf.Glb();
}

}  // namespace

bool WriteSyntheticSurvivalFolder(const std::filesystem::path& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The code is tested rather than the return value, which is false for a folder that already
  // exists.
  if (ec) {
    if (error != nullptr) *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  const GltfBytes glb = RevolverGlb();
  // The points the night aims, sights and holds the gun by, as the built
  // revolver has them.
  const std::string guns = fmt::format(
      R"({{"revolver":{{"file":"{}","parts":{{"body":"{}"}},"muzzle":[0,0.05,0.167],"cylinder_axis":[0,0.046,0],)"
      R"("hammer_pivot":[0,0.052,-0.03],"sight_rear":[0,0.0783,-0.006],"sight_front":[0,0.0745,0.157],)"
      R"("wrist":[-0.025,-0.025,-0.09],"rake":0.25,"support":[0.031,-0.045,-0.075]}}}})",
      kSyntheticRevolverFile, kSyntheticRevolverNode);
  // The && stops at the first failure, so guns.json is not written when the model it names could
  // not be.
  return WriteSyntheticFile(folder / kSyntheticRevolverFile, glb.data(), glb.size(), error) &&
         WriteSyntheticFile(folder / "guns.json", guns.data(), guns.size(), error);
}

std::string SyntheticSurvivalSettings() {
  return fmt::format(
      "[progress]\nnight_unlocked = 1\nsurvival_announced = 1\n\n[game]\nsurvival_profile = \"credits={}\"\n",
      kSyntheticSurvivalCredits);
}

}  // namespace hv::test
