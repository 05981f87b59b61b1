// The DirectX 12 ray tracer: the set layout with the raw buffer array, the
// pool, both frame slots' sets with their two fixed buffers, the pipeline
// layout and the skinning pipeline, the raw buffer indices, the descriptor
// writes, mesh release and shutdown, over the DirectX 12 device's own
// operations (the layouts in d3d12_ray_tracing_parts.h).
//
// The per-frame acceleration-structure build is not here yet: Build records
// nothing and leaves the slot not ready, so the scene renderer clears its
// ray-traced state for the frame.
#include "render/rt/d3d12_ray_tracing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/d3d12/descriptor_sets.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/resources.h"
#include "render/rt/d3d12_ray_tracing_parts.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/gpu_mesh.h"

namespace hv::gpu::d3d12 {
namespace {

using Microsoft::WRL::ComPtr;

constexpr std::uint32_t kFragment = 16;
constexpr std::uint32_t kTraceStages = 48;    // fragment and compute
constexpr std::uint32_t kPushStages = 0x31;   // vertex, fragment and compute
constexpr std::uint32_t kGeneralLayout = 1;   // VK_IMAGE_LAYOUT_GENERAL
constexpr std::uint32_t kShaderReadLayout = 5;  // VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
constexpr std::uint64_t kWholeBuffer = ~std::uint64_t{0};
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
constexpr std::uint32_t kInstanceDataBinding = 1;
constexpr std::uint32_t kRawBufferBinding = 2;
constexpr std::uint32_t kFullTierBinding = 8;
constexpr std::uint32_t kLightRemapBinding = 13;

// One frame slot's objects. The set and the two fixed buffers live from
// Init to Shutdown; the rest belongs to the per-frame build.
struct FrameSlot {
  BufferResource instances;     // "ray tracing instances": native instance descriptions
  BufferResource instanceData;  // "ray tracing records": binding 1
  std::uint32_t capacity = 0;
  StructureBuffer tlas;
  std::uint32_t tlasCapacity = 0;
  StructureBuffer scratch;
  BufferResource skinnedPositions;
  StructureBuffer skinnedBlas;
  BufferResource effectVertexBuffer;
  BufferResource effectIndexBuffer;
  StructureBuffer effectsBlas;
  std::vector<StructureBuffer> retired;   // released at the slot's next build
  std::vector<BufferResource> toDestroy;  // destroyed at the slot's next build
  std::uint64_t set = 0;
  BufferResource fullTier;    // binding 8, 4096 bytes, device-local
  BufferResource lightRemap;  // binding 13, 256 x int32, host-visible
  bool tlasDescriptorValid = false;
  bool ready = false;
};

// One submesh's static structure: empty until built, or failed (never
// asked again until its mesh is forgotten).
struct StaticBlas {
  ComPtr<ID3D12Resource> resource;
  Allocation* allocation = nullptr;
  std::uint64_t size = 0;
  std::uint64_t address = 0;
  bool failed = false;
};

class D3D12RayTracing final : public RayTracing, public D3D12RayTracingParts {
 public:
  explicit D3D12RayTracing(DeviceImpl& device) : device_(device), staticBlas_(8), rawIndex_(8) {
    staticBlas_.max_load_factor(1.0f);
    rawIndex_.max_load_factor(1.0f);
  }
  ~D3D12RayTracing() override { Shutdown(); }
  D3D12RayTracing(const D3D12RayTracing&) = delete;
  D3D12RayTracing& operator=(const D3D12RayTracing&) = delete;

  bool Init(gpu::Device& device, std::uint64_t sceneSetLayout0, std::uint64_t sceneSetLayout1) override;
  void Shutdown() override;
  void ForgetMesh(const GpuMesh& mesh) override;
  bool Build(gpu::CommandList& list, std::uint32_t slot, std::span<const RtInstance> instances) override;
  void SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                     int mask) override;
  bool IsReady(std::uint32_t slot) const override { return slot < kRtFrameSlots && slots_[slot].ready; }
  bool CanTrace(std::uint32_t slot) const override;
  void WriteSampledImage(std::uint64_t view, std::uint64_t sampler) override;
  void WriteOcclusionImages(std::span<const std::uint64_t> views) override;
  void WriteImages(std::span<const std::uint64_t> views) override;
  void WritePathImages(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) override;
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
  const RtStats* Stats() const override { return &stats_; }

  std::uint32_t RawBufferIndex(const BufferResource& buffer) override;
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
  void ReleaseSlot(FrameSlot& slot);
  // The native resource a buffer handle stands for; null for none.
  static ID3D12Resource* NativeOf(const BufferResource& buffer);

  DeviceImpl& device_;
  ComPtr<ID3D12Device5> device5_;
  std::uint64_t setLayout_ = 0;
  std::uint64_t pool_ = 0;
  std::uint64_t pipelineLayout_ = 0;
  std::uint64_t skinPipeline_ = 0;
  std::array<FrameSlot, kRtFrameSlots> slots_{};
  std::unordered_map<const GpuMesh*, std::vector<StaticBlas>> staticBlas_;
  std::unordered_map<const ID3D12Resource*, std::uint32_t> rawIndex_;
  std::vector<std::uint32_t> rawFree_;  // reused last in, first out
  std::uint32_t rawNext_ = 0;
  std::vector<RtEffectVertex> effectVertices_;
  std::vector<std::uint32_t> effectIndices_;
  std::uint8_t effectMask_ = kDefaultEffectMask;
  RtStats stats_{};
  std::int64_t retryAt_ = 0;  // steady nanoseconds: the out-of-memory back-off's end
  bool initialised_ = false;
};

bool D3D12RayTracing::Init(gpu::Device&, std::uint64_t sceneSetLayout0, std::uint64_t sceneSetLayout1) {
  ID3D12Device* native = device_.NativeDevice();
  void** out = reinterpret_cast<void**>(device5_.ReleaseAndGetAddressOf());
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
  pipelineLayout.setLayouts = {sceneSetLayout0, sceneSetLayout1, setLayout_};
  pipelineLayout.pushConstantSize = kRtPushConstantBytes;
  pipelineLayout.pushConstantStages = kPushStages;
  pipelineLayout_ = device_.CreatePipelineLayout(pipelineLayout);

  for (FrameSlot& slot : slots_) {
    if (!InitSlot(slot)) return false;
  }

  ComputePipelineDesc skin;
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

bool D3D12RayTracing::InitSlot(FrameSlot& slot) {
  slot.set = device_.AllocateSet(pool_, setLayout_, 0);
  if (slot.set == 0) return false;

  AllocationScope label("ray tracing");
  BufferDesc fullTier;
  fullTier.size = kRtFullTierBufferBytes;
  fullTier.usage = 0x23;  // storage, transfer source and destination
  fullTier.name = "ray tracing light state";
  if (!device_.CreateBuffer(fullTier, slot.fullTier)) return false;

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
  device_.FlushBuffer(slot.lightRemap, 0, remapBytes);

  const DescriptorBufferInfo buffers[] = {{slot.fullTier.handle, 0, kWholeBuffer},
                                          {slot.lightRemap.handle, 0, kWholeBuffer}};
  const DescriptorWrite writes[] = {
      {.set = slot.set, .binding = kFullTierBinding, .descriptorType = kTypeStorageBuffer,
       .buffers = {&buffers[0], 1}},
      {.set = slot.set, .binding = kLightRemapBinding, .descriptorType = kTypeStorageBuffer,
       .buffers = {&buffers[1], 1}},
  };
  device_.UpdateSets(writes);
  return true;
}

ID3D12Resource* D3D12RayTracing::NativeOf(const BufferResource& buffer) {
  const Buffer* record = BufferOf(buffer.handle);
  return record != nullptr ? record->resource.Get() : nullptr;
}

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
  entry = StaticBlas{};
}

void D3D12RayTracing::ReleaseSlot(FrameSlot& slot) {
  for (StructureBuffer* b : {&slot.tlas, &slot.scratch, &slot.skinnedBlas, &slot.effectsBlas}) Release(*b);
  for (StructureBuffer& b : slot.retired) Release(b);
  for (BufferResource* b : {&slot.instances, &slot.instanceData, &slot.skinnedPositions, &slot.effectVertexBuffer,
                            &slot.effectIndexBuffer, &slot.fullTier, &slot.lightRemap}) {
    device_.DestroyBuffer(*b);
  }
  for (BufferResource& b : slot.toDestroy) device_.DestroyBuffer(b);
  slot = FrameSlot{};
}

void D3D12RayTracing::Shutdown() {
  if (!initialised_ && pipelineLayout_ == 0) return;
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
  rawIndex_.clear();
  rawFree_.clear();
  rawNext_ = 0;
  effectVertices_.clear();
  effectIndices_.clear();
  effectMask_ = kDefaultEffectMask;
  initialised_ = false;
}

void D3D12RayTracing::ForgetMesh(const GpuMesh& mesh) {
  const auto has = [this](const BufferResource& b) {
    ID3D12Resource* native = NativeOf(b);
    return native != nullptr && rawIndex_.count(native) != 0;
  };
  const auto cached = staticBlas_.find(&mesh);
  if (!has(mesh.vertexBuffer) && !has(mesh.indexBuffer) && cached == staticBlas_.end()) return;
  device_.WaitIdle();
  if (cached != staticBlas_.end()) {
    for (StaticBlas& entry : cached->second) Release(entry);
    staticBlas_.erase(cached);
  }
  ReleaseRawBufferIndex(mesh.vertexBuffer);
  ReleaseRawBufferIndex(mesh.indexBuffer);
}

bool D3D12RayTracing::Build(gpu::CommandList&, std::uint32_t slot, std::span<const RtInstance>) {
  if (slot < kRtFrameSlots) slots_[slot].ready = false;
  return false;
}

void D3D12RayTracing::SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                                    int mask) {
  effectVertices_.assign(vertices.begin(), vertices.end());
  effectIndices_.assign(indices.begin(), indices.end());
  effectMask_ = static_cast<std::uint8_t>(static_cast<unsigned>(mask) & 0xFFu);
}

bool D3D12RayTracing::CanTrace(std::uint32_t slot) const {
  if (slot >= kRtFrameSlots) return false;
  if (slots_[slot].ready) return true;
  const auto now = static_cast<std::int64_t>(device_.Environment().RuntimeInUse().SteadyNanoseconds());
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
    for (std::size_t i = 0; i < n; ++i) WriteStorageImage(slot.set, static_cast<std::uint32_t>(3 + i), 0, views[i]);
  }
}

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
        WriteStorageImage(slot.set, 9, k - 2, views[i]);
      }
    }
  }
}

void D3D12RayTracing::WritePathImages(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) {
  const std::size_t n1 = std::min<std::size_t>(first.size(), kRtPathImagesFirst);
  const std::size_t n2 = std::min<std::size_t>(second.size(), kRtPathImagesSecond);
  for (const FrameSlot& slot : slots_) {
    if (slot.set == 0) continue;
    for (std::size_t i = 0; i < n1; ++i) WriteStorageImage(slot.set, 11, static_cast<std::uint32_t>(i), first[i]);
    for (std::size_t j = 0; j < n2; ++j) WriteStorageImage(slot.set, 12, static_cast<std::uint32_t>(j), second[j]);
  }
}

std::uint32_t D3D12RayTracing::RawBufferIndex(const BufferResource& buffer) {
  ID3D12Resource* native = NativeOf(buffer);
  if (native == nullptr) return 0;
  const auto found = rawIndex_.find(native);
  if (found != rawIndex_.end()) return found->second;
  std::uint32_t index = 0;
  if (!rawFree_.empty()) {
    index = rawFree_.back();
    rawFree_.pop_back();
  } else if (rawNext_ >= kRtRawBuffers) {
    // Index 0 is another buffer's descriptor, but within the array.
    LogError("ray tracing: more than {} mesh buffers for the raw buffer array", kRtRawBuffers);
    return 0;
  } else {
    index = rawNext_++;
  }
  rawIndex_.emplace(native, index);
  for (const FrameSlot& slot : slots_) {
    if (slot.set != 0) WriteWholeBuffer(slot.set, kRawBufferBinding, index, buffer);
  }
  return index;
}

void D3D12RayTracing::ReleaseRawBufferIndex(const BufferResource& buffer) {
  ID3D12Resource* native = NativeOf(buffer);
  if (native == nullptr) return;
  const auto found = rawIndex_.find(native);
  if (found == rawIndex_.end()) return;
  rawFree_.push_back(found->second);
  rawIndex_.erase(found);
}

void D3D12RayTracing::KeepStaticBlas(const GpuMesh& mesh, std::uint32_t submesh, StructureBuffer blas) {
  std::vector<StaticBlas>& entries = staticBlas_[&mesh];
  const std::size_t needed = std::max<std::size_t>(mesh.submeshes.size(), std::size_t{submesh} + 1);
  if (entries.size() < needed) entries.resize(needed);
  StaticBlas& entry = entries[submesh];
  Release(entry);
  entry.resource = std::move(blas.resource);
  entry.allocation = std::exchange(blas.allocation, nullptr);
  entry.size = blas.size;
  entry.address = blas.address;
}

void D3D12RayTracing::ReplaceTlas(std::uint32_t slot, StructureBuffer tlas, std::uint32_t capacity) {
  if (slot >= kRtFrameSlots) {
    Release(tlas);
    return;
  }
  FrameSlot& s = slots_[slot];
  // Work recorded earlier may still read the old structure.
  if (s.tlas.resource) s.retired.push_back(std::move(s.tlas));
  s.tlas = std::move(tlas);
  s.tlasCapacity = capacity;
  s.tlasDescriptorValid = false;
}

void D3D12RayTracing::ReplaceInstanceBuffers(std::uint32_t slot, const BufferResource& instances,
                                             const BufferResource& records, std::uint32_t capacity) {
  if (slot >= kRtFrameSlots) return;
  FrameSlot& s = slots_[slot];
  if (!s.instances.Empty()) s.toDestroy.push_back(s.instances);
  if (!s.instanceData.Empty()) s.toDestroy.push_back(s.instanceData);
  s.instances = instances;
  s.instanceData = records;
  s.capacity = capacity;
  s.tlasDescriptorValid = false;
}

void D3D12RayTracing::WriteTlasDescriptors(std::uint32_t slot) {
  if (slot >= kRtFrameSlots) return;
  FrameSlot& s = slots_[slot];
  const hv::gpu::d3d12::DescriptorSet* set = SetOf(s.set);
  if (set == nullptr || !s.tlas.resource) return;
  // Shader register 0 of the set: the first of its view slots.
  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_UNKNOWN;
  view.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.RaytracingAccelerationStructure.Location = s.tlas.address;
  device_.NativeDevice()->CreateShaderResourceView(nullptr, &view, device_.ViewHeap().Cpu(set->viewBase));
  WriteWholeBuffer(s.set, kInstanceDataBinding, 0, s.instanceData);
  s.tlasDescriptorValid = true;
}

}  // namespace

std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device& device) {
  const DeviceInfo* info = device.Capabilities();
  if (info == nullptr || info->backend != Backend::D3D12 || !info->rayTracing) return nullptr;
  auto* d3d12 = dynamic_cast<DeviceImpl*>(&device);
  if (d3d12 == nullptr) return nullptr;
  return std::make_unique<D3D12RayTracing>(*d3d12);
}

}  // namespace hv::gpu::d3d12
