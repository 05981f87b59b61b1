// Writes model (fmdl) images for tests, benchmarks and fuzz seeds.
//
// Add records through the writer (strings are interned into the string
// feature, vertex and index bytes go into buffer regions), then Write. The
// layout: 64-byte header, feature table, buffer table, feature records by
// type, then the buffers (0 parameter values, 2 regions back to back,
// 3 string bytes). Extra raw table entries let tests repeat a type or point
// records anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::test {

struct FmdlElementDesc {
  std::uint8_t usage = 0;
  std::uint8_t format = 0;
  std::uint16_t offset = 0;  // inside one vertex
};

struct FmdlStreamDesc {
  std::uint8_t region = 0;
  std::uint8_t stride = 0;
  std::uint32_t offset = 0;  // inside the region
  std::vector<FmdlElementDesc> elements;
};

struct FmdlMeshDesc {
  std::uint32_t flags = 0;
  std::uint16_t material = 0;
  std::uint16_t boneGroup = 0;
  std::uint16_t streamSet = 0;
  std::uint16_t vertexCount = 0;
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;
};

struct FmdlImage {
  std::vector<std::uint8_t> bytes;
  std::uint64_t featureTable = 0;
  std::array<std::uint64_t, 16> featureRecords{};  // absolute offset of each type's records
  std::uint64_t regionsStart = 0;                    // absolute offset of buffer 2
};

class FmdlWriter {
 public:
  std::uint16_t String(std::string_view text);

  std::uint16_t AddBone(std::string_view name, std::uint16_t parent, std::array<float, 3> position);
  std::uint16_t AddMeshGroup(std::string_view name, std::uint16_t parent);
  void AddGroupAssignment(std::uint16_t group, std::uint16_t meshCount, std::uint16_t firstMesh);
  std::uint16_t AddBoneGroup(std::uint16_t tag, std::span<const std::uint16_t> bones,
                             std::uint16_t storedCount = 0xFFFF);
  std::uint16_t AddTexture(std::string_view fileName, std::string_view directory);
  std::uint16_t AddShader(std::string_view shader, std::string_view variant);
  // Textures as (slot name, texture index), parameters as (name, value).
  std::uint16_t AddMaterial(std::string_view name, std::uint16_t shader,
                            std::span<const std::pair<std::string, std::uint16_t>> textures,
                            std::span<const std::pair<std::string, std::array<float, 4>>> parameters);
  std::uint16_t AddStreamSet(std::span<const FmdlStreamDesc> streams);
  std::uint16_t AddMesh(const FmdlMeshDesc& mesh);
  void SetBounds(std::array<float, 3> max, std::array<float, 3> min);

  // A buffer region of `kind` with the given bytes; returns its index.
  std::uint16_t AddRegion(std::uint16_t kind, std::span<const std::uint8_t> bytes);
  // Appends to the index region (kind 1, created on first use); returns the
  // first index of the appended list.
  std::uint32_t AppendIndices(std::span<const std::uint16_t> indices);
  // Appends to a region's bytes; returns the offset inside the region.
  std::uint32_t AppendToRegion(std::uint16_t region, std::span<const std::uint8_t> bytes);

  // A position-only mesh (float3 positions, 12-byte stride) in region
  // `vertexRegion` with its triangles in the index region.
  std::uint16_t AddSimpleMesh(std::span<const std::array<float, 3>> positions,
                              std::span<const std::uint16_t> triangles, std::uint16_t material = 0);

  // An extra feature table entry whose records are `records` (count given
  // apart, so it may disagree with the bytes).
  void AddRawFeature(std::uint8_t type, std::uint32_t count, std::span<const std::uint8_t> records);

  FmdlImage Write() const;

 private:
  std::vector<std::uint8_t>& Feature(std::uint8_t type) { return features_[type]; }
  std::uint16_t CountOf(std::uint8_t type, std::uint32_t recordSize) const {
    return static_cast<std::uint16_t>(features_[type].size() / recordSize);
  }

  std::array<std::vector<std::uint8_t>, 16> features_;
  std::vector<std::pair<std::uint8_t, std::pair<std::uint32_t, std::vector<std::uint8_t>>>> rawFeatures_;
  std::vector<std::string> strings_;
  std::vector<std::array<float, 4>> parameterValues_;
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> regions_;
  int indexRegion_ = -1;
  int vertexRegion_ = -1;
};

}  // namespace hv::test
