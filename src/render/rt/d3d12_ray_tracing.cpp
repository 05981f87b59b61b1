// The DirectX 12 ray tracer: the set layout with the raw buffer array, the
// pool, both frame slots' sets with their two fixed buffers, the pipeline
// layout and the skinning pipeline, the raw buffer indices, the descriptor
// writes, mesh release and shutdown, over the DirectX 12 device's own
// operations (the layouts in d3d12_ray_tracing_parts.h).
//
// The per-frame acceleration-structure build (Build and its steps) is at the
// end of the file.
#include "render/rt/d3d12_ray_tracing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/descriptor_sets.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/resources.h"
#include "render/rt/d3d12_ray_tracing_parts.h"
#include "render/rt/ray_tracing.h"
#include "render/rt/rt_build_rules.h"
#include "render/scene/gpu_mesh.h"

namespace hv::gpu::d3d12 {
namespace {

using Microsoft::WRL::ComPtr;

// Stage masks use Vulkan's bit values, 1 vertex, 16 fragment and 32 compute, so 48 below is 16 +
// 32 and 0x31 is 1 + 16 + 32.
constexpr std::uint32_t kFragment = 16;
constexpr std::uint32_t kTraceStages = 48;    // fragment and compute
constexpr std::uint32_t kPushStages = 0x31;   // vertex, fragment and compute
constexpr std::uint32_t kGeneralLayout = 1;   // VK_IMAGE_LAYOUT_GENERAL
constexpr std::uint32_t kShaderReadLayout = 5;  // VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
// The value of VK_WHOLE_SIZE. The writes here pair it with offset 0, so a descriptor covers its
// buffer from the first byte to the last.
constexpr std::uint64_t kWholeBuffer = ~std::uint64_t{0};
// The effects instance's mask until SetFrameLists gives another, and again after Shutdown.
constexpr std::uint8_t kDefaultEffectMask = 64;
constexpr const char* kSkinShader = "rt_skin.comp";

// The set's bindings in the order the device receives them: number, type,
// count, stages, writable.
struct BindingRow {
  std::uint32_t binding;
  std::uint32_t type;
  std::uint32_t count;
  std::uint32_t stages;
  std::uint8_t writable;
};
// Numbers 2 and 3 each appear twice with different types, so a descriptor write has to name the
// type as well as the binding: WriteSampledImage writes 2 as a combined image sampler,
// RawBufferIndex writes 2 as a storage buffer. The one writable row is the storage buffer array at
// 3, whose element 0 receives the skinned positions. WriteTlasDescriptors puts the structure's
// view in the set's first view slot, so binding 0 has to stay the row that is placed there.
constexpr BindingRow kBindings[] = {
    {0, kDescriptorTypeAccelerationStructure, 1, kTraceStages, 0},
    {1, kTypeStorageBuffer, 1, kTraceStages, 0},
    {2, kTypeCombinedImageSampler, 1, kFragment, 0},
    {2, kTypeStorageBuffer, kRtRawBuffers, kTraceStages, 0},
    {3, kTypeStorageBuffer, 4, kTraceStages, 1},
    {3, kTypeStorageImage, 1, kTraceStages, 0},
    {4, kTypeStorageImage, 1, kTraceStages, 0},
    {5, kTypeStorageImage, 1, kTraceStages, 0},
    {6, kTypeStorageImage, 1, kTraceStages, 0},
    {7, kTypeStorageImage, 1, kTraceStages, 0},
    {8, kTypeStorageBuffer, 1, kTraceStages, 0},
    {9, kTypeStorageImage, 15, kTraceStages, 0},
    {10, kTypeStorageImage, 2, kTraceStages, 0},
    {11, kTypeStorageImage, kRtPathImagesFirst, kTraceStages, 0},
    {12, kTypeStorageImage, kRtPathImagesSecond, kTraceStages, 0},
    {13, kTypeStorageBuffer, 1, kTraceStages, 0},
};
// These numbers repeat rows of kBindings and have to change together with them.
constexpr std::uint32_t kInstanceDataBinding = 1;
constexpr std::uint32_t kRawBufferBinding = 2;
constexpr std::uint32_t kFullTierBinding = 8;
constexpr std::uint32_t kLightRemapBinding = 13;

// One frame slot's objects. The set and the two fixed buffers live from
// Init to Shutdown; the rest belongs to the per-frame build.
struct FrameSlot {
  BufferResource instances;     // "ray tracing instances": native instance descriptions
  BufferResource instanceData;  // "ray tracing records": binding 1
  // Entries that both buffers above can hold; ReplaceInstanceBuffers sets all three together.
  std::uint32_t capacity = 0;
  StructureBuffer tlas;
  // The instance count the structure was sized for. Build makes a larger structure when the
  // instance buffers' capacity has passed it.
  std::uint32_t tlasCapacity = 0;
  // Working memory shared by the slot's builds, batch after batch; it grows and is not shrunk.
  StructureBuffer scratch;
  BufferResource skinnedPositions;
  // One buffer for all skinned structures of the frame, each at its own 256-byte aligned offset.
  StructureBuffer skinnedBlas;
  BufferResource effectVertexBuffer;
  BufferResource effectIndexBuffer;
  StructureBuffer effectsBlas;
  std::vector<StructureBuffer> retired;   // released at the slot's next build
  std::vector<BufferResource> toDestroy;  // destroyed at the slot's next build
  // The static entries (mesh, submesh) whose builds the slot's last Build
  // recorded: undone when that frame never goes in.
  std::vector<std::pair<const GpuMesh*, std::uint32_t>> madeStatic;
  // 0 before Init and after Shutdown; the descriptor writers skip a slot without a set.
  std::uint64_t set = 0;
  BufferResource fullTier;    // binding 8, 4096 bytes, device-local
  BufferResource lightRemap;  // binding 13, 256 x int32, host-visible
  // Cleared when the top-level structure or the instance buffers are replaced, since the set then
  // still names the old ones.
  bool tlasDescriptorValid = false;
  // True only after a Build that got to its end; the next Build of the slot clears it first, and
  // so does ForgetUnsubmitted.
  bool ready = false;
};

// One queued structure build of a Build. The geometry pointer of a
// bottom-level build is pointed at the request's own geometry just before
// it is recorded: requests move when the list grows.
struct BuildRequest {
  D3D12_RAYTRACING_GEOMETRY_DESC geometry{};
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC build{};
  // Bytes of scratch this build needs, from the prebuild query; ExecuteBuilds shares the slot's
  // scratch buffer out by it.
  std::uint64_t scratchSize = 0;
  // The static cache entry the request fills: its mesh and submesh.
  const GpuMesh* ownerMesh = nullptr;
  // Has a meaning only with an owner mesh. Skinned, effects and top-level requests leave the mesh
  // null, which is how Build tells the cached structures apart when it has to undo them.
  std::uint32_t ownerSubmesh = 0;
};

// One (mesh, skin) pair skinned this frame.
struct SkinJob {
  const GpuMesh* mesh = nullptr;
  std::uint32_t skin = 0;
  std::uint64_t offset = 0;  // of its positions in the slot's skinned positions buffer
  // Vertices of the whole vertex buffer, not of one submesh, because all submeshes of the pair
  // read from the same skinned copy.
  std::uint32_t vertexCount = 0;
  bool skinned = false;  // its dispatch was recorded
};

// One submesh's static structure: empty until built, or failed (never
// asked again until its mesh is forgotten).
struct StaticBlas {
  ComPtr<ID3D12Resource> resource;
  Allocation* allocation = nullptr;
  std::uint64_t size = 0;
  // What the top-level instances refer to; valid as long as the resource is held.
  std::uint64_t address = 0;
  // Set for geometry that can't be built at all, such as fewer than three indices. Running out of
  // memory does not set it: that goes through the back-off and is tried again.
  bool failed = false;
};

// Static structures and raw buffer indices are shared by all frame slots, while everything that a
// frame rewrites lives in its FrameSlot, so one slot can be rebuilt while the GPU still reads
// another. Init has to succeed before Build does anything. SetFrameLists belongs before the Build
// that should show its effects, and a slot's set is fit for tracing once IsReady says so.
class D3D12RayTracing final : public RayTracing, public D3D12RayTracingParts {
 public:
  explicit D3D12RayTracing(DeviceImpl& device) : device_(device), staticBlas_(8), rawIndex_(8) {
    staticBlas_.max_load_factor(1.0f);
    rawIndex_.max_load_factor(1.0f);
  }
  // Harmless after an explicit Shutdown, which leaves nothing behind and returns at once the
  // second time.
  ~D3D12RayTracing() override { Shutdown(); }
  D3D12RayTracing(const D3D12RayTracing&) = delete;
  D3D12RayTracing& operator=(const D3D12RayTracing&) = delete;

  bool Init(gpu::Device& device, std::uint64_t sceneSetLayout0, std::uint64_t sceneSetLayout1) override;
  void Shutdown() override;
  void ForgetMesh(const GpuMesh& mesh) override;
  bool Build(gpu::CommandList& list, std::uint32_t slot, std::span<const RtInstance> instances) override;
  void ForgetUnsubmitted(std::uint32_t slot) override;
  void SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                     int mask) override;
  bool IsReady(std::uint32_t slot) const override { return slot < kRtFrameSlots && slots_[slot].ready; }
  bool CanTrace(std::uint32_t slot) const override;
  void WriteSampledImage(std::uint64_t view, std::uint64_t sampler) override;
  void WriteOcclusionImages(std::span<const std::uint64_t> views) override;
  void WriteImages(std::span<const std::uint64_t> views) override;
  void WritePathImages(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) override;
  // A slot out of range gives an empty buffer instead of a read past the array; FullTierBuffer and
  // DescriptorSet answer the same way.
  gpu::BufferResource LightRemapBuffer(std::uint32_t slot) const override {
    return slot < kRtFrameSlots ? slots_[slot].lightRemap : gpu::BufferResource{};
  }
  std::uint64_t PipelineLayout() const override { return pipelineLayout_; }
  gpu::BufferResource FullTierBuffer(std::uint32_t slot) const override {
    return slot < kRtFrameSlots ? slots_[slot].fullTier : gpu::BufferResource{};
  }
  std::uint64_t DescriptorSet(std::uint32_t slot) const override {
    return slot < kRtFrameSlots ? slots_[slot].set : 0;
  }
  // Points at the live counters, which the next Build changes; a caller that wants one frame's
  // numbers has to copy them.
  const RtStats* Stats() const override { return &stats_; }

  std::optional<std::uint32_t> RawBufferIndex(const BufferResource& buffer) override;
  void ReleaseRawBufferIndex(const BufferResource& buffer) override;
  void KeepStaticBlas(const GpuMesh& mesh, std::uint32_t submesh, StructureBuffer blas) override;
  void ReplaceTlas(std::uint32_t slot, StructureBuffer tlas, std::uint32_t capacity) override;
  void ReplaceInstanceBuffers(std::uint32_t slot, const BufferResource& instances, const BufferResource& records,
                              std::uint32_t capacity) override;
  void WriteTlasDescriptors(std::uint32_t slot) override;
  bool TlasDescriptorsValid(std::uint32_t slot) const override {
    return slot < kRtFrameSlots && slots_[slot].tlasDescriptorValid;
  }
  int EffectsMask() const override { return effectMask_; }

 private:
  bool InitSlot(FrameSlot& slot);
  // One set write of one storage image in the general layout.
  void WriteStorageImage(std::uint64_t set, std::uint32_t binding, std::uint32_t element, std::uint64_t view);
  void WriteWholeBuffer(std::uint64_t set, std::uint32_t binding, std::uint32_t element, const BufferResource& buffer);
  void Release(StructureBuffer& buffer);
  void Release(StaticBlas& entry);
  // Takes a static structure that a Build made for the submesh, whose
  // recorded build never ran, off the stats and releases it: a later Build
  // makes it again.
  void UndoStatic(const GpuMesh& mesh, std::uint32_t submesh, StaticBlas& entry);
  void ReleaseSlot(FrameSlot& slot);
  // The native resource a buffer handle stands for; null for none.
  static ID3D12Resource* NativeOf(const BufferResource& buffer);

  // ---- the per-frame build
  std::int64_t NowNs() const;
  // Starts or extends the one-second back-off for the allocation named
  // `what`; one warning per episode.
  void BackOff(const char* what);
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO Prebuild(
      const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs);
  // A structure buffer of `size` bytes in `state` (unordered access
  // allowed); false after the device's error line.
  bool CreateStructure(std::uint64_t size, D3D12_RESOURCE_STATES state, const char* name, StructureBuffer& out);
  // Keeps `buffer` when it holds `size` bytes; otherwise retires it and
  // makes one of the grown size. False when that creation fails.
  bool EnsureStructureBuffer(FrameSlot& slot, StructureBuffer& buffer, std::uint64_t size,
                             D3D12_RESOURCE_STATES state, const char* name);
  // The static structure of the submesh, made and queued when new; none
  // when there is none (yet).
  const StaticBlas* GetStaticBlas(CommandListImpl& cmd, const GpuMesh& mesh, std::uint32_t submesh);
  // Records the queued builds in batches over the slot's scratch buffer and
  // empties the list; false (list kept) when the scratch cannot be made.
  bool ExecuteBuilds(ID3D12GraphicsCommandList4* list4, CommandListImpl& cmd, FrameSlot& slot);
  void BuildSkinned(CommandListImpl& cmd, FrameSlot& slot, std::span<const RtInstance> instances);
  // The effects structure's address (queued), or 0 without one.
  std::uint64_t BuildEffects(CommandListImpl& cmd, FrameSlot& slot);
  bool EnsureInstanceBuffers(std::uint32_t slotIndex, std::size_t needed);
  // The native instances and records of the traced instances; how many.
  std::uint32_t WriteInstances(CommandListImpl& cmd, FrameSlot& slot, std::span<const RtInstance> instances,
                               std::uint64_t effectsAddress);

  // Held by reference and used by the destructor, so the device has to outlive this object.
  DeviceImpl& device_;
  ComPtr<ID3D12Device5> device5_;
  // For this and the three handles below 0 means not made, which Shutdown checks one by one.
  std::uint64_t setLayout_ = 0;
  std::uint64_t pool_ = 0;
  std::uint64_t pipelineLayout_ = 0;
  std::uint64_t skinPipeline_ = 0;
  std::array<FrameSlot, kRtFrameSlots> slots_{};
  // Keyed by the mesh's address, so ForgetMesh has to be called before a mesh goes away: a new
  // mesh at the same address would otherwise be given the old one's structures.
  std::unordered_map<const GpuMesh*, std::vector<StaticBlas>> staticBlas_;
  // The key is the native resource, so two handles to one resource share an index. The index is
  // the element of binding 2 in every slot's set.
  std::unordered_map<const ID3D12Resource*, std::uint32_t> rawIndex_;
  std::vector<std::uint32_t> rawFree_;  // reused last in, first out
  // The lowest index never handed out yet; it stops at kRtRawBuffers.
  std::uint32_t rawNext_ = 0;
  // Copies of the last lists given. They stay until the next SetFrameLists, so a Build without a
  // new call shows the same effects again.
  std::vector<RtEffectVertex> effectVertices_;
  std::vector<std::uint32_t> effectIndices_;
  std::uint8_t effectMask_ = kDefaultEffectMask;
  RtStats stats_{};
  std::int64_t retryAt_ = 0;  // steady nanoseconds: the out-of-memory back-off's end
  // Set at the very end of Init. A partly finished Init leaves it false, and Build then refuses to
  // run.
  bool initialised_ = false;
  // Working arrays of one Build, kept to spare the allocations.
  std::vector<BuildRequest> requests_;
  std::vector<SkinJob> jobs_;
  std::vector<std::uint64_t> blasAddress_;  // per instance; 0: no structure
  std::vector<std::int32_t> jobOf_;         // per instance; -1: not skinned
};

// The device parameter is not used; the one from the constructor is. When a step after the
// pipeline layout fails, the objects made so far stay until Shutdown, which recognises a
// half-finished Init by that layout.
bool D3D12RayTracing::Init(gpu::Device&, std::uint64_t sceneSetLayout0, std::uint64_t sceneSetLayout1) {
  ID3D12Device* native = device_.NativeDevice();
  void** out = reinterpret_cast<void**>(device5_.ReleaseAndGetAddressOf());
  // ID3D12Device5 is the first device interface with the acceleration structure calls, so without
  // it there is nothing to set up.
  if (native == nullptr || FAILED(native->QueryInterface(__uuidof(ID3D12Device5), out))) {
    device5_.Reset();
    LogError("ray tracing: no ID3D12Device5 (DXR)");
    return false;
  }

  SetLayoutDesc layout;
  layout.bindings.reserve(std::size(kBindings));
  for (const BindingRow& row : kBindings) {
    layout.bindings.push_back({.binding = row.binding,
                               .descriptorType = row.type,
                               .descriptorCount = row.count,
                               .stageFlags = row.stages,
                               .bindingFlags = 0,
                               .shaderWrites = row.writable});
  }
  setLayout_ = device_.CreateSetLayout(layout);
  // The device's pools take their descriptors from its shared heaps.
  pool_ = device_.CreateDescriptorPool(DescriptorPoolDesc{});

  PipelineLayoutDesc pipelineLayout;
  // The order gives the set numbers: the scene's sets are 0 and 1 and the ray tracing set is 2,
  // the index BuildSkinned binds it at.
  pipelineLayout.setLayouts = {sceneSetLayout0, sceneSetLayout1, setLayout_};
  pipelineLayout.pushConstantSize = kRtPushConstantBytes;
  pipelineLayout.pushConstantStages = kPushStages;
  pipelineLayout_ = device_.CreatePipelineLayout(pipelineLayout);

  for (FrameSlot& slot : slots_) {
    if (!InitSlot(slot)) return false;
  }

  ComputePipelineDesc skin;
  // The skinning shader shares the tracing layout, so the slot's one set serves both: it reads
  // source vertices through the raw buffer array and writes positions through binding 3.
  skin.layout = pipelineLayout_;
  skin.shader = kSkinShader;
  skinPipeline_ = device_.CreateComputePipeline(skin);
  if (skinPipeline_ == 0) {
    LogError("ray tracing: skinning pipeline failed");
    return false;
  }
  initialised_ = true;
  LogInfo("ray tracing: DirectX Raytracing 1.1 (inline ray queries)");
  return true;
}

// On failure the slot keeps what was made so far, and ReleaseSlot frees it.
bool D3D12RayTracing::InitSlot(FrameSlot& slot) {
  slot.set = device_.AllocateSet(pool_, setLayout_, 0);
  if (slot.set == 0) return false;

  AllocationScope label("ray tracing");
  BufferDesc fullTier;
  fullTier.size = kRtFullTierBufferBytes;
  fullTier.usage = 0x23;  // storage, transfer source and destination
  fullTier.name = "ray tracing light state";
  if (!device_.CreateBuffer(fullTier, slot.fullTier)) return false;

  // Four bytes an entry: the 256 entries take 1024 bytes.
  const std::uint64_t remapBytes = kRtLightRemapEntries * sizeof(std::int32_t);
  BufferDesc remap;
  remap.size = remapBytes;
  remap.usage = 0x20;  // storage
  remap.upload = true;
  remap.name = "ray tracing light remap";
  remap.placement = 1;  // shaders only read it: kept with a CPU copy
  if (!device_.CreateBuffer(remap, slot.lightRemap)) return false;
  // All bits set: -1 in every entry, no light remapped.
  if (slot.lightRemap.mapped != nullptr) std::memset(slot.lightRemap.mapped, 0xFF, remapBytes);
  // The entries were written through the mapped pointer, so they are flushed before a shader can
  // read them.
  device_.FlushBuffer(slot.lightRemap, 0, remapBytes);

  // The writes below only point at these infos, so the array has to live until UpdateSets has
  // returned.
  const DescriptorBufferInfo buffers[] = {{slot.fullTier.handle, 0, kWholeBuffer},
                                          {slot.lightRemap.handle, 0, kWholeBuffer}};
  const DescriptorWrite writes[] = {
      {.set = slot.set, .binding = kFullTierBinding, .descriptorType = kTypeStorageBuffer,
       .buffers = {&buffers[0], 1}},
      {.set = slot.set, .binding = kLightRemapBinding, .descriptorType = kTypeStorageBuffer,
       .buffers = {&buffers[1], 1}},
  };
  // One write is enough for these two bindings: their buffers are not replaced before Shutdown.
  device_.UpdateSets(writes);
  return true;
}

ID3D12Resource* D3D12RayTracing::NativeOf(const BufferResource& buffer) {
  const Buffer* record = BufferOf(buffer.handle);
  return record != nullptr ? record->resource.Get() : nullptr;
}

// The resource and its allocation go to the device together through ReleaseAfterGpu, so that
// recorded work can still finish with them. The buffer is left empty, and releasing it again does
// nothing.
void D3D12RayTracing::Release(StructureBuffer& buffer) {
  if (buffer.resource || buffer.allocation != nullptr) {
    device_.ReleaseAfterGpu(buffer.resource, buffer.allocation, nullptr, kNoDescriptor, 0);
  }
  buffer = StructureBuffer{};
}

void D3D12RayTracing::Release(StaticBlas& entry) {
  if (entry.resource || entry.allocation != nullptr) {
    device_.ReleaseAfterGpu(entry.resource, entry.allocation, nullptr, kNoDescriptor, 0);
  }
  // This clears the failed mark too, so a released entry may be built again.
  entry = StaticBlas{};
}

// Reverses the three counters exactly as GetStaticBlas raised them. The mesh has to be alive
// still, because its index count is read here.
void D3D12RayTracing::UndoStatic(const GpuMesh& mesh, std::uint32_t submesh, StaticBlas& entry) {
  --stats_.staticStructures;
  stats_.staticTriangles -= mesh.submeshes[submesh].indexCount / 3;
  // Before the release, which sets the size to 0.
  stats_.staticBytes -= entry.size;
  Release(entry);
}

void D3D12RayTracing::ReleaseSlot(FrameSlot& slot) {
  for (StructureBuffer* b : {&slot.tlas, &slot.scratch, &slot.skinnedBlas, &slot.effectsBlas}) Release(*b);
  for (StructureBuffer& b : slot.retired) Release(b);
  for (BufferResource* b : {&slot.instances, &slot.instanceData, &slot.skinnedPositions, &slot.effectVertexBuffer,
                            &slot.effectIndexBuffer, &slot.fullTier, &slot.lightRemap}) {
    device_.DestroyBuffer(*b);
  }
  for (BufferResource& b : slot.toDestroy) device_.DestroyBuffer(b);
  // Also sets the set handle to 0, so later descriptor writes pass this slot by; the set itself
  // goes with the pool.
  slot = FrameSlot{};
}

void D3D12RayTracing::Shutdown() {
  // The layout is tested as well so that an Init which failed after making it is still cleaned up.
  if (!initialised_ && pipelineLayout_ == 0) return;
  // Nothing submitted may still be reading the structures, buffers, sets and pipelines that are
  // dropped below.
  device_.WaitIdle();
  for (auto& [mesh, entries] : staticBlas_) {
    for (StaticBlas& entry : entries) Release(entry);
  }
  staticBlas_.clear();
  for (FrameSlot& slot : slots_) ReleaseSlot(slot);
  if (skinPipeline_ != 0) device_.DestroyPipeline(skinPipeline_);
  if (pipelineLayout_ != 0) device_.DestroyPipelineLayout(pipelineLayout_);
  // The pool hands its sets' descriptors back to the shared heaps.
  if (pool_ != 0) device_.DestroyDescriptorPool(pool_);
  if (setLayout_ != 0) device_.DestroySetLayout(setLayout_);
  skinPipeline_ = 0;
  pipelineLayout_ = 0;
  pool_ = 0;
  setLayout_ = 0;
  // The keys are native pointers, which a later resource could have again, so no index may survive
  // the device objects.
  rawIndex_.clear();
  rawFree_.clear();
  rawNext_ = 0;
  effectVertices_.clear();
  effectIndices_.clear();
  effectMask_ = kDefaultEffectMask;
  initialised_ = false;
}

// Takes every trace of the mesh out of the shared state: its structures, its raw indices and the
// slots' notes about it. A mesh that was never traced returns before the wait for the GPU.
void D3D12RayTracing::ForgetMesh(const GpuMesh& mesh) {
  const auto has = [this](const BufferResource& b) {
    ID3D12Resource* native = NativeOf(b);
    return native != nullptr && rawIndex_.count(native) != 0;
  };
  const auto cached = staticBlas_.find(&mesh);
  if (!has(mesh.vertexBuffer) && !has(mesh.indexBuffer) && cached == staticBlas_.end()) return;
  // Frames in flight may trace the structures, and their shaders may read the mesh's buffers
  // through the raw indices. Both are given up below, and the indices may go to another buffer
  // straight away.
  device_.WaitIdle();
  if (cached != staticBlas_.end()) {
    for (StaticBlas& entry : cached->second) Release(entry);
    staticBlas_.erase(cached);
  }
  for (FrameSlot& slot : slots_) {
    // ForgetUnsubmitted follows these mesh pointers, so none may remain once the mesh can be
    // destroyed.
    std::erase_if(slot.madeStatic, [&mesh](const auto& made) { return made.first == &mesh; });
  }
  ReleaseRawBufferIndex(mesh.vertexBuffer);
  ReleaseRawBufferIndex(mesh.indexBuffer);
}

// For a frame whose command list was recorded but never run. GetStaticBlas marks a structure as
// present when its build is queued, so without this call later frames would trace memory that no
// build ever filled.
void D3D12RayTracing::ForgetUnsubmitted(std::uint32_t slotIndex) {
  if (slotIndex >= kRtFrameSlots) return;
  FrameSlot& slot = slots_[slotIndex];
  slot.ready = false;
  // The list that would have built these never ran.
  for (const auto& [mesh, submesh] : slot.madeStatic) {
    const auto it = staticBlas_.find(mesh);
    // The entry may have been released since it was noted, or its mesh forgotten.
    if (it == staticBlas_.end() || submesh >= it->second.size() || !it->second[submesh].resource) continue;
    UndoStatic(*mesh, submesh, it->second[submesh]);
  }
  // A second call for the same frame then has nothing left to undo.
  slot.madeStatic.clear();
}

// Copies both lists, so the caller's memory need not outlast the call; BuildEffects reads the
// copies.
void D3D12RayTracing::SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                                    int mask) {
  effectVertices_.assign(vertices.begin(), vertices.end());
  effectIndices_.assign(indices.begin(), indices.end());
  // An instance mask has eight bits, so only the low byte is kept: -1 becomes 255 and 256 becomes
  // 0.
  effectMask_ = static_cast<std::uint8_t>(static_cast<unsigned>(mask) & 0xFFu);
}

// Says whether it is worth asking for rays in this slot: either its structures are ready, or a
// Build may try again because no back-off is running.
bool D3D12RayTracing::CanTrace(std::uint32_t slot) const {
  if (slot >= kRtFrameSlots) return false;
  if (slots_[slot].ready) return true;
  const auto now = static_cast<std::int64_t>(device_.Environment().RuntimeInUse().SteadyNanoseconds());
  // The end time starts at 0, so before any failed allocation this is true.
  return now >= retryAt_;
}

void D3D12RayTracing::WriteStorageImage(std::uint64_t set, std::uint32_t binding, std::uint32_t element,
                                        std::uint64_t view) {
  const DescriptorImageInfo image{view, kGeneralLayout, 0};
  const DescriptorWrite write{.set = set,
                              .binding = binding,
                              .firstArrayElement = element,
                              .descriptorType = kTypeStorageImage,
                              .images = {&image, 1}};
  device_.UpdateSets({&write, 1});
}

void D3D12RayTracing::WriteWholeBuffer(std::uint64_t set, std::uint32_t binding, std::uint32_t element,
                                       const BufferResource& buffer) {
  const DescriptorBufferInfo info{buffer.handle, 0, kWholeBuffer};
  const DescriptorWrite write{.set = set,
                              .binding = binding,
                              .firstArrayElement = element,
                              .descriptorType = kTypeStorageBuffer,
                              .buffers = {&info, 1}};
  device_.UpdateSets({&write, 1});
}

// Writes the sampler row of binding 2; the raw buffer array under the same number is not touched.
void D3D12RayTracing::WriteSampledImage(std::uint64_t view, std::uint64_t sampler) {
  const DescriptorImageInfo image{view, kShaderReadLayout, sampler};
  for (const FrameSlot& slot : slots_) {
    if (slot.set == 0) continue;
    const DescriptorWrite write{
        .set = slot.set, .binding = 2, .descriptorType = kTypeCombinedImageSampler, .images = {&image, 1}};
    device_.UpdateSets({&write, 1});
  }
}

void D3D12RayTracing::WriteOcclusionImages(std::span<const std::uint64_t> views) {
  const std::size_t n = std::min<std::size_t>(views.size(), kRtOcclusionImages);
  for (const FrameSlot& slot : slots_) {
    if (slot.set == 0) continue;
    // Each view has a binding of its own, not an array element: view 0 goes to binding 3, view 1
    // to 4, view 2 to 5.
    for (std::size_t i = 0; i < n; ++i) WriteStorageImage(slot.set, static_cast<std::uint32_t>(3 + i), 0, views[i]);
  }
}

// Views past kRtFullTierImages are ignored, and a shorter list leaves the remaining descriptors as
// they were.
void D3D12RayTracing::WriteImages(std::span<const std::uint64_t> views) {
  const std::size_t n = std::min<std::size_t>(views.size(), kRtFullTierImages);
  for (const FrameSlot& slot : slots_) {
    if (slot.set == 0) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const auto k = static_cast<std::uint32_t>(i);
      // Views 0-3 and 6-16 are the RGBA16F images of binding 9, 4 and 5 the
      // two R32F images of binding 10.
      if (k < 4) {
        WriteStorageImage(slot.set, 9, k, views[i]);
      } else if (k < 6) {
        WriteStorageImage(slot.set, 10, k - 4, views[i]);
      } else {
        // Closes the gap left by the two views of binding 10: view 6 goes to element 4 and view 16
        // to element 14, the last of the binding's 15.
        WriteStorageImage(slot.set, 9, k - 2, views[i]);
      }
    }
  }
}

void D3D12RayTracing::WritePathImages(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) {
  // Cut to the sizes the bindings were declared with, so a longer list can't write past their
  // arrays.
  const std::size_t n1 = std::min<std::size_t>(first.size(), kRtPathImagesFirst);
  const std::size_t n2 = std::min<std::size_t>(second.size(), kRtPathImagesSecond);
  for (const FrameSlot& slot : slots_) {
    if (slot.set == 0) continue;
    for (std::size_t i = 0; i < n1; ++i) WriteStorageImage(slot.set, 11, static_cast<std::uint32_t>(i), first[i]);
    for (std::size_t j = 0; j < n2; ++j) WriteStorageImage(slot.set, 12, static_cast<std::uint32_t>(j), second[j]);
  }
}

// Gives a buffer its place in the raw buffer array, the same one at every call until it is
// released. Nothing is returned for a buffer without a native resource or when the array is full,
// and callers then have to leave the geometry out.
std::optional<std::uint32_t> D3D12RayTracing::RawBufferIndex(const BufferResource& buffer) {
  ID3D12Resource* native = NativeOf(buffer);
  if (native == nullptr) return std::nullopt;
  const auto found = rawIndex_.find(native);
  if (found != rawIndex_.end()) return found->second;
  std::uint32_t index = 0;
  if (!rawFree_.empty()) {
    // After releases of 3 and then 5, the next new buffer gets 5 and the one after it 3. Fresh
    // indices are taken only when the free list is empty.
    index = rawFree_.back();
    rawFree_.pop_back();
  } else if (rawNext_ >= kRtRawBuffers) {
    LogError("ray tracing: more than {} mesh buffers for the raw buffer array", kRtRawBuffers);
    return std::nullopt;
  } else {
    index = rawNext_++;
  }
  rawIndex_.emplace(native, index);
  // Every slot's set gets the descriptor, because the index is written into records of whichever
  // slot is built next.
  for (const FrameSlot& slot : slots_) {
    if (slot.set != 0) WriteWholeBuffer(slot.set, kRawBufferBinding, index, buffer);
  }
  return index;
}

// The next new buffer may take the index and overwrite its descriptor, so no unfinished work may
// still use it: ForgetMesh waits for the GPU first, and Build gives up only buffers of the slot's
// finished frame. The old descriptor stays in the sets until then.
void D3D12RayTracing::ReleaseRawBufferIndex(const BufferResource& buffer) {
  ID3D12Resource* native = NativeOf(buffer);
  if (native == nullptr) return;
  const auto found = rawIndex_.find(native);
  if (found == rawIndex_.end()) return;
  rawFree_.push_back(found->second);
  rawIndex_.erase(found);
}

// Takes over the structure and releases the one the entry held, which also clears a failed mark.
void D3D12RayTracing::KeepStaticBlas(const GpuMesh& mesh, std::uint32_t submesh, StructureBuffer blas) {
  std::vector<StaticBlas>& entries = staticBlas_[&mesh];
  // Makes room even for a submesh past the mesh's own count: submesh 4 of a mesh with 2 submeshes
  // gives 5 entries.
  const std::size_t needed = std::max<std::size_t>(mesh.submeshes.size(), std::size_t{submesh} + 1);
  if (entries.size() < needed) entries.resize(needed);
  StaticBlas& entry = entries[submesh];
  Release(entry);
  entry.resource = std::move(blas.resource);
  // The allocation is a plain pointer, so it is taken out of the parameter to leave one owner.
  entry.allocation = std::exchange(blas.allocation, nullptr);
  entry.size = blas.size;
  entry.address = blas.address;
}

void D3D12RayTracing::ReplaceTlas(std::uint32_t slot, StructureBuffer tlas, std::uint32_t capacity) {
  if (slot >= kRtFrameSlots) {
    // The structure was handed over to this call, so it is released even when no slot can take it.
    Release(tlas);
    return;
  }
  FrameSlot& s = slots_[slot];
  // Work recorded earlier may still read the old structure.
  if (s.tlas.resource) s.retired.push_back(std::move(s.tlas));
  s.tlas = std::move(tlas);
  s.tlasCapacity = capacity;
  // The view in the set holds the old structure's address.
  s.tlasDescriptorValid = false;
}

// The old pair is kept until the slot's next Build, since work recorded for the slot may still
// read it.
void D3D12RayTracing::ReplaceInstanceBuffers(std::uint32_t slot, const BufferResource& instances,
                                             const BufferResource& records, std::uint32_t capacity) {
  if (slot >= kRtFrameSlots) return;
  FrameSlot& s = slots_[slot];
  if (!s.instances.Empty()) s.toDestroy.push_back(s.instances);
  if (!s.instanceData.Empty()) s.toDestroy.push_back(s.instanceData);
  s.instances = instances;
  s.instanceData = records;
  s.capacity = capacity;
  // Binding 1 still names the old records.
  s.tlasDescriptorValid = false;
}

void D3D12RayTracing::WriteTlasDescriptors(std::uint32_t slot) {
  if (slot >= kRtFrameSlots) return;
  FrameSlot& s = slots_[slot];
  const hv::gpu::d3d12::DescriptorSet* set = SetOf(s.set);
  // Without a structure nothing is written and the flag stays false, so a later call can still do
  // it.
  if (set == nullptr || !s.tlas.resource) return;
  // Shader register 0 of the set: the first of its view slots.
  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_UNKNOWN;
  view.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.RaytracingAccelerationStructure.Location = s.tlas.address;
  // DirectX wants a null resource for this kind of view: the structure is found by the address in
  // the description alone.
  device_.NativeDevice()->CreateShaderResourceView(nullptr, &view, device_.ViewHeap().Cpu(set->viewBase));
  WriteWholeBuffer(s.set, kInstanceDataBinding, 0, s.instanceData);
  s.tlasDescriptorValid = true;
}

// ------------------------------------------------------------ the build

constexpr std::uint64_t kStructureAlign = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT;  // 256
constexpr std::uint64_t kVertexStride = sizeof(RtEffectVertex);  // 88, as hv::Vertex
// Three floats, tightly packed.
constexpr std::uint64_t kSkinnedStride = 12;
// Vertices per thread group that the skinning dispatch counts with.
constexpr std::uint32_t kSkinGroup = 64;
constexpr std::uint32_t kFirstCapacity = 1024;
constexpr std::int64_t kBackOffNs = 1'000'000'000;
constexpr std::uint32_t kStorageUsage = 0x20;
constexpr std::uint32_t kBuildInputUsage = 0x80000;
constexpr std::uint32_t kSkinnedPositionsBinding = 3;
// DirectX requires acceleration structures to be created in this state and to stay in it, which is
// why the builds are separated by memory barriers and not by transitions.
constexpr auto kStructureState = D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;

// Instances are written as raw bytes into the upload buffer, so the layout has to match exactly:
// 12 floats are 48 bytes, two words make 56, and the 8-byte address ends the entry at 64.
static_assert(sizeof(D3D12_RAYTRACING_INSTANCE_DESC) == kRtNativeInstanceBytes &&
                  offsetof(D3D12_RAYTRACING_INSTANCE_DESC, AccelerationStructure) == 56,
              "the native instance: a 3x4 transform, two packed words and the structure address");
// The equal values let the shared flags go into a native instance without translation.
static_assert(D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE == kRtInstanceCullDisable &&
                  D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_FRONT_COUNTERCLOCKWISE == kRtInstanceFlipFacing &&
                  D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_OPAQUE == kRtInstanceForceOpaque &&
                  D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_NON_OPAQUE == kRtInstanceForceNonOpaque,
              "DirectX 12's instance flags are the shared ones");

// Returns 0 when there is no native resource; callers take that as missing geometry and build
// nothing from it.
std::uint64_t AddressOf(const BufferResource& buffer) {
  const Buffer* record = BufferOf(buffer.handle);
  return record != nullptr && record->resource ? record->resource->GetGPUVirtualAddress() : 0;
}

// A triangle geometry over 32-bit indices and three-float positions, opaque.
D3D12_RAYTRACING_GEOMETRY_DESC Triangles(std::uint64_t vertices, std::uint64_t stride, std::uint64_t vertexCount,
                                         std::uint64_t indices, std::uint32_t indexCount) {
  D3D12_RAYTRACING_GEOMETRY_DESC g{};
  g.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
  // Opaque by default; the force flags of an instance can override this for that instance.
  g.Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
  g.Triangles.Transform3x4 = 0;
  g.Triangles.IndexFormat = DXGI_FORMAT_R32_UINT;
  g.Triangles.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
  // Drops an incomplete last triangle: 10 indices become 9.
  g.Triangles.IndexCount = indexCount / 3 * 3;
  g.Triangles.VertexCount = static_cast<UINT>(vertexCount);
  g.Triangles.IndexBuffer = indices;
  // The position is read at the very start of each stride, so with the 88-byte vertex it has to be
  // the vertex's first member.
  g.Triangles.VertexBuffer.StartAddress = vertices;
  g.Triangles.VertexBuffer.StrideInBytes = stride;
  return g;
}

// A bottom-level build of the request's one geometry.
void BottomLevel(BuildRequest& request, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags) {
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& in = request.build.Inputs;
  in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
  in.Flags = flags;
  in.NumDescs = 1;
  in.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
  // Good for the prebuild query, which runs while the request stays where it is. The request is
  // later copied into the list, and ExecuteBuilds sets the pointer anew.
  in.pGeometryDescs = &request.geometry;
}

std::int64_t D3D12RayTracing::NowNs() const {
  return static_cast<std::int64_t>(device_.Environment().RuntimeInUse().SteadyNanoseconds());
}

// While the back-off runs, static structures that are not built yet are not tried, and CanTrace is
// false for slots that are not ready.
void D3D12RayTracing::BackOff(const char* what) {
  const std::int64_t now = NowNs();
  // Judged against the old end time, before it is moved. A failure at 5.0 s warns and sets the end
  // to 6.0; one at 5.5 moves it to 6.5 in silence; one at 7.0 warns again.
  const bool episode = now >= retryAt_;
  retryAt_ = now + kBackOffNs;
  if (episode) LogWarn("ray tracing: {} not allocated (out of video memory), tried again in 1 s", what);
}

D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO D3D12RayTracing::Prebuild(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  device5_->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
  return info;
}

bool D3D12RayTracing::CreateStructure(std::uint64_t size, D3D12_RESOURCE_STATES state, const char* name,
                                      StructureBuffer& out) {
  // Cleared first, so a failure leaves it empty. What it held is not released here, so a caller
  // retires that beforehand.
  out = StructureBuffer{};
  ID3D12Resource* resource = nullptr;
  Allocation* allocation = nullptr;
  if (!device_.CreateBufferResource(size, state, true, &resource, &allocation, name)) return false;
  // Attach takes over the reference the creation returned; an assignment would add a second one
  // and the resource would never be freed.
  out.resource.Attach(resource);
  out.allocation = allocation;
  out.size = size;
  out.address = resource->GetGPUVirtualAddress();
  return true;
}

bool D3D12RayTracing::EnsureStructureBuffer(FrameSlot& slot, StructureBuffer& buffer, std::uint64_t size,
                                            D3D12_RESOURCE_STATES state, const char* name) {
  // A larger buffer is kept when less is needed, so the buffers settle at the highest demand.
  if (buffer.resource && buffer.size >= size) return true;
  // Work recorded earlier in this Build may still use the old buffer.
  if (buffer.resource) slot.retired.push_back(std::move(buffer));
  // Whatever the move left behind is cleared, so the buffer is truly empty if the creation below
  // fails.
  buffer = StructureBuffer{};
  // The size is grown beyond the need so that a slowly rising demand does not make a new buffer
  // every frame.
  return CreateStructure(RtGrownSize(size, kStructureAlign), state, name, buffer);
}

// A new structure is returned as soon as its build is queued, before the GPU has made it. That
// holds because Build records the queue ahead of the top-level build that reads it, and takes the
// entry back when the recording fails.
const StaticBlas* D3D12RayTracing::GetStaticBlas(CommandListImpl& cmd, const GpuMesh& mesh, std::uint32_t submesh) {
  std::vector<StaticBlas>& entries = staticBlas_[&mesh];
  // The resize can move the entries, so pointers into this vector from before the call are not to
  // be used after it.
  if (entries.size() < mesh.submeshes.size()) entries.resize(mesh.submeshes.size());
  if (submesh >= entries.size() || submesh >= mesh.submeshes.size()) return nullptr;
  StaticBlas& entry = entries[submesh];
  if (entry.resource) return &entry;
  if (entry.failed) return nullptr;

  const SubMesh& sub = mesh.submeshes[submesh];
  // Counted from the buffer's size: 8800 bytes are 100 vertices.
  const std::uint64_t vertexCount = mesh.vertexBuffer.size / kVertexStride;
  const std::uint64_t vertices = AddressOf(mesh.vertexBuffer);
  const std::uint64_t indices = AddressOf(mesh.indexBuffer);
  // A base vertex at or past the end would make the count below wrap around, and the geometry
  // description holds 32-bit counts.
  if (sub.indexCount < 3 || sub.baseVertex >= vertexCount || vertexCount > UINT32_MAX) {
    entry.failed = true;
    return nullptr;
  }
  if (NowNs() < retryAt_) return nullptr;  // asked again after the back-off
  if (vertices == 0 || indices == 0) {
    entry.failed = true;
    return nullptr;
  }
  // The build reads both buffers, so they have to be in a readable state before it is recorded.
  cmd.TransitionMeshBuffers(mesh.vertexBuffer, mesh.indexBuffer);
  BuildRequest request;
  // Indices are relative to the base vertex, so the start address moves and the count shrinks with
  // it. With base vertex 10 of 100, the vertices start 880 bytes in and 90 remain; first index 30
  // starts 120 bytes in.
  request.geometry = Triangles(vertices + sub.baseVertex * kVertexStride, kVertexStride, vertexCount - sub.baseVertex,
                               indices + std::uint64_t{sub.firstIndex} * 4, sub.indexCount);
  // Built once and traced for many frames, so a slower build is worth the faster rays.
  BottomLevel(request, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE);
  const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = Prebuild(request.build.Inputs);
  // At least 1 before rounding, so the buffer is never of size 0; a result of 1000 bytes takes
  // 1024.
  const std::uint64_t size = RtRoundUp(std::max<std::uint64_t>(info.ResultDataMaxSizeInBytes, 1), kStructureAlign);
  StructureBuffer made;
  if (!CreateStructure(size, kStructureState, "static BLAS", made)) {
    // The entry is not marked as failed, so it is asked for again when the back-off ends.
    BackOff("a static BLAS");
    return nullptr;
  }
  entry.resource = std::move(made.resource);
  entry.allocation = made.allocation;
  entry.size = size;
  entry.address = made.address;
  request.build.DestAccelerationStructureData = entry.address;
  request.scratchSize = info.ScratchDataSizeInBytes;
  // Lets Build find the entry again if the queued build can't be recorded.
  request.ownerMesh = &mesh;
  request.ownerSubmesh = submesh;
  requests_.push_back(request);
  // UndoStatic takes back these same three amounts, so the two have to stay in step.
  ++stats_.staticStructures;
  stats_.staticTriangles += sub.indexCount / 3;
  stats_.staticBytes += size;
  return &entry;
}

// Build calls this up to three times: for static structures, for skinned ones with the effects,
// and for the top level, as each step reads the results of the one before.
bool D3D12RayTracing::ExecuteBuilds(ID3D12GraphicsCommandList4* list4, CommandListImpl& cmd, FrameSlot& slot) {
  if (requests_.empty()) return true;
  std::vector<std::uint64_t> scratch(requests_.size());
  for (std::size_t i = 0; i < requests_.size(); ++i) scratch[i] = requests_[i].scratchSize;
  // Gives every request an offset in the scratch buffer and a batch number, so that builds of one
  // batch don't share scratch memory and can overlap on the GPU.
  const RtScratchPlan plan = PlanRtScratch(scratch, kStructureAlign);
  if (!EnsureStructureBuffer(slot, slot.scratch, plan.budget, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                             "ray tracing scratch")) {
    BackOff("the build scratch buffer");
    // The requests are left in place because Build reads from them which static entries it has to
    // undo.
    return false;
  }
  const std::uint64_t base = slot.scratch.address;
  // A barrier follows the last request of each batch: batches 0, 0, 1, 1, 1 have one after the
  // second request and one after the fifth.
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    BuildRequest& request = requests_[i];
    if (request.build.Inputs.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) {
      request.build.Inputs.pGeometryDescs = &request.geometry;
    }
    request.build.ScratchAccelerationStructureData = base + plan.offsets[i];
    list4->BuildRaytracingAccelerationStructure(&request.build, 0, nullptr);
    // The batch's results before the next batch reuses the scratch, and
    // before whatever reads them.
    if (i + 1 == requests_.size() || plan.batches[i + 1] != plan.batches[i]) cmd.MemoryBarrier(0, 0, 0, 0);
  }
  // Adds up over the calls of one Build, which sets it to 0 at its start.
  stats_.structuresBuilt += static_cast<std::uint32_t>(requests_.size());
  requests_.clear();
  return true;
}

// Works in two stages: a compute dispatch per (mesh, skin) pair writes the posed positions, then
// each instance gets a structure over its submesh's part of them. An instance that falls out on
// the way keeps address 0 and is left out of the top level.
void D3D12RayTracing::BuildSkinned(CommandListImpl& cmd, FrameSlot& slot, std::span<const RtInstance> instances) {
  jobs_.clear();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const RtInstance& r = instances[i];
    // Skin -1 marks a static instance, which Build has already dealt with.
    if (r.mesh == nullptr || r.skin == -1) continue;
    const auto skin = static_cast<std::uint32_t>(r.skin);
    std::size_t j = 0;
    while (j < jobs_.size() && !(jobs_[j].mesh == r.mesh && jobs_[j].skin == skin)) ++j;
    if (j == jobs_.size()) {
      const std::uint64_t count = r.mesh->vertexBuffer.size / kVertexStride;
      if (count == 0 || count > UINT32_MAX) continue;
      jobs_.push_back({r.mesh, skin, total, static_cast<std::uint32_t>(count), false});
      // Each pair's positions start on a 256-byte boundary: 100 vertices take 1200 bytes, so the
      // next pair starts at 1280.
      total += RtRoundUp(count * kSkinnedStride, kStructureAlign);
    }
    jobOf_[i] = static_cast<std::int32_t>(j);
  }
  // Reset before the early return, so a frame without skinned instances does not show the last
  // one's numbers.
  stats_.skinnedStructures = 0;
  stats_.skinnedVertices = 0;
  if (jobs_.empty()) return;

  if (slot.skinnedPositions.Empty() || slot.skinnedPositions.size < total) {
    BufferDesc desc;
    desc.size = RtGrownSize(total);
    desc.usage = kStorageUsage | kBuildInputUsage;
    desc.name = "ray tracing skinned positions";
    BufferResource made;
    if (!device_.CreateBuffer(desc, made)) {
      BackOff("the skinned positions");
      return;
    }
    // The old buffer may be named by work recorded for this slot, so it is destroyed at the slot's
    // next Build.
    if (!slot.skinnedPositions.Empty()) slot.toDestroy.push_back(slot.skinnedPositions);
    slot.skinnedPositions = made;
    // Needed only when the buffer changes; otherwise the set names it already.
    WriteWholeBuffer(slot.set, kSkinnedPositionsBinding, 0, made);
  }
  Buffer* positions = BufferOf(slot.skinnedPositions.handle);
  if (positions == nullptr) return;

  // A job whose vertices have no raw index would read another buffer's
  // bytes: it is not skinned, and its instances get no structure.
  std::vector<std::uint32_t> source(jobs_.size(), 0);
  for (std::size_t j = 0; j < jobs_.size(); ++j) {
    const std::optional<std::uint32_t> index = RawBufferIndex(jobs_[j].mesh->vertexBuffer);
    // The dispatch reads the vertices and the structure build the indices, so both are moved
    // before either is recorded.
    cmd.TransitionMeshBuffers(jobs_[j].mesh->vertexBuffer, jobs_[j].mesh->indexBuffer);
    if (index) {
      source[j] = *index;
      jobs_[j].skinned = true;
    }
  }
  // The shader writes through an unordered access view, which needs this state.
  cmd.TransitionBuffer(*positions, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  cmd.BindPipeline(1, skinPipeline_);
  cmd.BindSets(1, pipelineLayout_, 2, {&slot.set, 1});
  for (std::size_t j = 0; j < jobs_.size(); ++j) {
    const SkinJob& job = jobs_[j];
    if (!job.skinned) continue;
    const std::uint32_t push[6] = {source[j], 0, 0, static_cast<std::uint32_t>(job.offset), job.vertexCount,
                                   job.skin};
    cmd.PushConstants(pipelineLayout_, kPushStages, 0, sizeof(push), push);
    // Rounded up so that the last part group is not lost: 64 vertices take one group, 65 take two.
    cmd.Dispatch((job.vertexCount + kSkinGroup - 1) / kSkinGroup, 1, 1);
    stats_.skinnedVertices += job.vertexCount;
  }
  // The state DirectX requires for geometry that a build reads; the transition also makes the
  // builds wait for the skinning writes.
  cmd.TransitionBuffer(*positions, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);

  // One structure per instance, in the slot's one skinned structure buffer.
  const std::uint64_t positionsAddress = AddressOf(slot.skinnedPositions);
  // Requests from here on belong to this method, which fills in their targets or drops them at the
  // end.
  const std::size_t first = requests_.size();
  std::vector<std::uint64_t> places;
  std::vector<std::size_t> owners;
  std::uint64_t pool = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    // Leaves out static instances and those whose mesh gave no usable vertex count.
    if (jobOf_[i] < 0) continue;
    const RtInstance& r = instances[i];
    const SkinJob& job = jobs_[static_cast<std::size_t>(jobOf_[i])];
    if (!job.skinned || r.submesh >= r.mesh->submeshes.size()) continue;
    const SubMesh& sub = r.mesh->submeshes[r.submesh];
    const std::uint64_t indices = AddressOf(r.mesh->indexBuffer);
    if (sub.indexCount < 3 || sub.baseVertex >= job.vertexCount || indices == 0) continue;
    BuildRequest request;
    // For a pair at offset 1280 and base vertex 10, the positions start 1280 + 120 = 1400 bytes
    // into the buffer.
    request.geometry = Triangles(positionsAddress + job.offset + sub.baseVertex * kSkinnedStride, kSkinnedStride,
                                 job.vertexCount - sub.baseVertex, indices + std::uint64_t{sub.firstIndex} * 4,
                                 sub.indexCount);
    // Made anew every frame, so build time counts for more than trace speed.
    BottomLevel(request, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD);
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = Prebuild(request.build.Inputs);
    request.scratchSize = info.ScratchDataSizeInBytes;
    places.push_back(pool);
    owners.push_back(i);
    pool += RtRoundUp(std::max<std::uint64_t>(info.ResultDataMaxSizeInBytes, 1), kStructureAlign);
    requests_.push_back(request);
  }
  if (places.empty()) return;
  // The buffer can be sized only after every structure's size is known, so the targets are filled
  // in by a second pass below.
  if (!EnsureStructureBuffer(slot, slot.skinnedBlas, pool, kStructureState, "skinned BLAS")) {
    // Takes back this method's requests alone. They have no target address yet and must not be
    // recorded.
    requests_.resize(first);
    BackOff("the skinned BLAS");
    return;
  }
  for (std::size_t k = 0; k < places.size(); ++k) {
    const std::uint64_t destination = slot.skinnedBlas.address + places[k];
    requests_[first + k].build.DestAccelerationStructureData = destination;
    // From here the instance counts as traceable; Build resets it to 0 if recording the builds
    // fails.
    blasAddress_[owners[k]] = destination;
    ++stats_.skinnedStructures;
  }
}

// Puts all effect triangles of the frame into one structure in world order of the lists given,
// with buffers of the slot's own, since they are rewritten at every Build. On 0 nothing was
// queued.
std::uint64_t D3D12RayTracing::BuildEffects(CommandListImpl& cmd, FrameSlot& slot) {
  stats_.effectTriangles = 0;
  const std::size_t triangles = effectIndices_.size() / 3;
  // The last test keeps triangles * 3 within the 32-bit index count.
  if (triangles == 0 || effectVertices_.empty() || triangles > UINT32_MAX / 3) return 0;
  const std::uint64_t vertexBytes = effectVertices_.size() * kVertexStride;
  const std::uint64_t indexBytes = effectIndices_.size() * sizeof(std::uint32_t);
  // Keeps a buffer that is large enough and otherwise replaces it. The old one goes on the slot's
  // destroy list, where Build also takes back its raw index.
  const auto ensure = [&](BufferResource& buffer, std::uint64_t bytes, const char* name) {
    if (!buffer.Empty() && buffer.size >= bytes) return true;
    BufferDesc desc;
    desc.size = RtGrownSize(bytes);
    desc.usage = kStorageUsage | kBuildInputUsage;
    desc.upload = true;
    desc.placement = 1;  // shaders and builds only read it: kept with a CPU copy
    desc.name = name;
    BufferResource made;
    if (!device_.CreateBuffer(desc, made)) return false;
    if (!buffer.Empty()) slot.toDestroy.push_back(buffer);
    buffer = made;
    return true;
  };
  if (!ensure(slot.effectVertexBuffer, vertexBytes, "ray tracing effect vertices") ||
      !ensure(slot.effectIndexBuffer, indexBytes, "ray tracing effect indices")) {
    return 0;
  }
  if (slot.effectVertexBuffer.mapped == nullptr || slot.effectIndexBuffer.mapped == nullptr) return 0;
  // Overwriting in place is allowed because the slot's previous frame has finished on the GPU.
  std::memcpy(slot.effectVertexBuffer.mapped, effectVertices_.data(), vertexBytes);
  std::memcpy(slot.effectIndexBuffer.mapped, effectIndices_.data(), indexBytes);
  device_.FlushBuffer(slot.effectVertexBuffer, 0, vertexBytes);
  device_.FlushBuffer(slot.effectIndexBuffer, 0, indexBytes);
  const std::uint64_t vertices = AddressOf(slot.effectVertexBuffer);
  const std::uint64_t indices = AddressOf(slot.effectIndexBuffer);
  if (vertices == 0 || indices == 0) return 0;
  cmd.TransitionMeshBuffers(slot.effectVertexBuffer, slot.effectIndexBuffer);
  BuildRequest request;
  request.geometry = Triangles(vertices, kVertexStride, vertexBytes / kVertexStride, indices,
                               static_cast<std::uint32_t>(triangles * 3));
  BottomLevel(request, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD);
  const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = Prebuild(request.build.Inputs);
  const std::uint64_t size = RtRoundUp(std::max<std::uint64_t>(info.ResultDataMaxSizeInBytes, 1), kStructureAlign);
  if (!EnsureStructureBuffer(slot, slot.effectsBlas, size, kStructureState, "effects BLAS")) return 0;
  request.build.DestAccelerationStructureData = slot.effectsBlas.address;
  request.scratchSize = info.ScratchDataSizeInBytes;
  requests_.push_back(request);
  // Set last, so the count stays 0 on every path that queued nothing.
  stats_.effectTriangles = static_cast<std::uint32_t>(triangles);
  return slot.effectsBlas.address;
}

// The need counts all instances passed in, traced or not, which makes it an upper limit for what
// WriteInstances writes.
bool D3D12RayTracing::EnsureInstanceBuffers(std::uint32_t slotIndex, std::size_t needed) {
  FrameSlot& slot = slots_[slotIndex];
  if (!slot.instances.Empty() && !slot.instanceData.Empty() && needed <= slot.capacity) return true;
  // Doubling from 1024, a need of 3000 gives 4096. An empty scene still gets the first 1024.
  std::uint64_t capacity = kFirstCapacity;
  while (capacity < needed) capacity *= 2;
  BufferResource instances;
  BufferResource records;
  // The limit is 16777215, so the largest capacity doubling can reach is 8388608.
  bool made = capacity <= 0xFFFFFFu;  // instance IDs have 24 bits
  if (made) {
    BufferDesc desc;
    desc.size = capacity * kRtNativeInstanceBytes;
    desc.usage = kBuildInputUsage;
    desc.upload = true;
    desc.name = "ray tracing instances";
    made = device_.CreateBuffer(desc, instances);
  }
  if (made) {
    BufferDesc desc;
    desc.size = capacity * sizeof(RtInstanceData);
    desc.usage = kStorageUsage;
    desc.upload = true;
    desc.placement = 1;  // shaders only read it: kept with a CPU copy
    desc.name = "ray tracing records";
    made = device_.CreateBuffer(desc, records);
  }
  // Both are filled through their mapped pointers, so a buffer without one is as useless as none.
  // The slot keeps its old pair on failure.
  if (!made || instances.mapped == nullptr || records.mapped == nullptr) {
    device_.DestroyBuffer(instances);
    device_.DestroyBuffer(records);
    BackOff("the TLAS instance buffers");
    return false;
  }
  // The larger capacity also makes Build replace the top-level structure, and binding 1 is written
  // again after that.
  ReplaceInstanceBuffers(slotIndex, instances, records, static_cast<std::uint32_t>(capacity));
  return true;
}

// Writes the native instances and the shader's records side by side without gaps. Both use the
// running number n and not the position in the input, so skipped instances don't shift a record
// away from its instance.
std::uint32_t D3D12RayTracing::WriteInstances(CommandListImpl& cmd, FrameSlot& slot,
                                              std::span<const RtInstance> instances, std::uint64_t effectsAddress) {
  auto* native = static_cast<unsigned char*>(slot.instances.mapped);
  auto* records = static_cast<RtInstanceData*>(slot.instanceData.mapped);
  std::uint32_t n = 0;
  // Instances of one mesh usually follow each other: its indices are looked
  // up and its buffers moved to the read state once per run of them.
  const GpuMesh* runMesh = nullptr;
  std::optional<std::uint32_t> vertices;
  std::optional<std::uint32_t> indices;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const RtInstance& r = instances[i];
    // A mask of 0 matches no ray, so such an instance would only cost build time.
    if (blasAddress_[i] == 0 || r.mask == 0) continue;
    if (r.mesh != runMesh) {
      runMesh = r.mesh;
      vertices = RawBufferIndex(r.mesh->vertexBuffer);
      indices = RawBufferIndex(r.mesh->indexBuffer);
      cmd.TransitionMeshBuffers(r.mesh->vertexBuffer, r.mesh->indexBuffer);
    }
    // Without raw indices the shaders would read another buffer's bytes at
    // this instance's offsets: it is left out.
    if (!vertices || !indices) continue;
    // In range without a check: an instance has an address only if its submesh was checked when
    // the structure was queued.
    const SubMesh& sub = r.mesh->submeshes[r.submesh];
    WriteTlasInstance(native + std::size_t{n} * kRtNativeInstanceBytes, r, n, blasAddress_[i]);
    records[n] = MakeRtInstanceData(r, *vertices, *indices, sub.firstIndex, sub.baseVertex);
    ++n;
  }
  // The effects come last, in the extra place Build asked for in the instance buffers.
  if (effectsAddress != 0) {
    const std::optional<std::uint32_t> vertices = RawBufferIndex(slot.effectVertexBuffer);
    const std::optional<std::uint32_t> indices = RawBufferIndex(slot.effectIndexBuffer);
    if (vertices && indices) {
      WriteEffectsTlasInstance(native + std::size_t{n} * kRtNativeInstanceBytes, n, effectMask_, effectsAddress);
      records[n] = MakeRtEffectsData(*vertices, *indices);
      ++n;
    }
  }
  return n;
}

// Records everything the slot needs for tracing into the list, from the lowest level up. Failing
// static, skinned or effect builds only leave their instances out; without instance buffers or a
// top-level structure it returns false and the slot is not ready.
bool D3D12RayTracing::Build(gpu::CommandList& list, std::uint32_t slotIndex, std::span<const RtInstance> instances) {
  if (slotIndex >= kRtFrameSlots || !initialised_ || !list.IsD3D12()) return false;
  auto& cmd = static_cast<CommandListImpl&>(list);
  ComPtr<ID3D12GraphicsCommandList4> list4;
  // The build command exists from ID3D12GraphicsCommandList4 on.
  if (cmd.Native() == nullptr ||
      FAILED(cmd.Native()->QueryInterface(__uuidof(ID3D12GraphicsCommandList4),
                                          reinterpret_cast<void**>(list4.GetAddressOf())))) {
    return false;
  }
  AllocationScope label("ray tracing");
  FrameSlot& slot = slots_[slotIndex];
  // Cleared before any step that can fail, so no early return leaves last time's structures marked
  // as usable.
  slot.ready = false;

  // The slot's previous frame has finished: what this slot replaced then
  // can go.
  for (StructureBuffer& b : slot.retired) Release(b);
  slot.retired.clear();
  for (BufferResource& b : slot.toDestroy) {
    // Before the buffer is destroyed, because the index is looked up through its native resource.
    ReleaseRawBufferIndex(b);
    device_.DestroyBuffer(b);
  }
  slot.toDestroy.clear();
  stats_.structuresBuilt = 0;
  list.BeginLabel("ray tracing structures");

  // Static instances: their shared structures, built once.
  requests_.clear();
  // Address 0 keeps an instance out of the top level, so whatever no step below fills in is
  // skipped.
  blasAddress_.assign(instances.size(), 0);
  jobOf_.assign(instances.size(), -1);
  // The entries of the run of instances of one mesh are held here: built
  // ones need no lookup.
  const GpuMesh* runMesh = nullptr;
  const StaticBlas* runEntries = nullptr;
  std::size_t runCount = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const RtInstance& r = instances[i];
    if (r.mesh == nullptr || r.skin != -1) continue;
    // An entry without a resource goes the long way through GetStaticBlas, which decides between
    // building it, waiting and giving up.
    if (r.mesh == runMesh && r.submesh < runCount && runEntries[r.submesh].resource) {
      blasAddress_[i] = runEntries[r.submesh].address;
      continue;
    }
    if (const StaticBlas* entry = GetStaticBlas(cmd, *r.mesh, r.submesh)) blasAddress_[i] = entry->address;
    // Fetched after the call, since GetStaticBlas may have made or resized this vector.
    const std::vector<StaticBlas>& entries = staticBlas_[r.mesh];
    runMesh = r.mesh;
    runEntries = entries.data();
    runCount = entries.size();
  }
  // Noted before ExecuteBuilds, which empties the request list when it succeeds.
  slot.madeStatic.clear();
  for (const BuildRequest& request : requests_) {
    if (request.ownerMesh != nullptr) slot.madeStatic.emplace_back(request.ownerMesh, request.ownerSubmesh);
  }
  // Static builds are recorded on their own first, so that a later failure with skinned or effect
  // structures does not cost them.
  if (!ExecuteBuilds(list4.Get(), cmd, slot)) {
    // This Build's new structures are undone; they are made again later.
    std::vector<std::uint64_t> undone;
    for (const BuildRequest& request : requests_) {
      if (request.ownerMesh == nullptr) continue;
      StaticBlas& entry = staticBlas_[request.ownerMesh][request.ownerSubmesh];
      // Remembered before the undo, which clears it.
      undone.push_back(entry.address);
      UndoStatic(*request.ownerMesh, request.ownerSubmesh, entry);
    }
    requests_.clear();
    slot.madeStatic.clear();
    // Instances were given the new addresses above. Those of undone structures are set back to 0,
    // while structures from earlier frames stay traceable.
    for (std::uint64_t& address : blasAddress_) {
      if (address != 0 && std::find(undone.begin(), undone.end(), address) != undone.end()) address = 0;
    }
  }

  // Skinned instances, then the effects soup.
  BuildSkinned(cmd, slot, instances);
  std::uint64_t effectsAddress = BuildEffects(cmd, slot);
  // Both kinds wait in the same queue, so a failure drops the skinned instances and the effects
  // together; static instances still go on.
  if (!ExecuteBuilds(list4.Get(), cmd, slot)) {
    for (std::size_t i = 0; i < instances.size(); ++i) {
      if (jobOf_[i] >= 0) blasAddress_[i] = 0;
    }
    stats_.effectTriangles = 0;
    effectsAddress = 0;
    requests_.clear();
  }

  // Instance buffers, doubled from 1024 when too small.
  if (!EnsureInstanceBuffers(slotIndex, instances.size() + (effectsAddress != 0 ? 1 : 0))) {
    list.EndLabel();
    // The static builds recorded so far remain in the list and in the cache, so the next Build
    // need not repeat them.
    return false;
  }
  const std::uint32_t n = WriteInstances(cmd, slot, instances, effectsAddress);
  stats_.instances = n;
  device_.FlushBuffer(slot.instanceData, 0, std::uint64_t{n} * sizeof(RtInstanceData));

  // The top-level structure, sized for the capacity.
  BuildRequest top;
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& in = top.build.Inputs;
  in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
  in.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
  in.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
  in.InstanceDescs = AddressOf(slot.instances);
  if (!slot.tlas.resource || slot.tlasCapacity < slot.capacity) {
    // Sized for the full capacity, so instances can come and go from frame to frame without a new
    // structure.
    in.NumDescs = slot.capacity;
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = Prebuild(in);
    StructureBuffer tlas;
    if (!CreateStructure(RtRoundUp(std::max<std::uint64_t>(info.ResultDataMaxSizeInBytes, 1), kStructureAlign),
                         kStructureState, "TLAS", tlas)) {
      BackOff("the TLAS");
      list.EndLabel();
      return false;
    }
    ReplaceTlas(slotIndex, std::move(tlas), slot.capacity);
  }
  // The build itself takes just the entries written, which fit because n does not exceed the
  // capacity. With n = 0 it still runs and gives an empty structure that every ray misses.
  in.NumDescs = n;
  const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = Prebuild(in);
  top.build.DestAccelerationStructureData = slot.tlas.address;
  top.scratchSize = info.ScratchDataSizeInBytes;
  // Copying this request is fine without fixing a pointer: the instances are named by GPU address,
  // not by a pointer into the request.
  requests_.push_back(top);
  if (!ExecuteBuilds(list4.Get(), cmd, slot)) {
    requests_.clear();
    list.EndLabel();
    return false;
  }
  // The set is written again only after a replacement; an unchanged structure is rebuilt at the
  // same address.
  if (!slot.tlasDescriptorValid) WriteTlasDescriptors(slotIndex);
  slot.ready = true;
  list.EndLabel();
  return true;
}

}  // namespace

// Returns null when the device is not a DirectX 12 one or can't trace rays. The object returned
// still needs Init before it does anything.
std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device& device) {
  const DeviceInfo* info = device.Capabilities();
  if (info == nullptr || info->backend != Backend::D3D12 || !info->rayTracing) return nullptr;
  // The capabilities alone don't prove the type, so a device object of another class gives null
  // here instead of a bad cast.
  auto* d3d12 = dynamic_cast<DeviceImpl*>(&device);
  if (d3d12 == nullptr) return nullptr;
  return std::make_unique<D3D12RayTracing>(*d3d12);
}

}  // namespace hv::gpu::d3d12
