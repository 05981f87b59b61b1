// The Vulkan ray tracer: the resource side (set layout, pool, both frame
// slots' sets with their two fixed buffers, the pipeline layout and the
// skinning pipeline, the descriptor writes and getters) and the frame
// slots' state that the acceleration-structure builds fill in.
//
// Every Vulkan call goes through one device entry-point table: the device's
// own (loaded at Init) or one handed to the constructor, which tests wrap to
// record calls and fail a chosen one. Buffers come from the context (its
// allocator, under the allocation label "ray tracing").
//
// Skinning shader "rt_skin.comp": one invocation per vertex in groups of 64,
// over the pipeline layout with the scene's sets 0 and 1 bound (set 1
// binding 1 holds the skin matrices); push constants RtSkinPush.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <volk.h>

#include "gpu/vulkan/context.h"
#include "render/rt/ray_tracing.h"

namespace hv {

// Push constants of "rt_skin.comp" (24 bytes at offset 0).
struct RtSkinPush {
  std::uint64_t source = 0;       // device address of 88-byte vertices
  std::uint64_t destination = 0;  // device address of three-float positions
  std::uint32_t vertexCount = 0;  // invocations at or past it do nothing
  std::uint32_t skin = 0;         // palette slot: the first skin matrix of the draw
};
static_assert(sizeof(RtSkinPush) == 24, "the skinning shader reads 24 bytes of push constants");
inline constexpr std::uint32_t kRtSkinGroupSize = 64;

// The native top-level instance of an instance: rows 0-2 of its transform,
// the custom index (24 bits), its mask, table offset 0; cull-disable for a
// double-sided one, flip-facing for a negative determinant of the upper 3x3,
// force-non-opaque for either non-opaque field, else force-opaque.
VkAccelerationStructureInstanceKHR MakeTlasInstance(const RtInstance& instance, std::uint32_t customIndex,
                                                    std::uint64_t blasAddress);
// The effects instance: identity, the effects mask, cull-disable and
// force-non-opaque.
VkAccelerationStructureInstanceKHR MakeEffectsTlasInstance(std::uint32_t customIndex, int mask,
                                                           std::uint64_t blasAddress);

// One frame slot's objects. The descriptor set and the two fixed buffers
// live from Init to Shutdown; the rest belongs to the builds.
struct RtFrameSlot {
  hv::vk::Buffer tlasInstances;
  hv::vk::Buffer instanceData;
  std::uint32_t instanceCapacity = 0;
  hv::vk::Buffer tlasStorage;
  VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
  std::uint32_t tlasCapacity = 0;
  hv::vk::Buffer scratch;
  hv::vk::Buffer skinnedVertices;
  hv::vk::Buffer skinnedStorage;
  hv::vk::Buffer effectVertices;
  hv::vk::Buffer effectIndices;
  hv::vk::Buffer effectStorage;
  std::vector<VkAccelerationStructureKHR> frameStructures;  // this frame's skinned and effects structures
  std::vector<hv::vk::Buffer> retired;
  VkDescriptorSet set = VK_NULL_HANDLE;
  hv::vk::Buffer fullTier;    // binding 8, 4096 bytes, device-local
  hv::vk::Buffer lightRemap;  // binding 13, 256 x int32, host-visible
  bool descriptorsWritten = false;  // bindings 0 and 1 hold this slot's structure and records
  bool ready = false;
};

// One mesh's static bottom-level structures, one per submesh.
struct RtStaticBlas {
  std::vector<VkAccelerationStructureKHR> structures;
  std::vector<hv::vk::Buffer> storage;
};

class VkRayTracing final : public RayTracing {
 public:
  // `calls`: the entry points to use instead of the device's own (tests);
  // it must outlive the object.
  explicit VkRayTracing(const VolkDeviceTable* calls = nullptr);
  ~VkRayTracing() override;
  VkRayTracing(const VkRayTracing&) = delete;
  VkRayTracing& operator=(const VkRayTracing&) = delete;

  bool Init(gpu::Device& device, std::uint64_t sceneSetLayout0, std::uint64_t sceneSetLayout1) override;
  void Shutdown() override;
  void ForgetMesh(const GpuMesh& mesh) override;
  // Acceleration structures are not built yet: nothing is recorded and the
  // slot stays not ready.
  bool Build(gpu::CommandList& list, std::uint32_t slot, std::span<const RtInstance> instances) override;
  void SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                     int mask) override;
  bool IsReady(std::uint32_t slot) const override;
  bool CanTrace(std::uint32_t slot) const override;
  void WriteSampledImage(std::uint64_t view, std::uint64_t sampler) override;
  void WriteOcclusionImages(std::span<const std::uint64_t> views) override;
  void WriteImages(std::span<const std::uint64_t> views) override;
  void WritePathImages(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) override;
  gpu::BufferResource LightRemapBuffer(std::uint32_t slot) const override;
  std::uint64_t PipelineLayout() const override;
  gpu::BufferResource FullTierBuffer(std::uint32_t slot) const override;
  std::uint64_t DescriptorSet(std::uint32_t slot) const override;
  const RtStats* Stats() const override;

  // The skinning compute pipeline (over PipelineLayout).
  VkPipeline SkinningPipeline() const { return skinPipeline_; }
  VkDescriptorSetLayout SetLayout() const { return setLayout_; }
  int EffectsMask() const { return effectsMask_; }

 private:
  bool InitSlot(RtFrameSlot& slot);
  bool CreateSkinningPipeline();
  // One vkUpdateDescriptorSets per set, of the same image writes.
  struct ImageWrite {
    std::uint32_t binding = 0;
    std::uint32_t element = 0;
    VkImageView view = VK_NULL_HANDLE;
  };
  void WriteStorageImages(std::span<const ImageWrite> writes);
  void DestroySlot(RtFrameSlot& slot);
  void DestroyBuffer(hv::vk::Buffer& buffer);

  hv::vk::Context* context_ = nullptr;
  VkDevice device_ = VK_NULL_HANDLE;
  const VolkDeviceTable* givenCalls_ = nullptr;
  VolkDeviceTable ownCalls_{};
  const VolkDeviceTable* vk_ = nullptr;  // the table in use

  VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
  VkDescriptorPool pool_ = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
  VkPipeline skinPipeline_ = VK_NULL_HANDLE;

  std::array<RtFrameSlot, kRtFrameSlots> slots_{};

  std::unordered_map<const GpuMesh*, RtStaticBlas> staticBlas_;
  std::vector<RtEffectVertex> effectVertices_;
  std::vector<std::uint32_t> effectIndices_;
  int effectsMask_ = 64;
  RtStats stats_{};
  std::int64_t retryTimeNs_ = 0;  // out-of-memory back-off: no build before this time
};

}  // namespace hv
