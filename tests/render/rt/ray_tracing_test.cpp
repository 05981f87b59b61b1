// The instance records' packing, the native top-level instance, the
// builds' scratch plan and growth, and the factory's choice of ray tracer
// by back end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/rt/ray_tracing.h"
#include "render/rt/rt_build_rules.h"
#include "render/rt/vk_ray_tracing.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

TEST(RtPacking, FlagsWord) {
  struct Case {
    const char* name;
    std::uint8_t nonOpaqueMaterial, nonOpaqueOverride;
    std::int32_t skin;
    std::uint32_t shaderValue;
    std::uint8_t shaderFlag;
    std::uint32_t low12;  // bits 0-11
  } cases[] = {
      {"nothing", 0, 0, -1, 0, 0, 0x000},
      {"override alone", 0, 1, -1, 0, 0, 0x001},
      {"material alone: bit 3, low bits 0", 1, 0, -1, 0, 0, 0x008},
      {"both non-opaque fields", 1, 1, -1, 0, 0, 0x00B},
      {"skinned", 0, 0, 0, 0, 0, 0x004},
      {"skin slot 37", 0, 0, 37, 0, 0, 0x004},
      {"shader value 0x3F", 0, 0, -1, 0x3F, 0, 0x3F0},
      {"shader value 0x7F keeps six bits", 0, 0, -1, 0x7F, 0, 0x3F0},
      {"shader value 0x40 keeps none", 0, 0, -1, 0x40, 0, 0x000},
      {"shader flag", 0, 0, -1, 0, 1, 0x400},
      {"everything", 1, 1, 5, 0x15, 1, 0x400 | 0x150 | 0x8 | 0x4 | 0x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtInstance r;
    r.nonOpaqueMaterial = c.nonOpaqueMaterial;
    r.nonOpaqueOverride = c.nonOpaqueOverride;
    r.skin = c.skin;
    r.shaderValue = c.shaderValue;
    r.shaderFlag = c.shaderFlag;
    r.tint = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(PackRtInstanceFlags(r), c.low12);
  }
}

TEST(RtPacking, TintChannels) {
  struct Case {
    float c;
    std::uint32_t bits;  // 6-bit two's complement of clamp(round(c * 32), 0, 63) - 32
  } cases[] = {
      {1.0f, 0x00},          // 32 - 32 = 0
      {0.0f, 0x20},          // -32
      {0.5f, 0x30},          // 16 - 32 = -16
      {2.0f, 0x1F},          // 64 clamps to 63: 31
      {5.0f, 0x1F},
      {1.0f / 64.0f, 0x21},  // 0.5 rounds away from zero to 1: -31
      {-3.0f, 0x20},         // below 0 clamps to 0
      {63.0f / 32.0f, 0x1F},
      {1.0f + 1.0f / 64.0f, 0x01},  // 32.5 rounds to 33: 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(PackRtTint(c.c), c.bits);
    // The shader's reading: the sign-extended value gives c back to within a step.
    const int t = static_cast<int>(c.bits) - ((c.bits & 0x20u) != 0 ? 64 : 0);
    EXPECT_NEAR((t + 32) / 32.0f, std::clamp(c.c, 0.0f, 63.0f / 32.0f), 1.0f / 64.0f + 1e-6f);
  }
  // A channel that is not a number packs as 0 (the conversion of a NaN to
  // an integer would be undefined).
  EXPECT_EQ(PackRtTint(std::nanf("")), 0x20u);
  EXPECT_EQ(PackRtTint(INFINITY), 0x1Fu);
  // Each channel in its own field; neutral is zero.
  RtInstance r;
  r.tint = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(PackRtInstanceFlags(r) & 0x3FFFF000u, 0u);
  r.tint = {0.0f, 0.5f, 2.0f};
  EXPECT_EQ(PackRtInstanceFlags(r), (0x20u << 12) | (0x30u << 18) | (0x1Fu << 24));
}

// The flags word packs its three channels side by side: each field is what
// PackRtTint gives for its channel, over every step of 1/256 from -1 to 3,
// each half step's neighbours (the rounding edges) and the values that are
// no ordinary number, in every channel position.
TEST(RtPacking, TheFlagsWordsTintFieldsAreEachChannelsPacking) {
  std::vector<float> values = {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, -0.0f, 1e-30f, 62.5f / 32.0f,
                               1e30f};
  for (int k = -256; k <= 768; ++k) values.push_back(static_cast<float>(k) / 256.0f);
  for (int half = 0; half < 64; ++half) {
    const float c = (static_cast<float>(half) + 0.5f) / 32.0f;
    values.push_back(std::nextafter(c, 0.0f));
    values.push_back(std::nextafter(c, 4.0f));
  }
  RtInstance r;
  for (std::size_t i = 0; i < values.size(); ++i) {
    r.tint = {values[i], values[(i + 1) % values.size()], values[(i + 2) % values.size()]};
    const std::uint32_t flags = PackRtInstanceFlags(r);
    for (int channel = 0; channel < 3; ++channel) {
      SCOPED_TRACE(r.tint[channel]);
      EXPECT_EQ((flags >> (12 + 6 * channel)) & 0x3Fu, PackRtTint(r.tint[channel]));
    }
  }
}

TEST(RtPacking, InstanceAndEffectsRecords) {
  RtInstance r;
  r.material = 77;
  r.skin = 3;
  r.tint = {1.0f, 1.0f, 1.0f};
  const RtInstanceData d = MakeRtInstanceData(r, 0x1000, 0x2000, 36, 400);
  EXPECT_EQ(d.vertices, 0x1000u);
  EXPECT_EQ(d.indices, 0x2000u);
  EXPECT_EQ(d.firstIndex, 36u);
  EXPECT_EQ(d.vertexOffset, 400u);
  EXPECT_EQ(d.material, 77u);
  EXPECT_EQ(d.flags, 0x4u);

  const RtInstanceData e = MakeRtEffectsData(0xA000, 0xB000);
  EXPECT_EQ(e.vertices, 0xA000u);
  EXPECT_EQ(e.indices, 0xB000u);
  EXPECT_EQ(e.firstIndex, 0u);
  EXPECT_EQ(e.vertexOffset, 0u);
  EXPECT_EQ(e.material, 0u);
  EXPECT_EQ(e.flags, 2048u);
}

// The material word carries the draw's own light in its high byte beside
// the material index; the index keeps its 24 bits whatever the level.
TEST(RtPacking, TheMaterialWordCarriesTheOwnLight) {
  const struct {
    float level;
    std::uint8_t packed;
  } levels[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {0.25f, 64}, {-1.0f, 0}, {7.0f, 255}, {std::nanf(""), 0}};
  for (const auto& c : levels) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(PackRtOwnLight(c.level), c.packed);
  }
  RtInstance r;
  r.material = 16383;
  r.ownLight = 200;
  EXPECT_EQ(MakeRtInstanceData(r, 0, 0, 0, 0).material, 16383u | (200u << 24));
  r.material = 0x1234567u;  // an index past 24 bits cannot reach the own light's byte
  r.ownLight = 0;
  EXPECT_EQ(PackRtMaterialWord(r), 0x234567u);
}

TEST(RtTlasInstance, TransformAndFlags) {
  constexpr auto kCullOff = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
  constexpr auto kFlip = VK_GEOMETRY_INSTANCE_TRIANGLE_FLIP_FACING_BIT_KHR;
  constexpr auto kOpaque = VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR;
  constexpr auto kNonOpaque = VK_GEOMETRY_INSTANCE_FORCE_NO_OPAQUE_BIT_KHR;
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  struct Case {
    const char* name;
    glm::mat4 transform;
    std::uint8_t doubleSided, nonOpaqueMaterial, nonOpaqueOverride;
    std::uint32_t flags;
  } cases[] = {
      {"plain", moved, 0, 0, 0, kOpaque},
      {"double-sided", moved, 1, 0, 0, kCullOff | kOpaque},
      {"mirrored in x", glm::scale(moved, glm::vec3(-1, 1, 1)), 0, 0, 0, kFlip | kOpaque},
      {"mirrored in two axes keeps its facing", glm::scale(moved, glm::vec3(-1, -1, 1)), 0, 0, 0, kOpaque},
      {"non-opaque material", moved, 0, 1, 0, kNonOpaque},
      {"non-opaque override", moved, 0, 0, 1, kNonOpaque},
      {"everything", glm::scale(moved, glm::vec3(1, 1, -2)), 1, 1, 1, kCullOff | kFlip | kNonOpaque},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtInstance r;
    r.transform = c.transform;
    r.mask = 0x5A;
    r.doubleSided = c.doubleSided;
    r.nonOpaqueMaterial = c.nonOpaqueMaterial;
    r.nonOpaqueOverride = c.nonOpaqueOverride;
    const VkAccelerationStructureInstanceKHR t = MakeTlasInstance(r, 0x1234567, 0xABCDEF00);
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(t.transform.matrix[row][column], c.transform[column][row]) << row << "," << column;
      }
    }
    EXPECT_EQ(t.instanceCustomIndex, 0x234567u);  // 24 bits
    EXPECT_EQ(t.mask, 0x5Au);
    EXPECT_EQ(t.instanceShaderBindingTableRecordOffset, 0u);
    EXPECT_EQ(t.flags, c.flags);
    EXPECT_EQ(t.accelerationStructureReference, 0xABCDEF00u);
  }
  // The translation is the fourth column of the rows.
  RtInstance r;
  r.transform = moved;
  const VkAccelerationStructureInstanceKHR t = MakeTlasInstance(r, 0, 0);
  EXPECT_EQ(t.transform.matrix[0][3], 1.0f);
  EXPECT_EQ(t.transform.matrix[1][3], 2.0f);
  EXPECT_EQ(t.transform.matrix[2][3], 3.0f);

  const VkAccelerationStructureInstanceKHR e = MakeEffectsTlasInstance(9, 64, 0x5000);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) EXPECT_EQ(e.transform.matrix[row][column], row == column ? 1.0f : 0.0f);
  }
  EXPECT_EQ(e.instanceCustomIndex, 9u);
  EXPECT_EQ(e.mask, 64u);
  EXPECT_EQ(e.flags, static_cast<std::uint32_t>(kCullOff | kNonOpaque));
  EXPECT_EQ(e.accelerationStructureReference, 0x5000u);
}

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(RtScratchPlan, BatchesStayWithinTheBudget) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::uint64_t alignment;
    std::uint64_t budget;
    std::vector<std::uint32_t> batches;
    std::vector<std::uint64_t> offsets;
  };
  const std::uint64_t a = 256;
  const Case cases[] = {
      {"four of 50 MiB", {50 * kMiB, 50 * kMiB, 50 * kMiB, 50 * kMiB}, a, 128 * kMiB, {0, 0, 1, 1},
       {0, 50 * kMiB, 0, 50 * kMiB}},
      {"one of 200 MiB", {200 * kMiB}, a, 200 * kMiB, {0}, {0}},
      {"small ones rounded", {1, 300, 5}, a, 3 * a + a, {0, 0, 0}, {0, a, 3 * a}},
      {"alignment 0 counts as 1", {3, 5}, 0, 8, {0, 0}, {0, 3}},
      {"a big one after small ones", {kMiB, 200 * kMiB, kMiB}, a, 200 * kMiB, {0, 1, 2}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RtScratchPlan plan = PlanRtScratch(c.sizes, c.alignment);
    EXPECT_EQ(plan.budget, c.budget);
    EXPECT_EQ(plan.batches, c.batches);
    EXPECT_EQ(plan.offsets, c.offsets);
    EXPECT_EQ(plan.batchCount, c.batches.back() + 1);
  }
  EXPECT_EQ(RtGrownSize(1), 4096u);
  EXPECT_EQ(RtGrownSize(4000), 6000u);
  EXPECT_EQ(RtGrownSize(10001), 15001u);
  // Rounded to an alignment after the growth.
  EXPECT_EQ(RtGrownSize(10001, 256), 15104u);
  EXPECT_EQ(RtGrownSize(128 * kMiB, 256), 192 * kMiB);
}

// A stand-in for the DirectX 12 factory: the object it made is told apart
// by its address.
RayTracing* gMade = nullptr;
std::unique_ptr<RayTracing> MakeMarked(gpu::Device&) {
  auto made = std::make_unique<VkRayTracing>();
  gMade = made.get();
  return made;
}

TEST(RayTracingCreate, ByBackEnd) {
  test::FakeDevice device;
  device.info.backend = gpu::Backend::D3D12;
  RayTracing::SetDirectX12Factory(nullptr);
  EXPECT_FALSE(RayTracing::HasDirectX12Factory());
  EXPECT_EQ(RayTracing::Create(device), nullptr);

  RayTracing::SetDirectX12Factory(&MakeMarked);
  EXPECT_TRUE(RayTracing::HasDirectX12Factory());
  const std::unique_ptr<RayTracing> d3d12 = RayTracing::Create(device);
  EXPECT_NE(d3d12, nullptr);
  EXPECT_EQ(d3d12.get(), gMade);

  // The Vulkan device gets the Vulkan ray tracer whatever is registered,
  // empty until Init.
  device.info.backend = gpu::Backend::Vulkan;
  gMade = nullptr;
  const std::unique_ptr<RayTracing> vulkan = RayTracing::Create(device);
  RayTracing::SetDirectX12Factory(nullptr);
  ASSERT_NE(vulkan, nullptr);
  EXPECT_EQ(gMade, nullptr);
  auto* vk = dynamic_cast<VkRayTracing*>(vulkan.get());
  ASSERT_NE(vk, nullptr);
  EXPECT_EQ(vk->PipelineLayout(), 0u);
  EXPECT_EQ(vk->DescriptorSet(0), 0u);
  EXPECT_TRUE(vk->FullTierBuffer(1).Empty());
  EXPECT_EQ(vk->EffectsMask(), 64);
  EXPECT_FALSE(vk->IsReady(0));
  vk->Shutdown();  // nothing to release: no device
}

}  // namespace
}  // namespace hv
