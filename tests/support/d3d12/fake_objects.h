// The objects of the recording fake Direct3D 12 runtime (fake_runtime.h):
// the DXGI factory, adapters and outputs, the device with its queue,
// fences, allocators, command lists, heaps, descriptor heaps, resources,
// root signatures, info queue, DRED and debug layer. Each records its calls
// in the runtime and answers as the runtime's script says. Tests reach them
// through the interfaces the back end holds (FakeOf casts back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/d3d12/fake_defaults.h"

namespace hv::test::d3d12 {

// ------------------------------------------------------------------ DXGI

class FakeOutput final : public FakeUnknown<hv::dxgi::Output6> {
 public:
  FakeOutput(FakeRuntime& runtime, const FakeOutputScript& script);
  HRESULT STDMETHODCALLTYPE GetDesc(hv::dxgi::OutputDesc* desc) override;
  HRESULT STDMETHODCALLTYPE GetDesc1(hv::dxgi::OutputDesc1* desc) override;

 protected:
  bool Answers(const GUID& iid) const override;

 private:
  FakeOutputScript script_;
};

class FakeAdapter final : public FakeUnknown<hv::dxgi::Adapter1> {
 public:
  FakeAdapter(FakeRuntime& runtime, std::size_t index);
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, hv::dxgi::Output** output) override;
  HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID iid, std::int64_t* umdVersion) override;
  HRESULT STDMETHODCALLTYPE GetDesc1(hv::dxgi::AdapterDesc1* desc) override;
  // The runtime's adapter list entry this adapter stands for.
  std::size_t Index() const { return index_; }

 private:
  std::size_t index_;
};

// A flip-model swapchain: its back buffers are fake resources of the
// description's size and format (named by the caller, in the common state);
// Present answers the script's results and moves the back-buffer index on.
// ResizeBuffers fails with DXGI_ERROR_INVALID_CALL while a back buffer is
// still referenced outside the swapchain, as DXGI's does.
class FakeSwapchain final : public FakeUnknown<hv::dxgi::SwapChain4> {
 public:
  FakeSwapchain(FakeRuntime& runtime, ID3D12Device* device, const hv::dxgi::SwapChainDesc1& desc);
  ~FakeSwapchain() override;
  HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID iid, void** surface) override;
  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                          UINT flags) override;
  // PresentCount is the number of successful presents so far.
  HRESULT STDMETHODCALLTYPE GetFrameStatistics(hv::dxgi::FrameStatistics* statistics) override;
  UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override;
  HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(UINT colourSpace, UINT* support) override;
  HRESULT STDMETHODCALLTYPE SetColorSpace1(UINT colourSpace) override;
  HRESULT STDMETHODCALLTYPE SetHDRMetaData(UINT type, UINT size, void* metadata) override;

  const hv::dxgi::SwapChainDesc1& Desc() const { return desc_; }
  // The back buffer at an index (not referenced); null past the count.
  ID3D12Resource* Buffer(std::size_t index) const { return index < buffers_.size() ? buffers_[index] : nullptr; }
  UINT ColourSpace() const { return colourSpace_; }

 protected:
  bool Answers(const GUID& iid) const override;

 private:
  void MakeBuffers();
  void ReleaseBuffers();

  ID3D12Device* device_;  // referenced
  hv::dxgi::SwapChainDesc1 desc_;
  std::vector<ID3D12Resource*> buffers_;  // referenced
  UINT current_ = 0;
  UINT colourSpace_ = 0;
  UINT presentCount_ = 0;
};

class FakeFactory final : public FakeUnknown<hv::dxgi::Factory6> {
 public:
  FakeFactory(FakeRuntime& runtime, UINT flags);
  HRESULT STDMETHODCALLTYPE MakeWindowAssociation(void* window, UINT flags) override;
  HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, void* window,
                                                   const hv::dxgi::SwapChainDesc1* desc, const void* fullscreenDesc,
                                                   hv::dxgi::Output* restrictToOutput,
                                                   hv::dxgi::SwapChain1** swapchain) override;

  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, hv::dxgi::Adapter1** adapter) override;
  HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID iid, void** adapter) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(UINT feature, void* data, UINT size) override;
  HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT index, UINT preference, REFIID iid,
                                                       void** adapter) override;
  UINT Flags() const { return flags_; }

 protected:
  bool Answers(const GUID& iid) const override;

 private:
  UINT flags_;
};

// ------------------------------------------------------------ debug layer

class FakeDebug1 final : public FakeUnknown<ID3D12Debug1> {
 public:
  explicit FakeDebug1(FakeRuntime& runtime);
  void STDMETHODCALLTYPE EnableDebugLayer() override;
  void STDMETHODCALLTYPE SetEnableGPUBasedValidation(BOOL enable) override;
  void STDMETHODCALLTYPE SetEnableSynchronizedCommandQueueValidation(BOOL enable) override;
};

class FakeDebug final : public FakeUnknown<ID3D12Debug> {
 public:
  explicit FakeDebug(FakeRuntime& runtime);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  void STDMETHODCALLTYPE EnableDebugLayer() override;
};

class FakeDredSettings final : public FakeUnknown<ID3D12DeviceRemovedExtendedDataSettings> {
 public:
  explicit FakeDredSettings(FakeRuntime& runtime);
  void STDMETHODCALLTYPE SetAutoBreadcrumbsEnablement(D3D12_DRED_ENABLEMENT enablement) override;
  void STDMETHODCALLTYPE SetPageFaultEnablement(D3D12_DRED_ENABLEMENT enablement) override;
  void STDMETHODCALLTYPE SetWatsonDumpEnablement(D3D12_DRED_ENABLEMENT enablement) override;
};

class FakeInfoQueue final : public InfoQueueDefaults {
 public:
  explicit FakeInfoQueue(FakeRuntime& runtime);
  void STDMETHODCALLTYPE ClearStoredMessages() override;
  HRESULT STDMETHODCALLTYPE GetMessage(UINT64 index, D3D12_MESSAGE* message, SIZE_T* length) override;
  UINT64 STDMETHODCALLTYPE GetNumStoredMessages() override;
  HRESULT STDMETHODCALLTYPE AddStorageFilterEntries(D3D12_INFO_QUEUE_FILTER* filter) override;
};

// DRED's report, built from the runtime's script when asked.
class FakeDredData final : public DredDefaults {
 public:
  explicit FakeDredData(FakeRuntime& runtime);
  HRESULT STDMETHODCALLTYPE GetAutoBreadcrumbsOutput1(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1* output) override;
  HRESULT STDMETHODCALLTYPE GetPageFaultAllocationOutput1(D3D12_DRED_PAGE_FAULT_OUTPUT1* output) override;

 private:
  std::vector<D3D12_AUTO_BREADCRUMB_NODE1> nodes_;
  std::vector<std::uint32_t> done_;
  std::vector<std::vector<D3D12_DRED_BREADCRUMB_CONTEXT>> contexts_;
  std::vector<D3D12_DRED_ALLOCATION_NODE1> allocations_;
};

// ------------------------------------------------------------- the device

class FakeBlob final : public FakeUnknown<ID3DBlob> {
 public:
  FakeBlob(FakeRuntime& runtime, std::string bytes);
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

 private:
  std::string bytes_;
};

// A fence of a removed device (ID3D12Device5::RemoveDevice) reads as
// completed to UINT64_MAX from then on, as a real removal signals every
// fence of the device to that value.
class FakeFence final : public FenceDefaults {
 public:
  FakeFence(FakeRuntime& runtime, ID3D12Device* device, UINT64 initial, D3D12_FENCE_FLAGS flags);
  ~FakeFence() override;
  UINT64 STDMETHODCALLTYPE GetCompletedValue() override;
  HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 value, HANDLE event) override;
  HRESULT STDMETHODCALLTYPE Signal(UINT64 value) override;
  // Sets the completed value and signals an armed event it reaches.
  void Complete(UINT64 value);
  D3D12_FENCE_FLAGS Flags() const { return flags_; }

 private:
  // The completed value as the caller sees it: UINT64_MAX once the device
  // is removed.
  UINT64 Completed() const;

  UINT64 completed_;
  D3D12_FENCE_FLAGS flags_;
  HANDLE armed_ = nullptr;
  UINT64 armedValue_ = 0;
};

class FakeQueue final : public QueueDefaults {
 public:
  FakeQueue(FakeRuntime& runtime, ID3D12Device* device, const D3D12_COMMAND_QUEUE_DESC& desc);
  ~FakeQueue() override;
  void STDMETHODCALLTYPE ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) override;
  HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) override;
  HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* fence, UINT64 value) override;
  HRESULT STDMETHODCALLTYPE GetTimestampFrequency(UINT64* frequency) override;
  D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }
  // Completes the signals that a stalled GPU held back.
  void RunPending();

 private:
  D3D12_COMMAND_QUEUE_DESC desc_;
  std::vector<std::pair<ID3D12Fence*, UINT64>> pending_;  // fences referenced while pending
};

class FakeAllocator final : public AllocatorDefaults {
 public:
  FakeAllocator(FakeRuntime& runtime, ID3D12Device* device, D3D12_COMMAND_LIST_TYPE type);
  HRESULT STDMETHODCALLTYPE Reset() override;
};

class FakeList final : public ListDefaults {
 public:
  FakeList(FakeRuntime& runtime, ID3D12Device* device, D3D12_COMMAND_LIST_TYPE type);
  D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override { return type_; }
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* state) override;
  bool Open() const { return open_; }

  // Recording: each call is recorded with its arguments as text (resources
  // as ResourceText gives them, descriptor handles in hexadecimal). Buffer
  // copies also move the bytes between the fake resources, as the GPU would
  // once the list ran.
  void STDMETHODCALLTYPE ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) override;
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) override;
  void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature* signature) override;
  void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature* signature) override;
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) override;
  void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) override;
  void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D12_RECT* rects) override;
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL single,
                                            const D3D12_CPU_DESCRIPTOR_HANDLE* depth) override;
  void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT color[4], UINT count,
                                               const D3D12_RECT* rects) override;
  void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                               UINT8 stencil, UINT count, const D3D12_RECT* rects) override;
  void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE gpu, D3D12_CPU_DESCRIPTOR_HANDLE cpu,
                                                       ID3D12Resource* resource, const FLOAT color[4], UINT count,
                                                       const D3D12_RECT* rects) override;
  void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* state) override;
  void STDMETHODCALLTYPE RSSetDepthBias(FLOAT constant, FLOAT clamp, FLOAT slope) override;
  void STDMETHODCALLTYPE OMSetDepthBounds(FLOAT min, FLOAT max) override;
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT slot, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) override;
  void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) override;
  void STDMETHODCALLTYPE DrawInstanced(UINT vertices, UINT instances, UINT firstVertex, UINT firstInstance) override;
  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT indices, UINT instances, UINT firstIndex, INT vertexOffset,
                                              UINT firstInstance) override;
  void STDMETHODCALLTYPE Dispatch(UINT x, UINT y, UINT z) override;
  void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE table) override;
  void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE table) override;
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT parameter, UINT count, const void* data,
                                                       UINT offset) override;
  void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT parameter, UINT count, const void* data,
                                                      UINT offset) override;
  // Copies the bytes both resources have.
  void STDMETHODCALLTYPE CopyResource(ID3D12Resource* dst, ID3D12Resource* src) override;
  void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src,
                                          UINT64 srcOffset, UINT64 bytes) override;
  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT x, UINT y, UINT z,
                                           const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* box) override;
  void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) override;
  void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT first, UINT count,
                                          ID3D12Resource* dst, UINT64 offset) override;
  void STDMETHODCALLTYPE BeginEvent(UINT metadata, const void* data, UINT size) override;
  void STDMETHODCALLTYPE EndEvent() override;
  void STDMETHODCALLTYPE WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* params,
                                              const D3D12_WRITEBUFFERIMMEDIATE_MODE* modes) override;
  // Recorded with its inputs and kept whole (geometry copied) in the
  // runtime's structureBuilds; nothing is built.
  void STDMETHODCALLTYPE BuildRaytracingAccelerationStructure(
      const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* desc, UINT postbuildCount,
      const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuild) override;

 protected:
  bool Answers(const GUID& iid) const override;

 private:
  D3D12_COMMAND_LIST_TYPE type_;
  bool open_ = true;
};

// A resource in host memory: buffers hold Width bytes, textures a byte per
// texel component estimate large enough for the tests' copies. A buffer
// placed in a heap over process memory (OpenExistingHeapFromAddress) is that
// memory: its GPU address and Map point there.
class FakeResource final : public ResourceDefaults {
 public:
  FakeResource(FakeRuntime& runtime, ID3D12Device* device, const D3D12_RESOURCE_DESC& desc,
               const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS flags, D3D12_RESOURCE_STATES state,
               std::uint8_t* hostMemory = nullptr);
  ~FakeResource() override;
  HRESULT STDMETHODCALLTYPE Map(UINT subresource, const D3D12_RANGE* readRange, void** data) override;
  void STDMETHODCALLTYPE Unmap(UINT subresource, const D3D12_RANGE* writtenRange) override;
  D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }
  D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() override;
  HRESULT STDMETHODCALLTYPE GetHeapProperties(D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS* flags) override;
  std::vector<std::uint8_t>& Memory() { return memory_; }
  D3D12_RESOURCE_STATES InitialState() const { return state_; }

 private:
  D3D12_RESOURCE_DESC desc_;
  D3D12_HEAP_PROPERTIES heap_;
  D3D12_HEAP_FLAGS flags_;
  D3D12_RESOURCE_STATES state_;
  std::vector<std::uint8_t> memory_;
  std::uint8_t* host_ = nullptr;  // the process memory of a buffer over it
};

// One descriptor as the fake keeps it: what was written there.
struct FakeDescriptor {
  enum Kind : std::uint8_t { kEmpty, kCbv, kSrv, kUav, kRtv, kDsv, kSampler } kind = kEmpty;
  ID3D12Resource* resource = nullptr;  // not referenced
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  std::uint32_t dimension = 0;  // the view description's dimension
  std::uint64_t detail = 0;     // CBV address, first element, a structure's location, ...
  std::uint32_t size = 0;       // CBV bytes, element count, ...
  std::uint32_t flags = 0;      // a buffer view's flags (RAW)
  std::uint32_t mips = 0;       // a texture SRV's mip count (all ones: all)
  std::uint32_t arraySize = 0;  // a 2D array SRV's slices
  std::uint32_t mapping = 0;    // an SRV's component mapping
  bool hasDesc = false;         // a view description was given
  D3D12_SAMPLER_DESC sampler{};
};

class FakeDescriptorHeap final : public DescriptorHeapDefaults {
 public:
  FakeDescriptorHeap(FakeRuntime& runtime, ID3D12Device* device, const D3D12_DESCRIPTOR_HEAP_DESC& desc);
  ~FakeDescriptorHeap() override;
  D3D12_DESCRIPTOR_HEAP_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }
  D3D12_CPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart() override;
  D3D12_GPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetGPUDescriptorHandleForHeapStart() override;
  // The descriptor at a CPU handle of this heap, or null outside it.
  FakeDescriptor* At(D3D12_CPU_DESCRIPTOR_HANDLE handle);
  const FakeDescriptor& operator[](std::size_t index) const { return slots_[index]; }

 private:
  D3D12_DESCRIPTOR_HEAP_DESC desc_;
  std::vector<FakeDescriptor> slots_;
};

// The byte distance between two descriptors of a fake heap.
inline constexpr UINT kFakeDescriptorIncrement = sizeof(FakeDescriptor);

class FakeHeap final : public HeapDefaults {
 public:
  FakeHeap(FakeRuntime& runtime, ID3D12Device* device, const D3D12_HEAP_DESC& desc, const void* address);
  D3D12_HEAP_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }
  const void* Address() const { return address_; }

 private:
  D3D12_HEAP_DESC desc_;
  const void* address_;
};

class FakeRootSignature final : public FakeChild<ID3D12RootSignature> {
 public:
  FakeRootSignature(FakeRuntime& runtime, ID3D12Device* device, std::string blob);
  const std::string& Blob() const { return blob_; }

 private:
  std::string blob_;
};

class FakeQueryHeap final : public FakeChild<ID3D12QueryHeap> {
 public:
  FakeQueryHeap(FakeRuntime& runtime, ID3D12Device* device, const D3D12_QUERY_HEAP_DESC& desc);
  const D3D12_QUERY_HEAP_DESC& Desc() const { return desc_; }

 private:
  D3D12_QUERY_HEAP_DESC desc_;
};

// A pipeline state: the description it was made from is the runtime's
// pipelines[index].
class FakePipelineState final : public PipelineStateDefaults {
 public:
  FakePipelineState(FakeRuntime& runtime, ID3D12Device* device, std::size_t index);
  std::size_t Index() const { return index_; }

 private:
  std::size_t index_;
};

class FakeDevice final : public DeviceDefaults {
 public:
  FakeDevice(FakeRuntime& runtime, std::size_t adapter, D3D_FEATURE_LEVEL level);
  ~FakeDevice() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID iid,
                                               void** queue) override;
  HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID iid,
                                                   void** allocator) override;
  HRESULT STDMETHODCALLTYPE CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type,
                                              ID3D12CommandAllocator* allocator, ID3D12PipelineState* state,
                                              REFIID iid, void** list) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size) override;
  HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID iid,
                                                 void** heap) override;
  UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) override;
  HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T size, REFIID iid,
                                                void** signature) override;
  HRESULT STDMETHODCALLTYPE CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID iid,
                                                       void** state) override;
  HRESULT STDMETHODCALLTYPE CreatePipelineState(const D3D12_PIPELINE_STATE_STREAM_DESC* desc, REFIID iid,
                                                void** state) override;
  void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                                   const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                   D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                                D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                                D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  D3D12_RESOURCE_ALLOCATION_INFO STDMETHODCALLTYPE GetResourceAllocationInfo(UINT mask, UINT count,
                                                                            const D3D12_RESOURCE_DESC* descs) override;
  HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS flags,
                                                    const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                                    const D3D12_CLEAR_VALUE* clear, REFIID iid,
                                                    void** resource) override;
  HRESULT STDMETHODCALLTYPE CreateHeap(const D3D12_HEAP_DESC* desc, REFIID iid, void** heap) override;
  HRESULT STDMETHODCALLTYPE CreatePlacedResource(ID3D12Heap* heap, UINT64 offset, const D3D12_RESOURCE_DESC* desc,
                                                 D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear,
                                                 REFIID iid, void** resource) override;
  HRESULT STDMETHODCALLTYPE CreateSharedHandle(ID3D12DeviceChild* object, const SECURITY_ATTRIBUTES* attributes,
                                               DWORD access, LPCWSTR name, HANDLE* handle) override;
  HRESULT STDMETHODCALLTYPE CreateFence(UINT64 initial, D3D12_FENCE_FLAGS flags, REFIID iid, void** fence) override;
  HRESULT STDMETHODCALLTYPE CreateQueryHeap(const D3D12_QUERY_HEAP_DESC* desc, REFIID iid, void** heap) override;
  // Subresource 0 only, as four bytes a texel, rows 256-byte aligned.
  void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first, UINT count, UINT64 base,
                                               D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* rows,
                                               UINT64* rowSize, UINT64* total) override;
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
  LUID STDMETHODCALLTYPE GetAdapterLuid() override;
  HRESULT STDMETHODCALLTYPE OpenExistingHeapFromAddress(const void* address, REFIID iid, void** heap) override;
  void STDMETHODCALLTYPE RemoveDevice() override;
  bool Removed() const { return removed_; }
  // The runtime's prebuildInfo formula (zeros without one); each query is
  // recorded and kept in prebuildQueries.
  void STDMETHODCALLTYPE GetRaytracingAccelerationStructurePrebuildInfo(
      const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS* inputs,
      D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* info) override;

  D3D_FEATURE_LEVEL FeatureLevel() const { return level_; }
  // The live descriptor heaps of this device, for handle lookups.
  std::vector<FakeDescriptorHeap*>& DescriptorHeaps() { return heaps_; }
  // The descriptor at a CPU handle of any of its heaps; null (after a
  // recorded "descriptor outside every heap" call) when none holds it.
  FakeDescriptor* DescriptorAt(D3D12_CPU_DESCRIPTOR_HANDLE handle);

 private:
  std::size_t adapter_;
  D3D_FEATURE_LEVEL level_;
  bool removed_ = false;
  std::vector<FakeDescriptorHeap*> heaps_;
};

// A bottom-level input's geometry descriptions, copied out of the caller's
// memory (either array layout); none for a top-level input.
std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> CopyGeometries(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs);

// How the fake list's records name a resource: its address in hexadecimal.
std::string ResourceText(const void* resource);

// The fake object behind an interface pointer the fake made; null for null.
template <class Fake, class I>
Fake* FakeOf(I* object) {
  return static_cast<Fake*>(object);
}

}  // namespace hv::test::d3d12
