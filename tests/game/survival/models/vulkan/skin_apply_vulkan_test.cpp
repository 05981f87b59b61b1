// A gun read from a node file wears skins through the real texture manager on
// lavapipe with the validation layer: after each change the material table
// the shaders read holds exactly the records written, and taking the skin
// off leaves the records as they were loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/survival/armory/skin_apply.h"
#include "game/survival/armory/skin_bake.h"
#include "game/survival/models/survival_files.h"
#include "mods/modset/override_file.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"
#include "support/common/scratch.h"
#include "support/survival/survival_folder.h"
#include "support/vulkan/scene_vulkan.h"
#include "vfs/vfs.h"

namespace hv::game::survival_armory {
namespace {

// Loads a gun with two materials from a scratch node file, changes its skin and, after each
// change, compares the material table in the mapped GPU buffer with the CPU records byte by byte.
// Uploaded flushes the table and copies it out, and ExpectUploadedAsWritten compares that copy
// with the texture manager's list. One skin is applied once, another is animated over three
// frames, and taking the skin off must bring back the loaded records. The bake cache outlives a
// fixture, so it is reset before and after.
class SkinApplyVulkan : public hv::test::SceneVulkanTest {
 protected:
  void SetUp() override {
    SceneVulkanTest::SetUp();
    if (HasFatalFailure() || device == nullptr) return;
    ASSERT_TRUE(scene.Init(renderer, textures));
    ResetBakeCacheForTesting();
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
  }
  void TearDown() override {
    ResetBakeCacheForTesting();
    cache.reset();
    SceneVulkanTest::TearDown();
  }

  // The records the GPU table holds after a flush, as written.
  std::vector<MaterialRecord> Uploaded() {
    // Skin changes edit the CPU records; the flush brings them into the buffer before it is read.
    textures.FlushMaterialTable();
    const gpu::BufferResource& buffer = textures.MaterialBuffer();
    EXPECT_NE(buffer.mapped, nullptr);
    if (buffer.mapped == nullptr) return {};
    // Where mapped memory is not host-coherent, device writes become visible to the CPU only after
    // an invalidate.
    device->InvalidateBuffer(buffer, 0, buffer.size);
    const auto* records = static_cast<const MaterialRecord*>(buffer.mapped);
    // The copy's length comes from the record list, not from the buffer's size.
    return {records, records + textures.Materials().size()};
  }
  void ExpectUploadedAsWritten(const char* when) {
    const std::vector<MaterialRecord> uploaded = Uploaded();
    // Stops here on a length mismatch, such as the empty list of an unmapped buffer, before memcmp
    // reads.
    ASSERT_EQ(uploaded.size(), textures.Materials().size()) << when;
    EXPECT_EQ(std::memcmp(uploaded.data(), textures.Materials().data(), uploaded.size() * sizeof(MaterialRecord)), 0)
        << when;
  }

  hv::test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<ModelCache> cache;
};

TEST_F(SkinApplyVulkan, AGunFromANodeFileWearsAndDropsItsSkins) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  const std::filesystem::path folder = dir.path() / "survival";
  hv::test::NodeFileWriter nodes;
  // One node with two materials, which is why two skin slots are expected below.
  nodes.AddNode("Frame", {{nodes.AddMaterial("steel"), 2}, {nodes.AddMaterial("grip_wood"), 1}});
  hv::test::WriteFileBytes(folder / "guns.glb", nodes.Glb());
  hv::test::WriteFileText(folder / "guns.json", hv::test::GunsJson({{"handgun", {"guns.glb", {{"body", "Frame"}}, {}}}}));
  ArmoryModels armory;
  ReadSurvivalFiles(survival_files::SurvivalFolder{folder, [](const std::filesystem::path& path) { return mods::ReadOverrideFile(path); }}, *cache, armory, true, false, 1);
  const GunRig& gun = armory.guns[1];
  ASSERT_NE(gun.body, nullptr);
  ASSERT_EQ(gun.skin_slots.size(), 2u);
  ExpectUploadedAsWritten("as loaded");
  // A copy, not a reference, so the later skins cannot change it.
  const std::vector<MaterialRecord> loaded = Uploaded();

  ApplySkin(textures, gun, 27);
  for (const SkinSlot& slot : gun.skin_slots) {
    // slot.base keeps the record from before the skin, so a differing texture shows that the skin
    // took hold.
    EXPECT_NE(textures.Materials()[slot.material].baseTexture, slot.base.baseTexture);
    EXPECT_NE(textures.Materials()[slot.material].baseTexture, 0u);
  }
  ExpectUploadedAsWritten("skin 27");

  // The mythic skin over a few frames, with its motes' material.
  MaterialRecord glow;
  glow.shadingKind = 1;
  armory.mythic_material = textures.AddMaterial(glow);
  // A mesh without buffers will do, since the draws are only collected and never rendered; for the
  // same reason a plain reset ends it.
  armory.mythic_mote_mesh = std::make_unique<GpuMesh>();
  std::vector<DrawItem> draws;
  for (int frame = 0; frame < 3; ++frame) {
    const float t = 0.1f * static_cast<float>(frame);
    AnimateSkin(textures, gun, 57, t);
    AddMythicMotes(textures, armory, gun, glm::mat4(1.0f), 57, t, 0, 0, 0, 4.2f, draws);
    ExpectUploadedAsWritten("skin 57");
  }
  // The list is not cleared between frames: 48 over three frames is 16 a frame on average.
  EXPECT_EQ(draws.size(), 48u);
  armory.mythic_mote_mesh.reset();

  ApplySkin(textures, gun, 0);
  const std::vector<MaterialRecord> off = Uploaded();
  // The table has grown since loading, by the glow material at least, so only the records that
  // existed then are compared.
  ASSERT_GE(off.size(), loaded.size());
  EXPECT_EQ(std::memcmp(off.data(), loaded.data(), loaded.size() * sizeof(MaterialRecord)), 0);
  ExpectUploadedAsWritten("skin 0");
}

}  // namespace
}  // namespace hv::game::survival_armory
