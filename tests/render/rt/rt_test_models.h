// The fmdl models of ours that both ray tracers' real-ray checks load
// through the model cache: unit quads and triangles in the z = 0 plane, as
// images of the test writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/model/fmdl.h"
#include "support/formats/fmdl_writer.h"

namespace hv {

// Models of ours for the real rays, as fmdl images of the test writer.
inline constexpr char kBlocksPath[] = "/Assets/qorv/rt/blocks.fmdl";
inline constexpr char kStepsPath[] = "/Assets/qorv/rt/steps.fmdl";
inline constexpr char kBodyPath[] = "/Assets/qorv/rt/body.fmdl";
inline constexpr std::array<float, 3> kQuad[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
inline constexpr std::uint16_t kQuadTriangles[] = {0, 1, 2, 0, 2, 3};
inline constexpr std::array<float, 3> kTriangle[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
inline constexpr std::uint16_t kTriangleIndices[] = {0, 1, 2};

// Static, three meshes: a quad, a triangle, a quad (unit size, z = 0).
inline std::vector<std::uint8_t> BlocksModel() {
  test::FmdlWriter w;
  w.AddMaterial("stone", 0, {}, {});
  w.AddSimpleMesh(kQuad, kQuadTriangles, 0);
  w.AddSimpleMesh(kTriangle, kTriangleIndices, 0);
  w.AddSimpleMesh(kQuad, kQuadTriangles, 0);
  w.SetBounds({1, 1, 0}, {0, 0, 0});
  return w.Write().bytes;
}

// Static, two meshes: a triangle and a quad.
inline std::vector<std::uint8_t> StepsModel() {
  test::FmdlWriter w;
  w.AddMaterial("wood", 0, {}, {});
  w.AddSimpleMesh(kTriangle, kTriangleIndices, 0);
  w.AddSimpleMesh(kQuad, kQuadTriangles, 0);
  w.SetBounds({1, 1, 0}, {0, 0, 0});
  return w.Write().bytes;
}

// Skinned: one bone, one quad whose vertices follow it wholly (position,
// weights and bone indices, 20 bytes a vertex).
inline std::vector<std::uint8_t> BodyModel() {
  constexpr std::uint8_t kPositionUsage = 0;
  constexpr std::uint8_t kWeightsUsage = 1;
  constexpr std::uint8_t kBoneIndicesUsage = 7;
  test::FmdlWriter w;
  w.AddBone("root", 0xFFFF, {0, 0, 0});
  const std::uint16_t bones[] = {0};
  w.AddBoneGroup(1, bones);
  w.AddMaterial("skin", 0, {}, {});
  std::vector<std::uint8_t> bytes;
  for (const std::array<float, 3>& p : kQuad) {
    const std::size_t at = bytes.size();
    bytes.resize(at + 12);
    std::memcpy(bytes.data() + at, p.data(), 12);
    bytes.insert(bytes.end(), {255, 0, 0, 0});  // weights
    bytes.insert(bytes.end(), {0, 0, 0, 0});    // bone list entry 0
  }
  const std::uint16_t region = w.AddRegion(0, {});
  const std::uint32_t offset = w.AppendToRegion(region, bytes);
  const test::FmdlStreamDesc stream{static_cast<std::uint8_t>(region), 20, offset,
                                    {{kPositionUsage, kFmdlFloat3, 0},
                                     {kWeightsUsage, kFmdlUnorm4, 12},
                                     {kBoneIndicesUsage, kFmdlUint4, 16}}};
  test::FmdlMeshDesc mesh;
  mesh.streamSet = w.AddStreamSet({&stream, 1});
  mesh.vertexCount = 4;
  mesh.firstIndex = w.AppendIndices(kQuadTriangles);
  mesh.indexCount = 6;
  w.AddMesh(mesh);
  w.SetBounds({1, 1, 0}, {0, 0, 0});
  return w.Write().bytes;
}

}  // namespace hv
