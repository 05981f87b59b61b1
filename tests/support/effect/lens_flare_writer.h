// Writes lens-flare files (".vfxlf": an entity data set with a root, its
// shapes and their materials) for the runtime's tests, the synthetic game
// and fuzz seeds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hv::test {

struct FlareShapeDesc {
  std::string texture = "/Assets/qorv/effect/vfx_pic/fx_flare_test";
  float width = 1.0f;
  float height = 1.0f;
  std::array<float, 4> baseColor = {1.0f, 1.0f, 1.0f, 1.0f};
  std::uint32_t offsetType = 1;
  float offsetScale = 0.0f;
  float baseOffsetX = 0.0f;
  float baseOffsetY = 0.0f;
  std::uint32_t rotateType = 0;
  float baseRotate = 0.0f;
  float fadeOutTime = 0.2f;
  float fadeInTime = 0.2f;
  std::uint32_t distanceScaling = 0;
  float limitDistance = 100.0f;
};

struct FlareDesc {
  float exposureBlend = 0.0f;
  bool needCollisionCheck = false;
  std::vector<FlareShapeDesc> shapes = {FlareShapeDesc{}};
};

std::vector<std::uint8_t> WriteLensFlareFile(const FlareDesc& desc);

}  // namespace hv::test

namespace hv::test {

// The synthetic game's lens flare: the effect kSyntheticFlareEffect carries
// one reference, 10 units ahead along its local -z, to the lens flare
// kSyntheticFlareName, whose one white shape draws `texture` at the light.
inline constexpr char kSyntheticFlareEffect[] = "/Assets/qorv/effect/vfx_data/fx_synthetic_flare.vfx";
inline constexpr char kSyntheticFlareName[] = "fx_synthetic_flare";
inline constexpr char kSyntheticFlareFile[] = "/Assets/qorv/effect/vfx_data/lensflare/fx_synthetic_flare.vfxlf";

struct SyntheticFlareFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};
// The effect file, then the lens-flare file.
std::vector<SyntheticFlareFile> SyntheticFlareFiles(const std::string& texture);

}  // namespace hv::test
