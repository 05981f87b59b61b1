/*
 * Uploads a small mesh through SceneRenderer onto a fake device and checks what arrives there: the
 * copied fields, the buffer bytes, the usage bits and the count of live objects. The fixture hands
 * the device to the renderer before each test, and a test that gets a mesh gives it back with
 * ReleaseMesh. Failed uploads must return null with no object left alive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "render/scene/scene_renderer.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using test::FakeDevice;

// A procedural mesh as code builds one: absolute indices, two ranges.
MeshData Procedural() {
  MeshData mesh;
  mesh.name = "procedural";
  for (int i = 0; i < 4; ++i) {
    Vertex v;
    v.position = glm::vec3(static_cast<float>(i), 1.0f, 2.0f);
    // Bone indices differ between vertices while no range is marked skinned, so a skinned flag
    // taken from vertex data would show up as true.
    v.boneIndices = {static_cast<std::uint8_t>(i), 0, 0, 0};
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 1, 2, 0, 2, 3};
  mesh.submeshes.resize(2);
  mesh.submeshes[0].indexCount = 3;
  mesh.submeshes[1].firstIndex = 3;
  mesh.submeshes[1].indexCount = 3;
  mesh.submeshes[1].material = 7;
  mesh.groups.push_back({0x1234, -1});
  mesh.boundsMin = glm::vec3(0, 1, 2);
  mesh.boundsMax = glm::vec3(3, 1, 2);
  return mesh;
}

class MeshUploadTest : public ::testing::Test {
 protected:
  void SetUp() override { scene.SetDevice(&device); }
  // Declared before the renderer, so it is destroyed after it and the pointer given in SetUp stays
  // valid for the renderer's whole life.
  FakeDevice device;
  SceneRenderer scene;
};

TEST_F(MeshUploadTest, CopiesTheMeshAndItsBytes) {
  const MeshData data = Procedural();
  auto mesh = scene.UploadMesh(data);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->name, "procedural");
  ASSERT_EQ(mesh->submeshes.size(), 2u);
  EXPECT_EQ(mesh->submeshes[1].material, 7u);
  ASSERT_EQ(mesh->groups.size(), 1u);
  EXPECT_EQ(mesh->groups[0].nameCode, 0x1234u);
  EXPECT_EQ(mesh->boundsMax, glm::vec3(3, 1, 2));
  EXPECT_FALSE(mesh->skinned);
  const auto* vertices = device.BufferMemory(mesh->vertexBuffer.handle);
  ASSERT_NE(vertices, nullptr);
  ASSERT_EQ(vertices->size(), 4 * sizeof(Vertex));
  EXPECT_EQ(std::memcmp(vertices->data(), data.vertices.data(), vertices->size()), 0);
  const auto* indices = device.BufferMemory(mesh->indexBuffer.handle);
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(std::memcmp(indices->data(), data.indices.data(), indices->size()), 0);
  // Two device-local buffers labelled "meshes", one staging buffer each, destroyed again.
  EXPECT_EQ(device.LiveObjects(), 2u);
  EXPECT_EQ(mesh->vertexBuffer.mapped, nullptr);
  scene.ReleaseMesh(*mesh);
  EXPECT_EQ(device.LiveObjects(), 0u);
  EXPECT_EQ(device.calls.back(), "DestroyBuffer");
  EXPECT_NE(std::find(device.calls.begin(), device.calls.end(), "WaitIdle"), device.calls.end());
}

TEST_F(MeshUploadTest, BufferUsageFollowsRayTracingSupport) {
  for (bool rayTracing : {false, true}) {
    device.info.rayTracing = rayTracing;
    // Without the clear, the second pass would read the first pass's entries at 0 and 1 and miss
    // the ray tracing bits.
    device.bufferDescs.clear();
    auto mesh = scene.UploadMesh(Procedural());
    ASSERT_NE(mesh, nullptr);
    const std::uint32_t extra = rayTracing ? 0x20000 | 0x80000 : 0;
    EXPECT_EQ(device.bufferDescs[0].usage, 0x80u | 0x2u | 0x1u | extra);
    EXPECT_EQ(device.bufferDescs[1].usage, 0x40u | 0x2u | 0x1u | extra);
    EXPECT_FALSE(device.bufferDescs[0].upload);
    scene.ReleaseMesh(*mesh);
  }
}

TEST_F(MeshUploadTest, TheSkinnedFlagFollowsTheRanges) {
  MeshData data = Procedural();
  // Only the second of the two ranges is skinned; one is enough to mark the whole mesh.
  data.submeshes[1].skinned = 1;
  auto mesh = scene.UploadMesh(data);
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(mesh->skinned);
  scene.ReleaseMesh(*mesh);
}

TEST_F(MeshUploadTest, FailuresLeaveNothingBehind) {
  MeshData noIndices = Procedural();
  noIndices.indices.clear();
  EXPECT_EQ(scene.UploadMesh(noIndices), nullptr);
  EXPECT_EQ(scene.UploadMesh(MeshData{}), nullptr);
  // The vertex buffer, the index buffer, then each staging buffer in turn.
  for (std::uint64_t failAt = 1; failAt <= 4; ++failAt) {
    SCOPED_TRACE(failAt);
    // A fresh device and renderer per round: with failAt 3, for instance, both device-local
    // buffers already exist when the first staging buffer fails, and both must be gone afterwards.
    FakeDevice other;
    other.failBufferCall = failAt;
    SceneRenderer otherScene;
    otherScene.SetDevice(&other);
    EXPECT_EQ(otherScene.UploadMesh(Procedural()), nullptr);
    EXPECT_EQ(other.LiveObjects(), 0u);
    EXPECT_TRUE(other.misuse.empty());
  }
  // SetDevice was not called on this renderer, so the upload has to return null without a device.
  SceneRenderer none;
  EXPECT_EQ(none.UploadMesh(Procedural()), nullptr);
}

}  // namespace
}  // namespace hv
