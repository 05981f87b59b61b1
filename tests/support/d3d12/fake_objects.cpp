// The queue, fences, lists, heaps, resources, info queue, DRED and debug
// layer of the recording fake runtime.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "support/d3d12/fake_objects.h"

namespace hv::test::d3d12 {

// ------------------------------------------------------------ debug layer

FakeDebug1::FakeDebug1(FakeRuntime& runtime) : FakeUnknown(runtime, {__uuidof(ID3D12Debug1)}) {}

// Sets the same runtime flag as FakeDebug::EnableDebugLayer, so a test sees the layer enabled
// whichever interface was used; the recorded name tells the two apart.
void FakeDebug1::EnableDebugLayer() {
  runtime_.Record("ID3D12Debug1::EnableDebugLayer");
  runtime_.debugLayerEnabled = true;
}

// BOOL is an int, so any nonzero value counts as true, both in the recorded text and in the flag.
void FakeDebug1::SetEnableGPUBasedValidation(BOOL enable) {
  runtime_.Record("ID3D12Debug1::SetEnableGPUBasedValidation", enable ? "true" : "false");
  runtime_.gpuValidationEnabled = enable != FALSE;
}

// The argument is left out of the record, so a test can see that the call was made but not whether
// it switched the validation on or off.
void FakeDebug1::SetEnableSynchronizedCommandQueueValidation(BOOL) {
  runtime_.Record("ID3D12Debug1::SetEnableSynchronizedCommandQueueValidation");
}

FakeDebug::FakeDebug(FakeRuntime& runtime) : FakeUnknown(runtime, {__uuidof(ID3D12Debug)}) {}

// The debug layer's upgrade path. FakeDebug does not list ID3D12Debug1 among its own ids; a query
// for it is answered here with a new FakeDebug1 when the script's debug1 allows it. The call is
// recorded before that check, so a refused query shows up as well.
HRESULT FakeDebug::QueryInterface(REFIID iid, void** out) {
  if (out != nullptr && SameGuid(iid, __uuidof(ID3D12Debug1))) {
    *out = nullptr;
    runtime_.Record("ID3D12Debug::QueryInterface", "ID3D12Debug1");
    // *out is already null at this point, so a caller that ignores the result finds no stale
    // pointer.
    if (!runtime_.debug1) return E_NOINTERFACE;
    *out = static_cast<ID3D12Debug1*>(new FakeDebug1(runtime_));
    return S_OK;
  }
  // A null `out` also lands here, since the test above needs a place to write to.
  return FakeUnknown::QueryInterface(iid, out);
}

void FakeDebug::EnableDebugLayer() {
  runtime_.Record("ID3D12Debug::EnableDebugLayer");
  runtime_.debugLayerEnabled = true;
}

FakeDredSettings::FakeDredSettings(FakeRuntime& runtime)
    : FakeUnknown(runtime, {__uuidof(ID3D12DeviceRemovedExtendedDataSettings)}) {}

// The enablement is recorded as its number, so D3D12_DRED_ENABLEMENT_FORCED_ON appears as "2". The
// runtime also keeps the last value set, apart from the page fault setting.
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

// Empties the runtime's own message list, which is what GetNumStoredMessages counts and GetMessage
// indexes, so indices start again at 0 for messages added afterwards.
void FakeInfoQueue::ClearStoredMessages() {
  runtime_.Record("ID3D12InfoQueue::ClearStoredMessages");
  runtime_.messages.clear();
}

// Follows the two-call pattern of D3D12: first with a null message to learn the size, then with a
// buffer of at least that size. Both calls are recorded with the index, and a failing result from
// the runtime ends either one before `length` or the buffer is touched.
HRESULT FakeInfoQueue::GetMessage(UINT64 index, D3D12_MESSAGE* message, SIZE_T* length) {
  const HRESULT hr = runtime_.Result("ID3D12InfoQueue::GetMessage", {}, fmt::format("{}", index));
  if (FAILED(hr)) return hr;
  // The index is checked against the list as it is now, so one kept from before
  // ClearStoredMessages is refused instead of reading past the end.
  if (index >= runtime_.messages.size() || length == nullptr) return E_INVALIDARG;
  const FakeMessage& m = runtime_.messages[index];
  // Struct and text share one allocation, and the extra byte is the terminating zero: the text
  // "lost" needs sizeof(D3D12_MESSAGE) + 5 bytes.
  const SIZE_T needed = sizeof(D3D12_MESSAGE) + m.text.size() + 1;
  if (message == nullptr) {
    *length = needed;
    return S_FALSE;
  }
  // Must come before the first write, because the text goes behind the struct and would overrun a
  // buffer that is too short.
  if (*length < needed) return E_INVALIDARG;
  // The text starts right after the struct in the caller's buffer, so pDescription stays valid as
  // long as that buffer does, even after the runtime's messages are cleared.
  auto* text = reinterpret_cast<char*>(message + 1);
  std::memcpy(text, m.text.c_str(), m.text.size() + 1);
  message->Category = D3D12_MESSAGE_CATEGORY_MISCELLANEOUS;
  message->Severity = m.severity;
  message->ID = static_cast<D3D12_MESSAGE_ID>(m.id);
  message->pDescription = text;
  // The length includes the terminating zero: 5 for "lost".
  message->DescriptionByteLength = m.text.size() + 1;
  return S_OK;
}

UINT64 FakeInfoQueue::GetNumStoredMessages() {
  runtime_.Record("ID3D12InfoQueue::GetNumStoredMessages");
  return runtime_.messages.size();
}

// Takes over the ids of the deny list; severities, categories and the allow list are not looked
// at. Ids are appended, so a second call adds to the first and repeats are kept.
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

// Turns the scripted nodes into the linked list D3D12 hands out. The nodes, counters and contexts
// live in this object's vectors, while the strings are borrowed from runtime_.dredReport. The
// output is therefore good until the next call, which rebuilds the vectors, or until the script
// changes or this object goes away.
HRESULT FakeDredData::GetAutoBreadcrumbsOutput1(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1* output) {
  const HRESULT hr = runtime_.Result("ID3D12DeviceRemovedExtendedData1::GetAutoBreadcrumbsOutput1");
  if (FAILED(hr)) return hr;
  const std::vector<FakeBreadcrumbNode>& script = runtime_.dredReport.nodes;
  // All three vectors get their full size before the loop, because the nodes point into them;
  // growing one later would move its elements and leave those pointers dangling.
  nodes_.assign(script.size(), D3D12_AUTO_BREADCRUMB_NODE1{});
  done_.assign(script.size(), 0);
  contexts_.assign(script.size(), {});
  for (std::size_t i = 0; i < script.size(); ++i) {
    const FakeBreadcrumbNode& s = script[i];
    D3D12_AUTO_BREADCRUMB_NODE1& n = nodes_[i];
    n.pCommandListDebugNameW = s.listName ? s.listName->c_str() : nullptr;
    n.pCommandQueueDebugNameW = s.queueName ? s.queueName->c_str() : nullptr;
    n.BreadcrumbCount = s.count;
    // A script without a `done` value gives a null pLastBreadcrumbValue, which differs from a
    // pointer to 0: the first says that no value is known, the second that no operation was
    // completed.
    done_[i] = s.done.value_or(0);
    n.pLastBreadcrumbValue = s.done ? &done_[i] : nullptr;
    for (const auto& [index, text] : s.contexts) contexts_[i].push_back({index, text.c_str()});
    n.BreadcrumbContextsCount = static_cast<UINT>(contexts_[i].size());
    // Taken after the push_back loop has finished, since each push may move the array.
    n.pBreadcrumbContexts = contexts_[i].empty() ? nullptr : contexts_[i].data();
    // Links neighbours by index: with two nodes, node 0 points to node 1 and node 1 ends the list
    // with null.
    n.pNext = i + 1 < script.size() ? &nodes_[i + 1] : nullptr;
  }
  output->pHeadAutoBreadcrumbNode = nodes_.empty() ? nullptr : nodes_.data();
  return S_OK;
}

// Builds both allocation lists in one vector, the existing objects first and the freed ones behind
// them. With 2 existing and 1 freed, slots 0 and 1 form the first list and slot 2 the second. As
// with the breadcrumbs, the names are borrowed from the script and the next call rebuilds the
// nodes.
HRESULT FakeDredData::GetPageFaultAllocationOutput1(D3D12_DRED_PAGE_FAULT_OUTPUT1* output) {
  const HRESULT hr = runtime_.Result("ID3D12DeviceRemovedExtendedData1::GetPageFaultAllocationOutput1");
  if (FAILED(hr)) return hr;
  const FakeDred& script = runtime_.dredReport;
  const std::size_t existing = script.existing.size();
  allocations_.assign(existing + script.freed.size(), D3D12_DRED_ALLOCATION_NODE1{});
  // Chains names.size() slots starting at `first` and returns the head. A name that is not set
  // becomes a null ObjectNameW, which differs from an empty string.
  auto link = [&](std::size_t first, const std::vector<std::optional<std::wstring>>& names)
      -> const D3D12_DRED_ALLOCATION_NODE1* {
    for (std::size_t i = 0; i < names.size(); ++i) {
      D3D12_DRED_ALLOCATION_NODE1& n = allocations_[first + i];
      n.ObjectNameW = names[i] ? names[i]->c_str() : nullptr;
      n.pNext = i + 1 < names.size() ? &allocations_[first + i + 1] : nullptr;
    }
    // An empty list has to return before indexing: with nothing freed, `first` equals the size of
    // the vector and there is no such element.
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

// The ids spell out the inheritance chain of ID3D12Fence. ID3D12Fence1 is not among them.
FakeFence::FakeFence(FakeRuntime& runtime, ID3D12Device* device, UINT64 initial, D3D12_FENCE_FLAGS flags)
    : FenceDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                              __uuidof(ID3D12Fence)},
                    device),
      completed_(initial),
      flags_(flags) {}

// An armed event holds a raw pointer back to its fence, which must be cleared before the fence
// goes. The event may have been closed in the meantime, so EventAlive is asked before the handle
// is dereferenced, and it may have been armed by another fence since, so its link is cleared only
// if it still names this one.
FakeFence::~FakeFence() {
  if (armed_ != nullptr && runtime_.EventAlive(armed_) && FakeRuntime::EventOf(armed_)->fence == this) {
    FakeRuntime::EventOf(armed_)->fence = nullptr;
  }
}

UINT64 FakeFence::GetCompletedValue() { return Completed(); }

// Once the device is removed, a fence reads UINT64_MAX, as in D3D12. Every wait value then counts
// as reached, so SetEventOnCompletion signals at once and code waiting on a lost device does not
// hang. The stored value is left as it was.
UINT64 FakeFence::Completed() const {
  if (device_ != nullptr && static_cast<const FakeDevice*>(device_)->Removed()) return UINT64_MAX;
  return completed_;
}

// Either signals the event at once or arms it for a later Complete. The value is recorded in both
// cases, and a null or closed event is refused with E_INVALIDARG.
HRESULT FakeFence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  const HRESULT hr = runtime_.Result("ID3D12Fence::SetEventOnCompletion", {}, fmt::format("{}", value));
  if (FAILED(hr)) return hr;
  if (event == nullptr || !runtime_.EventAlive(event)) return E_INVALIDARG;
  FakeRuntime::Event* e = FakeRuntime::EventOf(event);
  // A value already reached must signal here, because no later Complete may come for it. With 5
  // completed, a wait for 5 returns with the event set, and a wait for 6 goes on to arm it.
  if (Completed() >= value) {
    e->signalled = true;
    return S_OK;
  }
  // The link goes both ways: the event knows which fence and value it waits for, and the fence
  // knows which event to signal. The fence has room for one armed event, so arming another takes
  // its place.
  e->fence = this;
  e->value = value;
  armed_ = event;
  armedValue_ = value;
  return S_OK;
}

// A signal from the CPU takes effect at once, even while gpuStalled holds back the queue's
// signals.
HRESULT FakeFence::Signal(UINT64 value) {
  const HRESULT hr = runtime_.Result("ID3D12Fence::Signal", {}, fmt::format("{}", value));
  if (FAILED(hr)) return hr;
  Complete(value);
  return S_OK;
}

// Where a fence's value moves, for the CPU's Signal as well as the queue's. The value is stored as
// given, without comparing it to the old one. With an event armed for 7, Complete(6) leaves it
// waiting, while Complete(7) signals it and clears the link on both sides, so that a later value
// does not signal it again.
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

// Signals still held back by a stalled GPU own a reference to their fence. They are given back
// here without completing the fence.
FakeQueue::~FakeQueue() {
  for (auto& pending : pending_) pending.first->Release();
}

// Executes nothing: the lists' copies and immediate writes already took effect when they were
// recorded, so here the number of lists is all that is noted.
void FakeQueue::ExecuteCommandLists(UINT count, ID3D12CommandList* const*) {
  runtime_.Record("ID3D12CommandQueue::ExecuteCommandLists", fmt::format("{}", count));
}

// Completes the fence immediately, as if the GPU had no work left, unless the script stalls the
// GPU; then the signal waits in pending_ for RunPending. The call succeeds in both cases, so the
// caller notices the stall by the fence's value alone.
HRESULT FakeQueue::Signal(ID3D12Fence* fence, UINT64 value) {
  const HRESULT hr = runtime_.Result("ID3D12CommandQueue::Signal", {}, fmt::format("{}", value));
  if (FAILED(hr)) return hr;
  if (fence == nullptr) return E_INVALIDARG;
  if (runtime_.gpuStalled) {
    // The caller may release its fence while the signal is pending; this reference keeps it alive
    // until RunPending or the queue's destructor releases it.
    fence->AddRef();
    pending_.emplace_back(fence, value);
    return S_OK;
  }
  static_cast<FakeFence*>(fence)->Complete(value);
  return S_OK;
}

// Delivers the held signals in the order they were queued, so a fence signalled with 3 and then 4
// ends at 4. Complete comes before Release because that may be the last reference.
void FakeQueue::RunPending() {
  for (auto& [fence, value] : pending_) {
    static_cast<FakeFence*>(fence)->Complete(value);
    fence->Release();
  }
  // Without this the destructor, or another run, would release the same references a second time.
  pending_.clear();
}

// Does not wait and does not look at the fence; the value is recorded and the runtime's result
// returned.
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

// The base gets an empty id list because Answers decides instead, from the list level in the
// runtime's caps.
FakeList::FakeList(FakeRuntime& runtime, ID3D12Device* device, D3D12_COMMAND_LIST_TYPE type)
    : ListDefaults(runtime, {}, device), type_(type) {}

// The ids up to ID3D12GraphicsCommandList are answered whatever the caps say. The numbered ones
// depend on caps.listLevel, which is read at each call: with level 4, ID3D12GraphicsCommandList1
// to 4 are answered and 5 to 9 refused, as on an older runtime.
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
    // levels[0] holds the id of ID3D12GraphicsCommandList1, hence the shift by one.
    if (SameGuid(iid, levels[level - 1])) return level <= runtime_.caps.listLevel;
  }
  return false;
}

// Closing a list that is not open gives E_FAIL, which exposes a double Close. A failure reported
// by the runtime leaves the list open.
HRESULT FakeList::Close() {
  const HRESULT hr = runtime_.Result("ID3D12GraphicsCommandList::Close");
  if (FAILED(hr)) return hr;
  if (!open_) return E_FAIL;
  open_ = false;
  return S_OK;
}

// Opens the list for recording again. On a failing result or a null allocator open_ keeps its
// value, so a Close after a failed Reset of a closed list fails too.
HRESULT FakeList::Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState*) {
  const HRESULT hr = runtime_.Result("ID3D12GraphicsCommandList::Reset");
  if (FAILED(hr)) return hr;
  if (allocator == nullptr) return E_INVALIDARG;
  open_ = true;
  return S_OK;
}

// Names an object by its address, so a test can compare the text with that of the pointer it
// holds. It serves root signatures and pipeline states as well, and null reads "0x0".
std::string ResourceText(const void* resource) {
  return fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(resource));
}

namespace {

constexpr const char* kList = "ID3D12GraphicsCommandList::";

// Prints the count even when there are no rectangles to read: one rectangle gives "rects 1 [0 0 64
// 32]", and none gives "rects 0".
std::string RectsText(UINT count, const D3D12_RECT* rects) {
  std::string text = fmt::format("rects {}", count);
  for (UINT i = 0; rects != nullptr && i < count; ++i) {
    text += fmt::format(" [{} {} {} {}]", rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
  }
  return text;
}

std::string LocationText(const D3D12_TEXTURE_COPY_LOCATION* l) {
  if (l == nullptr) return "none";
  // Type tells which member of the location's union is valid: a subresource index here, a placed
  // footprint below.
  if (l->Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX) {
    return fmt::format("sub {} {}", ResourceText(l->pResource), l->SubresourceIndex);
  }
  const D3D12_SUBRESOURCE_FOOTPRINT& f = l->PlacedFootprint.Footprint;
  return fmt::format("footprint {} at {} format {} {}x{}x{} pitch {}", ResourceText(l->pResource),
                     l->PlacedFootprint.Offset, static_cast<int>(f.Format), f.Width, f.Height, f.Depth, f.RowPitch);
}

}  // namespace

// Writes the whole batch as one record, its barriers parted by "; ", so a test can tell one call
// with two barriers from two calls. A transition from render target to unordered access reads "T
// 0x1000 0x4>0x8" for a resource at 0x1000.
void FakeList::ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) {
  // `quiet` leaves the call out of the record. It covers barriers, compute work, pipeline states,
  // events and structure builds, while draws, clears and copies are recorded regardless.
  if (runtime_.quiet) return;
  std::string text;
  for (UINT i = 0; i < count; ++i) {
    const D3D12_RESOURCE_BARRIER& b = barriers[i];
    if (!text.empty()) text += "; ";
    if (b.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
      text += fmt::format("T {} {:#x}>{:#x}", ResourceText(b.Transition.pResource),
                          static_cast<unsigned>(b.Transition.StateBefore), static_cast<unsigned>(b.Transition.StateAfter));
      // Silence means all subresources; a single one is named, as in " sub 3".
      if (b.Transition.Subresource != D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
        text += fmt::format(" sub {}", b.Transition.Subresource);
      }
    } else if (b.Type == D3D12_RESOURCE_BARRIER_TYPE_UAV) {
      text += fmt::format("U {}", ResourceText(b.UAV.pResource));
    } else {
      text += "alias";
    }
  }
  runtime_.Record(std::string(kList) + "ResourceBarrier", std::move(text));
}

// The bytes move now, while the list is being recorded, and not at ExecuteCommandLists. A test can
// thus read the result without running the list, but the source must hold its data before this
// call.
void FakeList::CopyResource(ID3D12Resource* dst, ID3D12Resource* src) {
  runtime_.Record(std::string(kList) + "CopyResource", ResourceText(dst) + " " + ResourceText(src));
  if (dst == nullptr || src == nullptr) return;
  std::vector<std::uint8_t>& to = static_cast<FakeResource*>(dst)->Memory();
  const std::vector<std::uint8_t>& from = static_cast<FakeResource*>(src)->Memory();
  // Sizes may differ; the smaller one limits the copy, so neither vector is overrun.
  std::copy_n(from.begin(), std::min(to.size(), from.size()), to.begin());
}

void FakeList::SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const*) {
  runtime_.Record(std::string(kList) + "SetDescriptorHeaps", fmt::format("{}", count));
}

void FakeList::SetGraphicsRootSignature(ID3D12RootSignature* signature) {
  runtime_.Record(std::string(kList) + "SetGraphicsRootSignature", ResourceText(signature));
}

void FakeList::SetComputeRootSignature(ID3D12RootSignature* signature) {
  if (runtime_.quiet) return;
  runtime_.Record(std::string(kList) + "SetComputeRootSignature", ResourceText(signature));
}

void FakeList::IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  runtime_.Record(std::string(kList) + "IASetPrimitiveTopology", fmt::format("{}", static_cast<int>(topology)));
}

void FakeList::RSSetViewports(UINT count, const D3D12_VIEWPORT* v) {
  std::string text = fmt::format("{}", count);
  for (UINT i = 0; i < count; ++i) {
    text += fmt::format(" [{} {} {} {} {} {}]", v[i].TopLeftX, v[i].TopLeftY, v[i].Width, v[i].Height, v[i].MinDepth,
                        v[i].MaxDepth);
  }
  runtime_.Record(std::string(kList) + "RSSetViewports", std::move(text));
}

void FakeList::RSSetScissorRects(UINT count, const D3D12_RECT* rects) {
  runtime_.Record(std::string(kList) + "RSSetScissorRects", RectsText(count, rects));
}

void FakeList::OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL single,
                                  const D3D12_CPU_DESCRIPTOR_HANDLE* depth) {
  std::string text = fmt::format("{}{}", count, single ? " range" : "");
  for (UINT i = 0; targets != nullptr && i < count; ++i) text += fmt::format(" {:#x}", targets[i].ptr);
  // A missing depth view is spelled out, so that a test can tell it from a handle whose value is
  // 0.
  text += depth != nullptr ? fmt::format(" depth {:#x}", depth->ptr) : " no depth";
  runtime_.Record(std::string(kList) + "OMSetRenderTargets", std::move(text));
}

// Records the clear and leaves the resource's memory alone, as the other clears do; a test checks
// the text, not the pixels.
void FakeList::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT color[4], UINT count,
                                     const D3D12_RECT* rects) {
  runtime_.Record(std::string(kList) + "ClearRenderTargetView",
                  fmt::format("{:#x} {} {} {} {} {}", view.ptr, color[0], color[1], color[2], color[3],
                              RectsText(count, rects)));
}

void FakeList::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                     UINT8 stencil, UINT count, const D3D12_RECT* rects) {
  runtime_.Record(std::string(kList) + "ClearDepthStencilView",
                  fmt::format("{:#x} flags {} depth {} stencil {} {}", view.ptr, static_cast<int>(flags), depth,
                              stencil, RectsText(count, rects)));
}

void FakeList::ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE gpu, D3D12_CPU_DESCRIPTOR_HANDLE cpu,
                                             ID3D12Resource* resource, const FLOAT color[4], UINT count,
                                             const D3D12_RECT* rects) {
  runtime_.Record(std::string(kList) + "ClearUnorderedAccessViewFloat",
                  fmt::format("gpu {:#x} cpu {:#x} {} {} {} {} {} {}", gpu.ptr, cpu.ptr, ResourceText(resource),
                              color[0], color[1], color[2], color[3], RectsText(count, rects)));
}

void FakeList::SetPipelineState(ID3D12PipelineState* state) {
  if (runtime_.quiet) return;
  runtime_.Record(std::string(kList) + "SetPipelineState", ResourceText(state));
}

// Recorded under the interface that introduced the method, not under kList, so the name shows
// which list level the caller relied on. The depth bounds, structure builds and immediate writes
// follow the same rule.
void FakeList::RSSetDepthBias(FLOAT constant, FLOAT clamp, FLOAT slope) {
  runtime_.Record("ID3D12GraphicsCommandList9::RSSetDepthBias", fmt::format("{} {} {}", constant, clamp, slope));
}

void FakeList::OMSetDepthBounds(FLOAT min, FLOAT max) {
  runtime_.Record("ID3D12GraphicsCommandList1::OMSetDepthBounds", fmt::format("{} {}", min, max));
}

void FakeList::IASetVertexBuffers(UINT slot, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) {
  std::string text = fmt::format("slot {}", slot);
  for (UINT i = 0; views != nullptr && i < count; ++i) {
    text += fmt::format(" [{:#x} {} {}]", views[i].BufferLocation, views[i].SizeInBytes, views[i].StrideInBytes);
  }
  runtime_.Record(std::string(kList) + "IASetVertexBuffers", std::move(text));
}

// A null view unbinds the index buffer in D3D12 and is recorded as "none".
void FakeList::IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) {
  runtime_.Record(std::string(kList) + "IASetIndexBuffer",
                  view == nullptr ? std::string("none")
                                  : fmt::format("{:#x} {} {}", view->BufferLocation, view->SizeInBytes,
                                                static_cast<int>(view->Format)));
}

void FakeList::DrawInstanced(UINT vertices, UINT instances, UINT firstVertex, UINT firstInstance) {
  runtime_.Record(std::string(kList) + "DrawInstanced",
                  fmt::format("{} {} {} {}", vertices, instances, firstVertex, firstInstance));
}

void FakeList::DrawIndexedInstanced(UINT indices, UINT instances, UINT firstIndex, INT vertexOffset,
                                    UINT firstInstance) {
  runtime_.Record(std::string(kList) + "DrawIndexedInstanced",
                  fmt::format("{} {} {} {} {}", indices, instances, firstIndex, vertexOffset, firstInstance));
}

void FakeList::Dispatch(UINT x, UINT y, UINT z) {
  if (runtime_.quiet) return;
  runtime_.Record(std::string(kList) + "Dispatch", fmt::format("{} {} {}", x, y, z));
}

void FakeList::SetGraphicsRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE table) {
  runtime_.Record(std::string(kList) + "SetGraphicsRootDescriptorTable", fmt::format("{} {:#x}", parameter, table.ptr));
}

void FakeList::SetComputeRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE table) {
  if (runtime_.quiet) return;
  runtime_.Record(std::string(kList) + "SetComputeRootDescriptorTable", fmt::format("{} {:#x}", parameter, table.ptr));
}

// The constants' values are not kept for graphics; the compute version below does keep them.
void FakeList::SetGraphicsRoot32BitConstants(UINT parameter, UINT count, const void*, UINT offset) {
  runtime_.Record(std::string(kList) + "SetGraphicsRoot32BitConstants",
                  fmt::format("{} {} {}", parameter, count, offset));
}

// Besides the record, keeps a copy of the values, since the caller's data need not outlive the
// call. Each call adds one entry to computeConstants, without its offset, which stands in the
// record. In quiet mode neither is written.
void FakeList::SetComputeRoot32BitConstants(UINT parameter, UINT count, const void* data, UINT offset) {
  if (runtime_.quiet) return;
  runtime_.Record(std::string(kList) + "SetComputeRoot32BitConstants", fmt::format("{} {} {}", parameter, count, offset));
  // Starts as zeros, so null data still gives an entry of `count` values.
  std::vector<std::uint32_t> values(count);
  if (data != nullptr && count != 0) std::memcpy(values.data(), data, count * sizeof(std::uint32_t));
  runtime_.computeConstants.push_back(std::move(values));
}

// Like CopyResource, moves the bytes at recording time. The call is recorded first, so null
// resources and ranges that do not fit still leave their trace.
void FakeList::CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src, UINT64 srcOffset,
                                UINT64 bytes) {
  runtime_.Record(std::string(kList) + "CopyBufferRegion",
                  fmt::format("{} {} {} {} {}", ResourceText(dst), dstOffset, ResourceText(src), srcOffset, bytes));
  if (dst == nullptr || src == nullptr) return;
  std::vector<std::uint8_t>& to = FakeOf<FakeResource>(dst)->Memory();
  const std::vector<std::uint8_t>& from = FakeOf<FakeResource>(src)->Memory();
  // Both ranges must fit or nothing is copied. For two buffers of 256 bytes, 64 bytes at offset
  // 192 end exactly at 256 and are copied; at offset 193 they are not.
  if (dstOffset + bytes <= to.size() && srcOffset + bytes <= from.size() && bytes != 0) {
    // Source and destination may be the same buffer with overlapping ranges, which memcpy does not
    // allow.
    std::memmove(to.data() + dstOffset, from.data() + srcOffset, bytes);
  }
}

// Text alone: unlike the buffer copies, no bytes move, so a test checks the locations and the box.
// A null box, which in D3D12 means the whole source, reads " no box".
void FakeList::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT x, UINT y, UINT z,
                                 const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* box) {
  std::string text = fmt::format("to {} at {} {} {} from {}", LocationText(dst), x, y, z, LocationText(src));
  text += box != nullptr ? fmt::format(" box {} {} {} {} {} {}", box->left, box->top, box->front, box->right,
                                       box->bottom, box->back)
                         : " no box";
  runtime_.Record(std::string(kList) + "CopyTextureRegion", std::move(text));
}

void FakeList::EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE type, UINT index) {
  runtime_.Record(std::string(kList) + "EndQuery", fmt::format("{} {}", static_cast<int>(type), index));
}

// Writes nothing into the destination, so a test that needs timestamps has to put them there
// itself.
void FakeList::ResolveQueryData(ID3D12QueryHeap*, D3D12_QUERY_TYPE type, UINT first, UINT count, ID3D12Resource* dst,
                                UINT64 offset) {
  runtime_.Record(std::string(kList) + "ResolveQueryData",
                  fmt::format("{} {} {} {} {}", static_cast<int>(type), first, count, ResourceText(dst), offset));
}

void FakeList::BeginEvent(UINT metadata, const void* data, UINT size) {
  if (runtime_.quiet) return;
  // The text with its size, so that a missing terminating zero shows.
  const auto* bytes = static_cast<const char*>(data);
  // A text with its zero counted loses that zero in the record: "Pass" with size 5 gives "0 5
  // Pass" for metadata 0. With size 4 the last byte is 's', and the record reads "0 4 Pass
  // (unterminated)".
  const bool terminated = size != 0 && bytes != nullptr && bytes[size - 1] == '\0';
  runtime_.Record(std::string(kList) + "BeginEvent",
                  fmt::format("{} {} {}{}", metadata, size,
                              bytes != nullptr ? std::string(bytes, terminated ? size - 1 : size) : std::string(),
                              terminated ? "" : " (unterminated)"));
}

void FakeList::EndEvent() {
  if (runtime_.quiet) return;
  runtime_.Record(std::string(kList) + "EndEvent");
}

// Flattens both layouts D3D12 allows, an array of descriptions or an array of pointers to them,
// into one vector. Null entries are skipped, so the result can be shorter than NumDescs. A top
// level has instances instead of geometries and gives an empty vector.
std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> CopyGeometries(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
  std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> out;
  if (inputs.Type != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) return out;
  for (UINT i = 0; i < inputs.NumDescs; ++i) {
    if (inputs.DescsLayout == D3D12_ELEMENTS_LAYOUT_ARRAY) {
      if (inputs.pGeometryDescs != nullptr) out.push_back(inputs.pGeometryDescs[i]);
    } else if (inputs.ppGeometryDescs != nullptr && inputs.ppGeometryDescs[i] != nullptr) {
      out.push_back(*inputs.ppGeometryDescs[i]);
    }
  }
  return out;
}

// Keeps a copy of the description next to the text record, so that a test can look at the
// geometries after the caller's arrays are gone. No structure is built and the destination memory
// stays as it was.
void FakeList::BuildRaytracingAccelerationStructure(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* desc, UINT postbuildCount,
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC*) {
  if (runtime_.quiet) return;
  // A null description is recorded, but adds no entry to structureBuilds.
  if (desc == nullptr) {
    runtime_.Record("ID3D12GraphicsCommandList4::BuildRaytracingAccelerationStructure", "null");
    return;
  }
  const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& in = desc->Inputs;
  runtime_.Record("ID3D12GraphicsCommandList4::BuildRaytracingAccelerationStructure",
                  fmt::format("type {} flags {:#x} descs {} dest {:#x} scratch {:#x} source {:#x} postbuild {}",
                              static_cast<int>(in.Type), static_cast<unsigned>(in.Flags), in.NumDescs,
                              desc->DestAccelerationStructureData, desc->ScratchAccelerationStructureData,
                              desc->SourceAccelerationStructureData, postbuildCount));
  FakeRuntime::StructureBuild build;
  build.desc = *desc;
  build.geometries = CopyGeometries(in);
  // The copy's pointers would dangle: the geometry lives in `geometries`
  // (a top level's union holds the instances' address instead).
  if (in.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) build.desc.Inputs.pGeometryDescs = nullptr;
  // The index of the record made above, which ties the build to its place among all calls: with 12
  // calls recorded it is 11. Another Record in between would make it point to the wrong call.
  build.call = runtime_.calls.size() - 1;
  runtime_.structureBuilds.push_back(std::move(build));
}

// Writes the values at recording time, and notes every parameter in the text whether or not its
// write happened. A call without modes shows mode -1.
void FakeList::WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* params,
                                    const D3D12_WRITEBUFFERIMMEDIATE_MODE* modes) {
  std::string text;
  for (UINT i = 0; i < count; ++i) {
    if (!text.empty()) text += "; ";
    text += fmt::format("{:#x} {} mode {}", params[i].Dest, params[i].Value,
                        modes != nullptr ? static_cast<int>(modes[i]) : -1);
    std::uint8_t* at = runtime_.BufferBytes(params[i].Dest, 4);
    // The script can cut the writes short, as if the GPU had stopped midway. With
    // immediateWritesLeft at 2 and three parameters, the first two land and the third appears in
    // the text alone. A value below zero sets no limit, and an address that finds no buffer does
    // not use up a write.
    if (at == nullptr || runtime_.immediateWritesLeft == 0) continue;
    if (runtime_.immediateWritesLeft > 0) --runtime_.immediateWritesLeft;
    std::memcpy(at, &params[i].Value, 4);
  }
  runtime_.Record("ID3D12GraphicsCommandList2::WriteBufferImmediate", std::move(text));
}

// Gives each resource real memory, so that Map, the buffer copies and the immediate writes have
// bytes to work on. A buffer uses the host memory it is given; otherwise the resource owns zeroed
// memory. A texture owns its memory even if host memory is passed.
FakeResource::FakeResource(FakeRuntime& runtime, ID3D12Device* device, const D3D12_RESOURCE_DESC& desc,
                           const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS flags, D3D12_RESOURCE_STATES state,
                           std::uint8_t* hostMemory)
    : ResourceDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                                 __uuidof(ID3D12Resource)},
                       device),
      desc_(desc),
      heap_(heap),
      flags_(flags),
      state_(state) {
  const bool buffer = desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
  if (buffer && hostMemory != nullptr) {
    host_ = hostMemory;
  } else {
    std::uint64_t bytes = desc.Width;
    // A texture gets 16 bytes per texel whatever its format, and mip levels do not enter: 64x32
    // with one slice gives 64 * 32 * 1 * 16 = 32768 bytes. The max guards against a zero height or
    // depth.
    if (!buffer) bytes = desc.Width * std::max<UINT>(desc.Height, 1) * std::max<UINT16>(desc.DepthOrArraySize, 1) * 16;
    memory_.assign(static_cast<std::size_t>(bytes), 0);
  }
  // Registers the bytes under their address, which is also the buffer's GPU address, so the
  // runtime can find them from one. The memory must not be reallocated afterwards, or the
  // registered address would be stale.
  if (buffer && desc.Width != 0) {
    runtime_.AddBufferMemory(host_ != nullptr ? host_ : memory_.data(), static_cast<std::size_t>(desc.Width));
  }
}

FakeResource::~FakeResource() {
  // Must match the constructor's condition and address, so that exactly what was registered is
  // removed, and before memory_ is freed.
  if (desc_.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER && desc_.Width != 0) {
    runtime_.RemoveBufferMemory(host_ != nullptr ? host_ : memory_.data());
  }
}

// The record tells a null read range, which in D3D12 means that everything may be read, from an
// explicit one: "0 all" against "0 read 0..0", the usual way to say that nothing will be read. The
// pointer is the start of the memory for any subresource.
HRESULT FakeResource::Map(UINT subresource, const D3D12_RANGE* readRange, void** data) {
  const HRESULT hr = runtime_.Result(
      "ID3D12Resource::Map", {},
      readRange == nullptr ? fmt::format("{} all", subresource)
                           : fmt::format("{} read {}..{}", subresource, readRange->Begin, readRange->End));
  if (FAILED(hr)) return hr;
  if (data != nullptr) *data = host_ != nullptr ? host_ : memory_.data();
  return S_OK;
}

void FakeResource::Unmap(UINT subresource, const D3D12_RANGE*) {
  runtime_.Record("ID3D12Resource::Unmap", fmt::format("{}", subresource));
}

// A buffer's GPU address is simply the CPU address of its bytes, so it is unique among live
// buffers and offsets can be added to it. Textures have no such address and give 0, as in D3D12.
D3D12_GPU_VIRTUAL_ADDRESS FakeResource::GetGPUVirtualAddress() {
  if (desc_.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER) return 0;
  return reinterpret_cast<D3D12_GPU_VIRTUAL_ADDRESS>(host_ != nullptr ? host_ : memory_.data());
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
  // The device keeps a plain pointer to each live heap; the destructor takes it out again, so the
  // device must outlive its heaps.
  static_cast<FakeDevice*>(device)->DescriptorHeaps().push_back(this);
}

FakeDescriptorHeap::~FakeDescriptorHeap() {
  auto& heaps = static_cast<FakeDevice*>(device_)->DescriptorHeaps();
  heaps.erase(std::remove(heaps.begin(), heaps.end(), this), heaps.end());
}

// Handles are real addresses into slots_, so the slots must not be reallocated while a handle is
// in use.
D3D12_CPU_DESCRIPTOR_HANDLE FakeDescriptorHeap::GetCPUDescriptorHandleForHeapStart() {
  return {reinterpret_cast<SIZE_T>(slots_.data())};
}

// A heap that shaders cannot see has no GPU handle and gives 0. For a visible one the number
// equals that of the CPU handle.
D3D12_GPU_DESCRIPTOR_HANDLE FakeDescriptorHeap::GetGPUDescriptorHandleForHeapStart() {
  if ((desc_.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) == 0) return {0};
  return {reinterpret_cast<UINT64>(slots_.data())};
}

// Finds the slot behind a CPU handle, or null if the handle is not one of this heap's. In a heap
// of 4, start plus 2 increments gives slot 2, while start plus 4 increments, or an address between
// two slots, gives null.
FakeDescriptor* FakeDescriptorHeap::At(D3D12_CPU_DESCRIPTOR_HANDLE handle) {
  const auto start = reinterpret_cast<SIZE_T>(slots_.data());
  // Checked first, because the unsigned subtraction below would wrap around to a huge offset.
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

FakeQueryHeap::FakeQueryHeap(FakeRuntime& runtime, ID3D12Device* device, const D3D12_QUERY_HEAP_DESC& desc)
    : FakeChild(runtime,
                {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                 __uuidof(ID3D12QueryHeap)},
                device),
      desc_(desc) {}

// ID3D12Pageable is missing from the ids on purpose of the interface itself: in D3D12 a root
// signature derives directly from ID3D12DeviceChild.
FakeRootSignature::FakeRootSignature(FakeRuntime& runtime, ID3D12Device* device, std::string blob)
    : FakeChild(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12RootSignature)}, device),
      blob_(std::move(blob)) {}

FakePipelineState::FakePipelineState(FakeRuntime& runtime, ID3D12Device* device, std::size_t index)
    : PipelineStateDefaults(runtime, {__uuidof(ID3D12Object), __uuidof(ID3D12DeviceChild), __uuidof(ID3D12Pageable),
                                      __uuidof(ID3D12PipelineState)},
                            device),
      index_(index) {}

}  // namespace hv::test::d3d12
