// The queue, fences, lists, heaps, resources, info queue, DRED and debug
// layer of the recording fake runtime.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "support/d3d12/fake_objects.h"

namespace hv::test::d3d12 {

// ------------------------------------------------------------ debug layer

FakeDebug1::FakeDebug1(FakeRuntime& runtime) : FakeUnknown(runtime, {__uuidof(ID3D12Debug1)}) {}

void FakeDebug1::EnableDebugLayer() {
  runtime_.Record("ID3D12Debug1::EnableDebugLayer");
  runtime_.debugLayerEnabled = true;
}

void FakeDebug1::SetEnableGPUBasedValidation(BOOL enable) {
  runtime_.Record("ID3D12Debug1::SetEnableGPUBasedValidation", enable ? "true" : "false");
  runtime_.gpuValidationEnabled = enable != FALSE;
}

void FakeDebug1::SetEnableSynchronizedCommandQueueValidation(BOOL) {
  runtime_.Record("ID3D12Debug1::SetEnableSynchronizedCommandQueueValidation");
}

FakeDebug::FakeDebug(FakeRuntime& runtime) : FakeUnknown(runtime, {__uuidof(ID3D12Debug)}) {}

HRESULT FakeDebug::QueryInterface(REFIID iid, void** out) {
  if (out != nullptr && SameGuid(iid, __uuidof(ID3D12Debug1))) {
    *out = nullptr;
    runtime_.Record("ID3D12Debug::QueryInterface", "ID3D12Debug1");
    if (!runtime_.debug1) return E_NOINTERFACE;
    *out = static_cast<ID3D12Debug1*>(new FakeDebug1(runtime_));
    return S_OK;
  }
  return FakeUnknown::QueryInterface(iid, out);
}

void FakeDebug::EnableDebugLayer() {
  runtime_.Record("ID3D12Debug::EnableDebugLayer");
  runtime_.debugLayerEnabled = true;
}

FakeDredSettings::FakeDredSettings(FakeRuntime& runtime)
    : FakeUnknown(runtime, {__uuidof(ID3D12DeviceRemovedExtendedDataSettings)}) {}

void FakeDredSettings::SetAutoBreadcrumbsEnablement(D3D12_DRED_ENABLEMENT enablement) {
  runtime_.Record("ID3D12DeviceRemovedExtendedDataSettings::SetAutoBreadcrumbsEnablement",
                  fmt::format("{}", static_cast<int>(enablement)));
  runtime_.breadcrumbEnablement = enablement;
}

void FakeDredSettings::SetPageFaultEnablement(D3D12_DRED_ENABLEMENT enablement) {
  runtime_.Record("ID3D12DeviceRemovedExtendedDataSettings::SetPageFaultEnablement",
                  fmt::format("{}", static_cast<int>(enablement)));
  runtime_.pageFaultEnablement = enablement;
}

void FakeDredSettings::SetWatsonDumpEnablement(D3D12_DRED_ENABLEMENT) {
  runtime_.Record("ID3D12DeviceRemovedExtendedDataSettings::SetWatsonDumpEnablement");
}

FakeInfoQueue::FakeInfoQueue(FakeRuntime& runtime) : InfoQueueDefaults(runtime, {__uuidof(ID3D12InfoQueue)}) {}

void FakeInfoQueue::ClearStoredMessages() {
  runtime_.Record("ID3D12InfoQueue::ClearStoredMessages");
  runtime_.messages.clear();
}

HRESULT FakeInfoQueue::GetMessage(UINT64 index, D3D12_MESSAGE* message, SIZE_T* length) {
  const HRESULT hr = runtime_.Result("ID3D12InfoQueue::GetMessage", {}, fmt::format("{}", index));
  if (FAILED(hr)) return hr;
  if (index >= runtime_.messages.size() || length == nullptr) return E_INVALIDARG;
  const FakeMessage& m = runtime_.messages[index];
  const SIZE_T needed = sizeof(D3D12_MESSAGE) + m.text.size() + 1;
  if (message == nullptr) {
    *length = needed;
    return S_FALSE;
  }
  if (*length < needed) return E_INVALIDARG;
  auto* text = reinterpret_cast<char*>(message + 1);
  std::memcpy(text, m.text.c_str(), m.text.size() + 1);
  message->Category = D3D12_MESSAGE_CATEGORY_MISCELLANEOUS;
  message->Severity = m.severity;
  message->ID = static_cast<D3D12_MESSAGE_ID>(m.id);
  message->pDescription = text;
  message->DescriptionByteLength = m.text.size() + 1;
  return S_OK;
}

UINT64 FakeInfoQueue::GetNumStoredMessages() {
  runtime_.Record("ID3D12InfoQueue::GetNumStoredMessages");
  return runtime_.messages.size();
}

HRESULT FakeInfoQueue::AddStorageFilterEntries(D3D12_INFO_QUEUE_FILTER* filter) {
  const HRESULT hr = runtime_.Result("ID3D12InfoQueue::AddStorageFilterEntries");
  if (FAILED(hr)) return hr;
  for (UINT i = 0; i < filter->DenyList.NumIDs; ++i) {
    runtime_.deniedMessages.push_back(static_cast<std::int32_t>(filter->DenyList.pIDList[i]));
  }
  return S_OK;
}

FakeDredData::FakeDredData(FakeRuntime& runtime)
    : DredDefaults(runtime, {__uuidof(ID3D12DeviceRemovedExtendedData), __uuidof(ID3D12DeviceRemovedExtendedData1)}) {}

HRESULT FakeDredData::GetAutoBreadcrumbsOutput1(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1* output) {
  const HRESULT hr = runtime_.Result("ID3D12DeviceRemovedExtendedData1::GetAutoBreadcrumbsOutput1");
  if (FAILED(hr)) return hr;
  const std::vector<FakeBreadcrumbNode>& script = runtime_.dredReport.nodes;
  nodes_.assign(script.size(), D3D12_AUTO_BREADCRUMB_NODE1{});
  done_.assign(script.size(), 0);
  contexts_.assign(script.size(), {});
  for (std::size_t i = 0; i < script.size(); ++i) {
    const FakeBreadcrumbNode& s = script[i];
    D3D12_AUTO_BREADCRUMB_NODE1& n = nodes_[i];
    n.pCommandListDebugNameW = s.listName ? s.listName->c_str() : nullptr;
    n.pCommandQueueDebugNameW = s.queueName ? s.queueName->c_str() : nullptr;
    n.BreadcrumbCount = s.count;
    done_[i] = s.done.value_or(0);
    n.pLastBreadcrumbValue = s.done ? &done_[i] : nullptr;
    for (const auto& [index, text] : s.contexts) contexts_[i].push_back({index, text.c_str()});
    n.BreadcrumbContextsCount = static_cast<UINT>(contexts_[i].size());
    n.pBreadcrumbContexts = contexts_[i].empty() ? nullptr : contexts_[i].data();
    n.pNext = i + 1 < script.size() ? &nodes_[i + 1] : nullptr;
  }
  output->pHeadAutoBreadcrumbNode = nodes_.empty() ? nullptr : nodes_.data();
  return S_OK;
}

HRESULT FakeDredData::GetPageFaultAllocationOutput1(D3D12_DRED_PAGE_FAULT_OUTPUT1* output) {
  const HRESULT hr = runtime_.Result("ID3D12DeviceRemovedExtendedData1::GetPageFaultAllocationOutput1");
  if (FAILED(hr)) return hr;
  const FakeDred& script = runtime_.dredReport;
  const std::size_t existing = script.existing.size();
  allocations_.assign(existing + script.freed.size(), D3D12_DRED_ALLOCATION_NODE1{});
  auto link = [&](std::size_t first, const std::vector<std::optional<std::wstring>>& names)
      -> const D3D12_DRED_ALLOCATION_NODE1* {
    for (std::size_t i = 0; i < names.size(); ++i) {
      D3D12_DRED_ALLOCATION_NODE1& n = allocations_[first + i];
      n.ObjectNameW = names[i] ? names[i]->c_str() : nullptr;
      n.pNext = i + 1 < names.size() ? &allocations_[first + i + 1] : nullptr;
    }
    return names.empty() ? nullptr : &allocations_[first];
  };
  output->PageFaultVA = script.pageFaultAddress;
  output->pHeadExistingAllocationNode = link(0, script.existing);
  output->pHeadRecentFreedAllocationNode = link(existing, script.freed);
  return S_OK;
}

// ------------------------------------------------------------ the device's objects

FakeBlob::FakeBlob(FakeRuntime& runtime, std::string bytes)
    : FakeUnknown(runtime, {__uuidof(ID3DBlob)}), bytes_(std::move(bytes)) {}

FakeFence::FakeFence(FakeRuntime& runtime, ID3D12Device* device, UINT64 initial, D3D12_FENCE_FLAGS flags)
    : FenceDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                              __uuidof(ID3D12Fence)},
                    device),
      completed_(initial),
      flags_(flags) {}

FakeFence::~FakeFence() {
  if (armed_ != nullptr && runtime_.EventAlive(armed_) && FakeRuntime::EventOf(armed_)->fence == this) {
    FakeRuntime::EventOf(armed_)->fence = nullptr;
  }
}

UINT64 FakeFence::GetCompletedValue() { return completed_; }

HRESULT FakeFence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  const HRESULT hr = runtime_.Result("ID3D12Fence::SetEventOnCompletion", {}, fmt::format("{}", value));
  if (FAILED(hr)) return hr;
  if (event == nullptr || !runtime_.EventAlive(event)) return E_INVALIDARG;
  FakeRuntime::Event* e = FakeRuntime::EventOf(event);
  if (completed_ >= value) {
    e->signalled = true;
    return S_OK;
  }
  e->fence = this;
  e->value = value;
  armed_ = event;
  armedValue_ = value;
  return S_OK;
}

HRESULT FakeFence::Signal(UINT64 value) {
  const HRESULT hr = runtime_.Result("ID3D12Fence::Signal", {}, fmt::format("{}", value));
  if (FAILED(hr)) return hr;
  Complete(value);
  return S_OK;
}

void FakeFence::Complete(UINT64 value) {
  completed_ = value;
  if (armed_ != nullptr && runtime_.EventAlive(armed_) && value >= armedValue_) {
    FakeRuntime::Event* e = FakeRuntime::EventOf(armed_);
    e->signalled = true;
    e->fence = nullptr;
    armed_ = nullptr;
  }
}

FakeQueue::FakeQueue(FakeRuntime& runtime, ID3D12Device* device, const D3D12_COMMAND_QUEUE_DESC& desc)
    : QueueDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                              __uuidof(ID3D12CommandQueue)},
                    device),
      desc_(desc) {}

FakeQueue::~FakeQueue() {
  for (auto& pending : pending_) pending.first->Release();
}

void FakeQueue::ExecuteCommandLists(UINT count, ID3D12CommandList* const*) {
  runtime_.Record("ID3D12CommandQueue::ExecuteCommandLists", fmt::format("{}", count));
}

HRESULT FakeQueue::Signal(ID3D12Fence* fence, UINT64 value) {
  const HRESULT hr = runtime_.Result("ID3D12CommandQueue::Signal", {}, fmt::format("{}", value));
  if (FAILED(hr)) return hr;
  if (fence == nullptr) return E_INVALIDARG;
  if (runtime_.gpuStalled) {
    fence->AddRef();
    pending_.emplace_back(fence, value);
    return S_OK;
  }
  static_cast<FakeFence*>(fence)->Complete(value);
  return S_OK;
}

void FakeQueue::RunPending() {
  for (auto& [fence, value] : pending_) {
    static_cast<FakeFence*>(fence)->Complete(value);
    fence->Release();
  }
  pending_.clear();
}

HRESULT FakeQueue::Wait(ID3D12Fence*, UINT64 value) {
  return runtime_.Result("ID3D12CommandQueue::Wait", {}, fmt::format("{}", value));
}

HRESULT FakeQueue::GetTimestampFrequency(UINT64* frequency) {
  const HRESULT hr = runtime_.Result("ID3D12CommandQueue::GetTimestampFrequency");
  if (FAILED(hr)) return hr;
  *frequency = runtime_.caps.timestampFrequency;
  return S_OK;
}

FakeAllocator::FakeAllocator(FakeRuntime& runtime, ID3D12Device* device, D3D12_COMMAND_LIST_TYPE)
    : AllocatorDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                                  __uuidof(ID3D12CommandAllocator)},
                        device) {}

HRESULT FakeAllocator::Reset() { return runtime_.Result("ID3D12CommandAllocator::Reset"); }

FakeList::FakeList(FakeRuntime& runtime, ID3D12Device* device, D3D12_COMMAND_LIST_TYPE type)
    : ListDefaults(runtime, {}, device), type_(type) {}

bool FakeList::Answers(const GUID& iid) const {
  const GUID always[] = {__uuidof(IUnknown), __uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild),
                         __uuidof(ID3D12CommandList), __uuidof(ID3D12GraphicsCommandList)};
  for (const GUID& g : always) {
    if (SameGuid(iid, g)) return true;
  }
  const GUID levels[] = {__uuidof(ID3D12GraphicsCommandList1), __uuidof(ID3D12GraphicsCommandList2),
                         __uuidof(ID3D12GraphicsCommandList3), __uuidof(ID3D12GraphicsCommandList4),
                         __uuidof(ID3D12GraphicsCommandList5), __uuidof(ID3D12GraphicsCommandList6),
                         __uuidof(ID3D12GraphicsCommandList7), __uuidof(ID3D12GraphicsCommandList8),
                         __uuidof(ID3D12GraphicsCommandList9)};
  for (int level = 1; level <= 9; ++level) {
    if (SameGuid(iid, levels[level - 1])) return level <= runtime_.caps.listLevel;
  }
  return false;
}

HRESULT FakeList::Close() {
  const HRESULT hr = runtime_.Result("ID3D12GraphicsCommandList::Close");
  if (FAILED(hr)) return hr;
  if (!open_) return E_FAIL;
  open_ = false;
  return S_OK;
}

HRESULT FakeList::Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState*) {
  const HRESULT hr = runtime_.Result("ID3D12GraphicsCommandList::Reset");
  if (FAILED(hr)) return hr;
  if (allocator == nullptr) return E_INVALIDARG;
  open_ = true;
  return S_OK;
}

FakeResource::FakeResource(FakeRuntime& runtime, ID3D12Device* device, const D3D12_RESOURCE_DESC& desc,
                           const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS flags, D3D12_RESOURCE_STATES state)
    : ResourceDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                                 __uuidof(ID3D12Resource)},
                       device),
      desc_(desc),
      heap_(heap),
      flags_(flags),
      state_(state) {
  std::uint64_t bytes = desc.Width;
  if (desc.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER) {
    bytes = desc.Width * std::max<UINT>(desc.Height, 1) * std::max<UINT16>(desc.DepthOrArraySize, 1) * 16;
  }
  memory_.assign(static_cast<std::size_t>(bytes), 0);
}

HRESULT FakeResource::Map(UINT subresource, const D3D12_RANGE* readRange, void** data) {
  const HRESULT hr = runtime_.Result(
      "ID3D12Resource::Map", {},
      readRange == nullptr ? fmt::format("{} all", subresource)
                           : fmt::format("{} read {}..{}", subresource, readRange->Begin, readRange->End));
  if (FAILED(hr)) return hr;
  if (data != nullptr) *data = memory_.data();
  return S_OK;
}

void FakeResource::Unmap(UINT subresource, const D3D12_RANGE*) {
  runtime_.Record("ID3D12Resource::Unmap", fmt::format("{}", subresource));
}

D3D12_GPU_VIRTUAL_ADDRESS FakeResource::GetGPUVirtualAddress() {
  if (desc_.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER) return 0;
  return reinterpret_cast<D3D12_GPU_VIRTUAL_ADDRESS>(memory_.data());
}

HRESULT FakeResource::GetHeapProperties(D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS* flags) {
  if (heap != nullptr) *heap = heap_;
  if (flags != nullptr) *flags = flags_;
  return S_OK;
}

FakeDescriptorHeap::FakeDescriptorHeap(FakeRuntime& runtime, ID3D12Device* device,
                                       const D3D12_DESCRIPTOR_HEAP_DESC& desc)
    : DescriptorHeapDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                                       __uuidof(ID3D12DescriptorHeap)},
                             device),
      desc_(desc),
      slots_(desc.NumDescriptors) {
  static_cast<FakeDevice*>(device)->DescriptorHeaps().push_back(this);
}

FakeDescriptorHeap::~FakeDescriptorHeap() {
  auto& heaps = static_cast<FakeDevice*>(device_)->DescriptorHeaps();
  heaps.erase(std::remove(heaps.begin(), heaps.end(), this), heaps.end());
}

D3D12_CPU_DESCRIPTOR_HANDLE FakeDescriptorHeap::GetCPUDescriptorHandleForHeapStart() {
  return {reinterpret_cast<SIZE_T>(slots_.data())};
}

D3D12_GPU_DESCRIPTOR_HANDLE FakeDescriptorHeap::GetGPUDescriptorHandleForHeapStart() {
  if ((desc_.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) == 0) return {0};
  return {reinterpret_cast<UINT64>(slots_.data())};
}

FakeDescriptor* FakeDescriptorHeap::At(D3D12_CPU_DESCRIPTOR_HANDLE handle) {
  const auto start = reinterpret_cast<SIZE_T>(slots_.data());
  if (handle.ptr < start) return nullptr;
  const SIZE_T offset = handle.ptr - start;
  if (offset % kFakeDescriptorIncrement != 0 || offset / kFakeDescriptorIncrement >= slots_.size()) return nullptr;
  return &slots_[offset / kFakeDescriptorIncrement];
}

FakeHeap::FakeHeap(FakeRuntime& runtime, ID3D12Device* device, const D3D12_HEAP_DESC& desc, const void* address)
    : HeapDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                             __uuidof(ID3D12Heap)},
                   device),
      desc_(desc),
      address_(address) {}

FakeRootSignature::FakeRootSignature(FakeRuntime& runtime, ID3D12Device* device, std::string blob)
    : FakeChild(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12RootSignature)}, device),
      blob_(std::move(blob)) {}

FakePipelineState::FakePipelineState(FakeRuntime& runtime, ID3D12Device* device, std::size_t index)
    : PipelineStateDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                                      __uuidof(ID3D12PipelineState)},
                            device),
      index_(index) {}

}  // namespace hv::test::d3d12
