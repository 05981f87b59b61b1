// The survival materials through the real texture manager on lavapipe with
// the validation layer: every generated texture is created with its chain,
// the records name them, and the facade's smallest levels read back through
// the texture set equal the bytes that the generated pixel store keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "game/survival/models/generated_textures.h"
#include "game/survival/models/survival_materials.h"
#include "render/textures/texture_manager.h"
#include "support/vulkan/texture_set_probe.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::game::survival_materials {
namespace {

struct LevelPush {
  std::uint32_t slot;
  std::int32_t level;
  std::uint32_t place;
  std::uint32_t width;
};

class SurvivalMaterialsVulkan : public hv::test::VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(textures.Init(device));
  }
  void TearDown() override {
    textures.Release();
    VulkanContextTest::TearDown();
  }

  // The texels of level `level` (width x height) of texture `slot` as the
  // texture set's shaders read them.
  std::vector<float> FetchLevel(std::uint32_t slot, std::int32_t level, std::uint32_t width, std::uint32_t height) {
    textures.FlushMaterialTable();
    const LevelPush push{slot, level, 0, width};
    const test::ProbeDispatch dispatch{&push, width, height};
    return test::ProbeTextureSet(*device, textures.SetLayout(), textures.Set(), textures.TextureCapacity(),
                                 "test_texture_level.comp", sizeof(LevelPush), std::span(&dispatch, 1),
                                 std::size_t{width} * height);
  }

  TextureManager textures;
};

// A linear value read from an sRGB texture, as its stored byte again.
int SrgbByte(float v) {
  const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(e * 255.0f));
}

TEST_F(SurvivalMaterialsVulkan, EveryTextureIsCreatedAndTheFacadeReadsBackAsStored) {
  // The facade first, so that its ten levels are the next ten arrays of the
  // pixel store; BuildMaterials then finds it by name.
  const std::size_t before = GeneratedPixels().size();
  const std::uint32_t facade = MakeFacadeTexture(textures);
  ASSERT_NE(facade, 0u);
  ASSERT_EQ(GeneratedPixels().size(), before + 10);

  SurvivalMaterials out;
  BuildMaterials(out, textures);
  EXPECT_EQ(GeneratedPixels().size(), before + 10 + 28 + 1 + 3 * 10 + 8 + 8 + 8 + 8 + 7 + 7);

  struct Made {
    const char* name;
    std::uint32_t mips;
  };
  const Made kMade[] = {
      {"survival_stipple", 1},    {"survival_blood_pool_0", 10}, {"survival_blood_pool_1", 10},
      {"survival_blood_pool_2", 10}, {"survival_facade", 10},    {"survival_flash_front", 8},
      {"survival_flash_side", 8}, {"survival_blood_mist", 8},    {"survival_flare_glow", 8},
      {"survival_contact", 7},    {"survival_car_contact", 7},   {"survival_srm_polymer", 1},
      {"survival_srm_blood", 1},  {"survival_srm_bore", 1},
  };
  for (const Made& m : kMade) {
    SCOPED_TRACE(m.name);
    const std::uint32_t index = textures.Find(m.name);
    ASSERT_NE(index, 0u);
    EXPECT_EQ(textures.Image(index)->mipCount, m.mips);
  }
  EXPECT_EQ(textures.Find("survival_facade"), facade);
  EXPECT_EQ(out.blood_mist_texture, textures.Find("survival_blood_mist"));
  EXPECT_EQ(out.flare_glow_texture, textures.Find("survival_flare_glow"));
  EXPECT_EQ(out.contact_texture, textures.Find("survival_contact"));
  EXPECT_EQ(out.car_contact_texture, textures.Find("survival_car_contact"));

  const std::vector<MaterialRecord>& table = textures.Materials();
  ASSERT_EQ(table.size(), 1u + 46u);  // after the default material
  EXPECT_EQ(out.polymer, 1u);
  EXPECT_EQ(out.flash_side, 46u);
  EXPECT_EQ(table[out.polymer].specularTexture, textures.Find("survival_srm_polymer"));
  EXPECT_EQ(table[out.grip].normalTexture, textures.Find("survival_stipple"));
  EXPECT_EQ(table[out.grip].flags, 0x82u);
  EXPECT_EQ(table[out.facade].baseTexture, facade);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(table[out.blood_pool[k]].baseTexture, textures.Find("survival_blood_pool_" + std::to_string(k)));
    EXPECT_EQ(table[out.blood_pool[k]].specularTexture, table[out.blood].specularTexture);
  }
  EXPECT_EQ(table[out.flash_front].baseTexture, textures.Find("survival_flash_front"));
  ASSERT_LT(facade, std::min<std::uint32_t>(textures.TextureCapacity(), 128))
      << "the slot switch reaches the first 128 slots";

  // Levels 6 to 9 (8 x 8 down to 1 x 1) through the texture set.
  for (std::int32_t level = 6; level <= 9; ++level) {
    SCOPED_TRACE(level);
    const std::uint32_t side = 512u >> level;
    const std::vector<std::uint8_t>& stored = GeneratedPixels()[before + static_cast<std::size_t>(level)];
    ASSERT_EQ(stored.size(), std::size_t{side} * side * 4);
    const std::vector<float> read = FetchLevel(facade, level, side, side);
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const int byte = (i & 3) == 3 ? static_cast<int>(std::lround(read[i] * 255.0f)) : SrgbByte(read[i]);
      ASSERT_EQ(byte, stored[i]) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace hv::game::survival_materials
