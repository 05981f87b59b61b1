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

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <volk.h>

#include "gpu/vulkan/context.h"
#include "render/rt/ray_tracing.h"
#include "render/rt/rt_build_rules.h"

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

// The native top-level instance (rt_build_rules.h) as Vulkan's structure.
static_assert(sizeof(VkAccelerationStructureInstanceKHR) == kRtNativeInstanceBytes &&
                  offsetof(VkAccelerationStructureInstanceKHR, accelerationStructureReference) == 56 &&
                  sizeof(VkTransformMatrixKHR) == 48,
              "the native instance: a 3x4 transform, two packed words and the structure address");
static_assert(VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR == kRtInstanceCullDisable &&
                  VK_GEOMETRY_INSTANCE_TRIANGLE_FLIP_FACING_BIT_KHR == kRtInstanceFlipFacing &&
                  VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR == kRtInstanceForceOpaque &&
                  VK_GEOMETRY_INSTANCE_FORCE_NO_OPAQUE_BIT_KHR == kRtInstanceForceNonOpaque,
              "Vulkan's instance flags are the shared ones");
inline VkAccelerationStructureInstanceKHR MakeTlasInstance(const RtInstance& r, std::uint32_t customIndex,
                                                           std::uint64_t blasAddress) {
  VkAccelerationStructureInstanceKHR out;
  WriteTlasInstance(&out, r, customIndex, blasAddress);
  return out;
}
inline VkAccelerationStructureInstanceKHR MakeEffectsTlasInstance(std::uint32_t customIndex, int mask,
                                                                  std::uint64_t blasAddress) {
  VkAccelerationStructureInstanceKHR out;
  WriteEffectsTlasInstance(&out, customIndex, mask, blasAddress);
  return out;
}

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
  // The static entries (mesh, submesh) whose builds the slot's last Build
  // recorded: undone when that frame never goes in.
  std::vector<std::pair<const GpuMesh*, std::uint32_t>> madeStatic;
  std::vector<hv::vk::Buffer> retired;
  VkDescriptorSet set = VK_NULL_HANDLE;
  hv::vk::Buffer fullTier;    // binding 8, 4096 bytes, device-local
  hv::vk::Buffer lightRemap;  // binding 13, 256 x int32, host-visible
  bool descriptorsWritten = false;  // bindings 0 and 1 hold this slot's structure and records
  bool ready = false;
};

// One submesh's static bottom-level structure: empty (not made yet, or
// undone by an allocation failure), built, or failed (never asked again).
struct RtStaticEntry {
  VkAccelerationStructureKHR structure = VK_NULL_HANDLE;
  hv::vk::Buffer storage;
  std::uint64_t address = 0;  // device address once built
  std::uint64_t bytes = 0;    // its storage as the size query gave it
  std::uint32_t triangles = 0;
  bool failed = false;
};
// One mesh's static bottom-level structures, one per submesh.
struct RtStaticBlas {
  std::vector<RtStaticEntry> entries;
};

// One structure build of a build list. `info.pGeometries` and the scratch
// address are filled in when the list is recorded.
struct RtBuildItem {
  VkAccelerationStructureBuildGeometryInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
  VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
  VkAccelerationStructureBuildRangeInfoKHR range{};
  std::uint64_t scratchBytes = 0;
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
  // Records this frame's structure builds into `list` (a Vulkan command
  // list with the scene's sets 0 and 1 bound at the compute bind point).
  // Allocation failures start the one-second back-off and leave out what
  // could not be made; true when the slot's TLAS build was recorded.
  bool Build(gpu::CommandList& list, std::uint32_t slot, std::span<const RtInstance> instances) override;
  void ForgetUnsubmitted(std::uint32_t slot) override;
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
  void DestroyStatic(RtStaticBlas& entry);
  // Destroys one entry made by a Build whose work will not run, and takes
  // it out of the statistics; it is made again when next traced.
  void UndoStatic(RtStaticEntry& entry);

  std::int64_t NowNs() const;
  // Starts or extends the back-off for the allocation named `what`; warns
  // once per episode.
  void BackOff(const char* what);
  std::uint64_t Address(VkBuffer buffer) const;
  std::uint64_t Address(VkAccelerationStructureKHR structure) const;
  // Keeps `buffer` when it holds `needed` bytes; otherwise retires it and
  // makes one of RtGrownSize(needed). False when that creation fails.
  bool Grow(RtFrameSlot& slot, hv::vk::Buffer& buffer, std::uint64_t needed, VkBufferUsageFlags usage,
            bool hostVisible);
  // A static entry made by this Build, with the (mesh, submesh) it is of.
  struct CreatedStatic {
    const GpuMesh* mesh = nullptr;
    std::uint32_t submesh = 0;
    RtStaticEntry* entry = nullptr;
  };
  // The static structure of (mesh, submesh), made and queued on `items` when
  // new; 0 when there is none (yet). `created` collects the new entries,
  // each once, in the order they are made.
  std::uint64_t StaticStructure(const GpuMesh& mesh, std::uint32_t submesh, std::vector<RtBuildItem>& items,
                                std::vector<CreatedStatic>& created);
  // The static structure address of every instance into addresses_ (0 for
  // the skinned ones, those without a mesh and those without a structure
  // yet), making and queueing the missing structures on items_ and
  // created_; the skinned instances' indices into skinned_.
  void StaticAddresses(std::span<const RtInstance> instances);
  // Records the list's builds in batches over the slot's scratch buffer and
  // empties it; false (list kept) when the scratch buffer cannot be made.
  bool RecordBuilds(VkCommandBuffer cmd, RtFrameSlot& slot, std::vector<RtBuildItem>& items);
  void Barrier(VkCommandBuffer cmd, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
               VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess);
  VkAccelerationStructureBuildSizesInfoKHR Sizes(const RtBuildItem& item, std::uint32_t primitives);
  // The skinned instances: `skinned` lists their indices in `instances`.
  bool BuildSkinned(VkCommandBuffer cmd, RtFrameSlot& slot, std::span<const RtInstance> instances,
                    std::span<const std::uint32_t> skinned, std::vector<std::uint64_t>& addresses,
                    std::vector<RtBuildItem>& items);
  std::uint64_t BuildEffects(RtFrameSlot& slot, std::vector<RtBuildItem>& items);
  // The top-level instances and records of the instances with a structure
  // address (`blas`, one per instance) and a mask, custom indices dense from
  // 0; returns how many were written.
  std::uint32_t WriteInstances(std::span<const RtInstance> instances, const std::uint64_t* blas,
                               VkAccelerationStructureInstanceKHR* tlasOut, RtInstanceData* dataOut) const;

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
  // Scratch per frame, kept to spare the allocations.
  std::vector<std::uint64_t> addresses_;
  std::vector<RtBuildItem> items_;
  std::vector<CreatedStatic> created_;
  std::vector<std::uint32_t> skinned_;  // indices of the skinned instances
  std::vector<VkAccelerationStructureInstanceKHR> tlasRecords_;
  std::vector<RtInstanceData> dataRecords_;
};

}  // namespace hv
