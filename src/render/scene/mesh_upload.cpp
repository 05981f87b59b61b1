/*
 * Creates and frees the GPU copy of a mesh. UploadMesh copies the CPU-side description into a new
 * GpuMesh, creates a vertex and an index buffer and fills both, giving back null when any step
 * fails. ReleaseMesh waits for the device to go idle and then runs ReleaseMeshAfterIdle, which
 * does the freeing and relies on that wait having happened already.
 */
#include <cstdint>

#include "gpu/allocation_scope.h"
#include "gpu/device.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

// VkBufferUsageFlags of the mesh buffers.
constexpr std::uint32_t kTransferSrc = 0x1;
constexpr std::uint32_t kTransferDst = 0x2;
constexpr std::uint32_t kIndexBuffer = 0x40;
constexpr std::uint32_t kVertexBuffer = 0x80;
constexpr std::uint32_t kDeviceAddress = 0x20000;
constexpr std::uint32_t kBuildInputReadOnly = 0x80000;

}  // namespace

std::unique_ptr<GpuMesh> SceneRenderer::UploadMesh(const MeshData& data) {
  gpu::AllocationScope scope("meshes");
  if (device_ == nullptr) return nullptr;
  auto mesh = std::make_unique<GpuMesh>();
  mesh->name = data.name;
  mesh->submeshes = data.submeshes;
  mesh->groups = data.groups;
  mesh->boundsMin = data.boundsMin;
  mesh->boundsMax = data.boundsMax;
  // One skinned submesh marks the whole mesh as skinned.
  for (const SubMesh& s : data.submeshes) mesh->skinned = mesh->skinned || s.skinned != 0;

  const std::uint64_t vertexBytes = std::uint64_t{data.vertices.size()} * sizeof(Vertex);
  const std::uint64_t indexBytes = std::uint64_t{data.indices.size()} * sizeof(std::uint32_t);
  // A mesh without vertices or without indices counts as a failure, so no zero-sized buffer is
  // requested.
  if (vertexBytes == 0 || indexBytes == 0) return nullptr;

  const gpu::DeviceInfo* info = device_->Capabilities();
  // Acceleration structure builds read the buffers by device address, so both bits are added only
  // when the device reports ray tracing.
  const std::uint32_t rayTracingUsage = info != nullptr && info->rayTracing ? kDeviceAddress | kBuildInputReadOnly : 0;
  gpu::BufferDesc vertexDesc;
  vertexDesc.size = vertexBytes;
  // Copy source as well, so that a mesh can be read back (tests, captures).
  vertexDesc.usage = kVertexBuffer | kTransferDst | kTransferSrc | rayTracingUsage;
  vertexDesc.name = "meshes";
  gpu::BufferDesc indexDesc = vertexDesc;
  indexDesc.size = indexBytes;
  indexDesc.usage = kIndexBuffer | kTransferDst | kTransferSrc | rayTracingUsage;
  const bool made =
      device_->CreateBuffer(vertexDesc, mesh->vertexBuffer) && device_->CreateBuffer(indexDesc, mesh->indexBuffer);
  const bool uploaded = made && gpu::UploadBuffer(*device_, mesh->vertexBuffer, data.vertices.data(), vertexBytes) &&
                        gpu::UploadBuffer(*device_, mesh->indexBuffer, data.indices.data(), indexBytes);
  // Covers a failed upload and a failed creation alike, so either buffer may not have been created
  // here.
  if (!uploaded) {
    device_->DestroyBuffer(mesh->vertexBuffer);
    device_->DestroyBuffer(mesh->indexBuffer);
    return nullptr;
  }
  return mesh;
}

void SceneRenderer::ReleaseMesh(GpuMesh& mesh) {
  if (device_ == nullptr) return;
  device_->WaitIdle();
  ReleaseMeshAfterIdle(mesh);
}

void SceneRenderer::ReleaseMeshAfterIdle(GpuMesh& mesh) {
  if (device_ == nullptr) return;
  // Ray tracing drops the mesh while its buffers still exist.
  if (rayTracing_ != nullptr) rayTracing_->ForgetMesh(mesh);
  device_->DestroyBuffer(mesh.vertexBuffer);
  device_->DestroyBuffer(mesh.indexBuffer);
}

}  // namespace hv
