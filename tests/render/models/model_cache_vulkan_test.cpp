// The model cache and the texture manager end to end on lavapipe with the
// validation layer: the synthetic game's skinned model, its four textures in
// texture.qar, and a compute pipeline that reads them through the texture
// set (set 0) by the slot switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "formats/model/fmdl.h"
#include "formats/texture/qar_texture_source.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/mods/gltf_writer.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_model.h"
#include "support/vulkan/buffer_readback.h"
#include "support/vulkan/texture_set_probe.h"
#include "support/vulkan/vulkan_context.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// The push constants of the probe shader, whose layout they must match. The field number picks a
// texture of the material: 0 is the base texture and 2 the specular one. The texel at x, y is
// written as four floats starting at place * 4 in the output.
struct Push {
  std::uint32_t material;
  std::uint32_t field;
  std::int32_t x, y;
  std::uint32_t place;
};

// Each test gets a real device, a mounted synthetic game and a fresh cache. The cache is held by
// pointer because it can be made only after setup and must go before the textures and the device.
class ModelCacheVulkan : public test::VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    // A fatal failure inside the base SetUp returns from that function alone, so it has to be
    // checked here before the device is used.
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    ASSERT_TRUE(textures.Init(device));
    scene.SetDevice(device);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
  }
  void TearDown() override {
    // The order runs against that of SetUp: mesh buffers, cache, textures, then the device in the
    // base class. The pointer is null when SetUp stopped early.
    if (cache) cache->ReleaseGpu();
    cache.reset();
    textures.Release();
    VulkanContextTest::TearDown();
  }

  // The bytes of a device-local buffer, copied out through a readback buffer.
  std::vector<std::uint8_t> ReadBack(const gpu::BufferResource& buffer) {
    return test::ReadBackBuffer(*device, buffer);
  }

  // The texels the pushes name, read through the texture set.
  std::vector<float> Fetch(const std::vector<Push>& pushes) {
    // Material records are written on the CPU first. Without the flush the shader would read a
    // table that lacks the models just loaded.
    textures.FlushMaterialTable();
    std::vector<test::ProbeDispatch> dispatches;
    // The loop takes references, so the stored pointers lead into the caller's vector, which
    // outlives the probe. A copy in the loop would leave them dangling.
    for (const Push& p : pushes) dispatches.push_back({&p, 1, 1});
    return test::ProbeTextureSet(*device, textures.SetLayout(), textures.Set(), textures.TextureCapacity(),
                                 "test_texture_set.comp", sizeof(Push), dispatches, pushes.size());
  }

  // Level 0 of a texture of the synthetic game decoded on the CPU.
  std::vector<std::uint8_t> CpuTexels(const char* path) {
    const QarTextureSource source(*vfs.TextureArchive());
    FtexTexture texture;
    std::vector<std::uint8_t> out;
    // EXPECT is used because gtest's ASSERT macros work only in functions that return void.
    EXPECT_TRUE(LoadFtexTexture(source, nullptr, path, texture));
    EXPECT_TRUE(texture.DecodeMipRgba8(0, out));
    return out;
  }

  test::ScratchDir dir;
  Vfs vfs;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
};

TEST_F(ModelCacheVulkan, TheSkinnedModelDrawsWithItsTexturesThroughTheTextureSet) {
  const ModelEntry* entry = cache->Get(test::kSyntheticModelPath);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->mesh, nullptr);
  auto other = std::make_shared<FmdlModel>();
  EXPECT_EQ(cache->Get(test::kSyntheticModelPath, other), entry);
  EXPECT_EQ(cache->size(), 1u);
  EXPECT_EQ(cache->built, 1u);

  // The vertex buffer holds the decoded 88-byte records.
  FmdlModel decoded;
  ASSERT_TRUE(cache->ReadModel(test::kSyntheticModelPath, decoded));
  const auto vertices = ReadBack(entry->mesh->vertexBuffer);
  ASSERT_EQ(vertices.size(), decoded.vertices.size() * sizeof(Vertex));
  EXPECT_EQ(std::memcmp(vertices.data(), decoded.vertices.data(), vertices.size()), 0);

  // Submesh materials are table indices whose records name the textures.
  ASSERT_EQ(entry->mesh->submeshes.size(), 3u);
  const std::uint32_t m0 = entry->mesh->submeshes[0].material;
  const std::uint32_t m1 = entry->mesh->submeshes[1].material;
  std::vector<Push> pushes;
  // The results form three blocks of 64 texels: 0 to 63 the base texture of material 0, 64 to 127
  // its specular texture, and 128 to 191 the base texture of material 1. Each push takes the
  // current list size as its place, so texel 10 of the second block reads x = 2, y = 1 and lands
  // at 74.
  for (std::uint32_t field : {0u, 2u}) {
    for (std::int32_t t = 0; t < 64; ++t)
      pushes.push_back({m0, field, t % 8, t / 8, static_cast<std::uint32_t>(pushes.size())});
  }
  for (std::int32_t t = 0; t < 64; ++t)
    pushes.push_back({m1, 0, t % 8, t / 8, static_cast<std::uint32_t>(pushes.size())});
  const std::vector<float> values = Fetch(pushes);

  const auto bgra8 = CpuTexels(test::kSyntheticBgra8Texture);
  const auto bc3 = CpuTexels(test::kSyntheticBc3Texture);
  const auto bc1 = CpuTexels(test::kSyntheticBc1Texture);
  ASSERT_EQ(bgra8.size(), 64u * 4);
  int worst = 0;
  for (std::size_t t = 0; t < 64; ++t) {
    for (std::size_t c = 0; c < 4; ++c) {
      const long gpu = std::lround(values[t * 4 + c] * 255.0f);
      // Uncompressed texels must come back exactly. The block-compressed ones may differ by up to
      // 3 of 255, since two BC decoders can round their interpolated colours differently.
      EXPECT_EQ(gpu, bgra8[t * 4 + c]) << "BGRA8 texel " << t << " channel " << c;
      const long gpuBc3 = std::lround(values[(64 + t) * 4 + c] * 255.0f);
      EXPECT_LE(std::abs(gpuBc3 - bc3[t * 4 + c]), 3) << "BC3 texel " << t << " channel " << c;
      const long gpuBc1 = std::lround(values[(128 + t) * 4 + c] * 255.0f);
      EXPECT_LE(std::abs(gpuBc1 - bc1[t * 4 + c]), 3) << "BC1 texel " << t << " channel " << c;
      // Keeps the largest BC1 difference for the test report, so a drift inside the tolerance can
      // still be seen.
      worst = std::max<int>(worst, static_cast<int>(std::abs(gpuBc1 - bc1[t * 4 + c])));
    }
  }
  RecordProperty("bc1_largest_difference", worst);

  // The cube map is a reflection cube with a slot.
  const std::uint32_t cube = textures.Find(test::kSyntheticCubeTexture);
  ASSERT_NE(cube, 0u);
  EXPECT_GE(textures.FindById(cube), 0);
  // The cube slot has to lie inside the cube array of the texture set, from 0 to CubeCapacity - 1.
  EXPECT_LT(textures.FindById(cube), static_cast<std::int32_t>(textures.CubeCapacity()));
  EXPECT_EQ(textures.Image(cube)->layerCount, 6u);
}

TEST_F(ModelCacheVulkan, AModsGlbReplacesTheModelAndItsColourTextureComesFromTheRegisteredPng) {
  const auto glb = test::ColouredBoxGlb(1, 0, 0);
  // The mod folder holds the file under the game path without its leading /Assets/, and with the
  // five characters of .fmdl replaced by .glb.
  const std::string rel = std::string(test::kSyntheticModelPath).substr(std::string("/Assets/").size());
  test::WriteFileBytes(dir / "mods" / "red" / "assets" / (rel.substr(0, rel.size() - 5) + ".glb"),
                       std::vector<unsigned char>(glb.begin(), glb.end()));
  const auto set = mods::LoadModSet(dir / "mods", {}, nullptr);
  // The current mod set is shared state behind a raw pointer, so it must be set while the model
  // loads.
  mods::SetCurrentModSet(set.get());
  const auto overrides = std::make_shared<mods::ModOverrides>();
  vfs.SetOverrides(overrides);
  // The model is looked up through the vfs and its colour texture through the texture manager, so
  // both need the overrides.
  textures.SetOverrides(overrides);
  test::LogCapture log;
  const ModelEntry* entry = cache->Get(test::kSyntheticModelPath);
  // Cleared before the first ASSERT, so an early return cannot leave the pointer behind after the
  // set is destroyed.
  mods::SetCurrentModSet(nullptr);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->mesh, nullptr);
  EXPECT_TRUE(log.Contains("mods: model " + std::string(test::kSyntheticModelPath) + " from " +
                           std::string(test::kSyntheticModelPath).substr(0, std::string(test::kSyntheticModelPath).size() - 5) +
                           ".glb (24 vertices, 1 meshes, the original's skeleton and groups)"))
      << log.Text();
  ASSERT_EQ(entry->mesh->submeshes.size(), 1u);
  std::vector<Push> pushes;
  // Four reads of the same texel at 0, 0 into places 0 to 3, which gives 16 floats.
  for (std::int32_t t = 0; t < 4; ++t) pushes.push_back({entry->mesh->submeshes[0].material, 0, 0, 0, static_cast<std::uint32_t>(t)});
  const std::vector<float> values = Fetch(pushes);
  ASSERT_EQ(values.size(), 16u);
  // The box is pure red, so red must be near full and more than twice green and blue. Exact values
  // are not required.
  EXPECT_GT(values[0], 2 * values[1]) << values[0] << " " << values[1] << " " << values[2];
  EXPECT_GT(values[0], 2 * values[2]);
  EXPECT_GT(values[0], 0.9f);
}

TEST_F(ModelCacheVulkan, UnusedModelsAndTexturesAreReleased) {
  // A fetch under the hold does not mark the model as used, so the release below can free it in
  // the same frame.
  ++cache->hold;
  ASSERT_NE(cache->Get(test::kSyntheticModelPath), nullptr);
  --cache->hold;
  textures.FlushMaterialTable();
  const ReleaseResult r = cache->ReleaseUnused();
  EXPECT_EQ(r.models, 1);
  EXPECT_EQ(r.textures, 4);
  EXPECT_GT(r.meshBytes, 0u);
  EXPECT_GT(r.textureBytes, 0u);
  // Uploads the table again after the release, so the GPU copy is also brought up to date when its
  // textures have gone.
  textures.FlushMaterialTable();
  EXPECT_EQ(textures.Find(test::kSyntheticBgra8Texture), 0u);
  EXPECT_NE(cache->Get(test::kSyntheticModelPath), nullptr);
}

// Out of video memory (the device's allocation failure injection, as
// HV_ALLOC_FAIL sets it): a texture above 512 texels loads without its
// largest level; when nothing fits the texture is not loaded.
TEST_F(ModelCacheVulkan, OutOfVideoMemoryCutsLargeTexturesAndRefusesWhenNothingFits) {
  test::MemoryTextureArchive archive;
  auto bgra8 = [](std::uint16_t size, std::uint8_t mips) {
    test::FtexDesc d;
    d.width = d.height = size;
    d.mipCount = mips;
    for (std::uint8_t m = 0; m < mips; ++m) {
      // Each level halves the size and never goes below 1. For 1024 with two levels this gives
      // 1024 and 512, filled with the bytes 1 and 2.
      const std::size_t s = std::max(1, size >> m);
      d.mips.push_back({std::vector<std::uint8_t>(s * s * 4, static_cast<std::uint8_t>(m + 1))});
    }
    return test::WriteFtex(d);
  };
  archive.PutTexture("/t/big", bgra8(1024, 2));
  archive.PutTexture("/t/small", bgra8(256, 2));
  test::LogCapture log;
  std::uint8_t found = 0;
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("1"));  // the next creation fails
  const std::uint32_t big = textures.Load(archive, "/t/big", found);
  ASSERT_NE(big, 0u);
  // The creation at 1024 fails and the retry starts at the next level, so one level of 512 is left
  // of the two.
  EXPECT_EQ(textures.Image(big)->width, 512u);
  EXPECT_EQ(textures.Image(big)->mipCount, 1u);
  // The plus makes the failure last, so no retry can succeed. The 256-texel texture is also too
  // small to be cut.
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("1+"));  // every creation fails
  EXPECT_EQ(textures.Load(archive, "/t/small", found), 0u);
  EXPECT_EQ(found, 0);
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("0"));
  EXPECT_TRUE(log.Contains("texture: /t/small not loaded: out of video memory"));
  // The refusal is not remembered: the same path loads once allocations work again.
  EXPECT_NE(textures.Load(archive, "/t/small", found), 0u);
}

}  // namespace
}  // namespace hv
