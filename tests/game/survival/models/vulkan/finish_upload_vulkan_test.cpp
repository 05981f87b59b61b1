// The mesh kit's Finish through the model cache's scene renderer on lavapipe
// with the validation layer: the GPU mesh's buffers read back equal to the
// builder's lists, with its name, ranges and bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/survival/models/mesh_builder.h"
#include "game/survival/models/street_backdrop.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/vulkan/buffer_readback.h"
#include "support/vulkan/vulkan_context.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// Uploads meshes assembled by a MeshBuilder through a ModelCache and compares the result with the
// builder's own lists, down to the bytes of both GPU buffers. The fixture starts the texture
// manager and gives the scene renderer the device before it builds the cache on them, and TearDown
// drops the cache before the textures. The lists left in the builder after Finish are the expected
// side. A builder without triangles must leave the caller's pointer null.
class MeshKitVulkan : public hv::test::VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(textures.Init(device));
    scene.SetDevice(device);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
  }
  void TearDown() override {
    cache.reset();
    textures.Release();
    VulkanContextTest::TearDown();
  }

  // A device-local buffer's bytes, copied out through a readback buffer.
  std::vector<std::uint8_t> ReadBack(const gpu::BufferResource& buffer) {
    return hv::test::ReadBackBuffer(*device, buffer);
  }

  Vfs vfs;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
};

TEST_F(MeshKitVulkan, FinishUploadsTheBuildersListsWithItsRangesAndBounds) {
  MeshBuilder builder;
  // Materials 3, 4 and 5 run on in subset order, so range i must carry 3 + i; only the last subset
  // passes true.
  const int facade = builder.AddSubset(3, false);
  const int ground = builder.AddSubset(4, false);
  const int glow = builder.AddSubset(5, true);
  BuildStreetBackdrop(builder, facade, ground, nullptr);
  builder.AddDome(glow, Translation(0, 30, 0), 0.5f, 0.2f);
  std::unique_ptr<GpuMesh> mesh;
  builder.Finish(mesh, *cache, "survival_backdrop");
  ASSERT_NE(mesh, nullptr);

  EXPECT_EQ(mesh->name, "survival_backdrop");
  const MeshData& data = builder.mesh;
  ASSERT_EQ(mesh->submeshes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mesh->submeshes[i].firstIndex, data.submeshes[i].firstIndex);
    // Counted from the subset's own list, not from the merged mesh, so a range that took in a
    // neighbour's indices would show.
    EXPECT_EQ(mesh->submeshes[i].indexCount, builder.subsetIndices[i].size());
    EXPECT_EQ(mesh->submeshes[i].material, 3u + i);
    // The third range, added with true, goes to pass 2 and casts no shadow.
    EXPECT_EQ(mesh->submeshes[i].pass, i == 2 ? 2 : 0);
    EXPECT_EQ(mesh->submeshes[i].castsShadow, i == 2 ? 0 : 1);
  }
  EXPECT_EQ(mesh->boundsMin, data.boundsMin);
  EXPECT_EQ(mesh->boundsMax, data.boundsMax);
  EXPECT_FLOAT_EQ(mesh->boundsMin.y, -0.03f);
  EXPECT_FALSE(mesh->skinned);

  const std::vector<std::uint8_t> vertices = ReadBack(mesh->vertexBuffer);
  // The sizes must agree first, since memcmp reads that many bytes from both sides.
  ASSERT_EQ(vertices.size(), data.vertices.size() * sizeof(Vertex));
  EXPECT_EQ(std::memcmp(vertices.data(), data.vertices.data(), vertices.size()), 0);
  const std::vector<std::uint8_t> indices = ReadBack(mesh->indexBuffer);
  ASSERT_EQ(indices.size(), data.indices.size() * sizeof(std::uint32_t));
  EXPECT_EQ(std::memcmp(indices.data(), data.indices.data(), indices.size()), 0);

  // The buffers go back while the renderer still has its device.
  scene.ReleaseMesh(*mesh);
}

TEST_F(MeshKitVulkan, AnEmptyBuilderFinishesIntoNoMesh) {
  MeshBuilder builder;
  // The subset exists but holds no triangles, so having subsets is not enough to get a mesh.
  builder.AddSubset(0, false);
  std::unique_ptr<GpuMesh> mesh;
  builder.Finish(mesh, *cache, "survival_empty");
  EXPECT_EQ(mesh, nullptr);
}

}  // namespace
}  // namespace hv::game
