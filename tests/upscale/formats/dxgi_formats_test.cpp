// The four pairs of the Vulkan-to-DXGI format table and what gives 0, and
// their agreement with the DirectX 12 device's whole table.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "gpu/d3d12/formats.h"
#include "upscale/formats/dxgi_formats.h"

namespace hv {
namespace {

TEST(VkFormatToDxgiFormat, FourPairsAndNothingElse) {
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {37, 28}, {44, 87}, {83, 34}, {100, 41},
      {97, 0},   // R16G16B16A16_SFLOAT: not in the table
      {43, 0},   // R8G8B8A8_SRGB
      {50, 0},   // B8G8R8A8_SRGB
      {64, 0},   // A2B10G10R10_UNORM_PACK32
      {0, 0},    {-1, 0}, {std::numeric_limits<std::int32_t>::min(), 0},
      {38, 0},   {82, 0}, {99, 0}, {101, 0}, {1000156000, 0}, {std::numeric_limits<std::int32_t>::max(), 0}};
  for (const auto& [vk, dxgi] : cases) EXPECT_EQ(VkFormatToDxgiFormat(vk), dxgi) << vk;
}

TEST(VkFormatToDxgiFormat, AgreesWithTheDirectX12DevicesTableOnItsFour) {
  for (std::int32_t vk : {37, 44, 83, 100}) {
    EXPECT_EQ(VkFormatToDxgiFormat(vk), static_cast<std::uint32_t>(gpu::d3d12::ToDxgiFormat(static_cast<std::uint32_t>(vk))))
        << vk;
  }
}

}  // namespace
}  // namespace hv
