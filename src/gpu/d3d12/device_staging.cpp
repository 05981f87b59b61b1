// The staging memory of the DirectX 12 device: the upload buffers through
// which command lists send staged buffers' dirty bytes and fills, the wait
// for the GPU when none can be made, the rate-limited report of what that
// wait found, and the default-heap buffers that re-pitch image copies.
//
// The command list tries a staging buffer; when that fails it waits for
// staging (once a recording), tries once more and reports the outcome here.
#include "core/log.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/runtime.h"

namespace hv::gpu::d3d12 {
namespace {

constexpr std::uint64_t kStagingLinesBeforeLimit = 8;
constexpr std::uint64_t kStagingLineIntervalMs = 10000;

}  // namespace

bool DeviceImpl::CreateStagingBuffer(std::uint64_t size, ID3D12Resource** resource, Allocation** allocation,
                                     void** pointer) {
  *resource = nullptr;
  *allocation = nullptr;
  *pointer = nullptr;
  // Test failures: mode 2 refuses every call, mode 1 the first, third, ...
  if (stagingFailureMode_ == 2 || (stagingFailureMode_ == 1 && stagingCalls_++ % 2 == 0)) {
    lastStagingFailure_ = E_OUTOFMEMORY;
    return false;
  }
  if (!allocator_) {
    lastStagingFailure_ = E_FAIL;
    return false;
  }
  const D3D12_RESOURCE_DESC desc = BufferResourceDesc(size, D3D12_RESOURCE_FLAG_NONE);
  ID3D12Resource* made = nullptr;
  Allocation* made_allocation = nullptr;
  HRESULT hr = allocator_->CreateResource(D3D12_HEAP_TYPE_UPLOAD, D3D12_HEAP_FLAG_NONE, desc,
                                          D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, &made, &made_allocation);
  if (FAILED(hr) || made == nullptr) {
    lastStagingFailure_ = FAILED(hr) ? hr : E_FAIL;
    if (made != nullptr) made->Release();
    MemoryAllocator::Free(made_allocation);
    return false;
  }
  const D3D12_RANGE nothing{0, 0};
  void* mapped = nullptr;
  hr = made->Map(0, &nothing, &mapped);
  if (FAILED(hr) || mapped == nullptr) {
    lastStagingFailure_ = FAILED(hr) ? hr : E_FAIL;
    made->Release();
    MemoryAllocator::Free(made_allocation);
    return false;
  }
  *resource = made;
  *allocation = made_allocation;
  *pointer = mapped;
  return true;
}

bool DeviceImpl::WaitForStaging() {
  if (context_.DeviceRemoved()) {
    ReportDeviceLost("a staging upload");
    return false;
  }
  WaitForFence(frameFenceValue_);
  RetireFinished();
  return true;
}

void DeviceImpl::LogStagingWait(std::uint64_t size, bool found) {
  StagingOutcome& outcome = found ? stagingFound_ : stagingNotFound_;
  ++outcome.count;
  const std::uint64_t now = hv::d3d12::CurrentRuntime().TickCount64();
  if (outcome.count > kStagingLinesBeforeLimit && now - outcome.lastLineMs < kStagingLineIntervalMs) return;
  outcome.lastLineMs = now;
  if (found) {
    LogWarn("d3d12 backend: staging memory for a {} byte upload was found after waiting for the GPU ({} times so far)",
            size, outcome.count);
  } else {
    LogError(
        "d3d12 backend: no staging memory for a {} byte upload even after waiting for the GPU ({}, {} times so far): "
        "the buffer keeps its earlier contents until a later upload succeeds",
        size, hv::d3d12::HresultText(lastStagingFailure_), outcome.count);
  }
}

bool DeviceImpl::CreateDefaultBuffer(std::uint64_t size, ID3D12Resource** resource, Allocation** allocation) {
  *resource = nullptr;
  *allocation = nullptr;
  if (!allocator_ || size == 0) return false;
  // Held to the same test budget and injected failures as the other
  // default-heap buffers.
  constexpr const char* kName = "hv copy staging";
  if (OverTestBudget(size, kName)) return false;
  const D3D12_RESOURCE_DESC desc = BufferResourceDesc(size, D3D12_RESOURCE_FLAG_NONE);
  const HRESULT hr = context_.RuntimeInUse().FailsAllocation(kName)
                         ? E_OUTOFMEMORY
                         : allocator_->CreateResource(D3D12_HEAP_TYPE_DEFAULT, D3D12_HEAP_FLAG_NONE, desc,
                                                      D3D12_RESOURCE_STATE_COMMON, nullptr, resource, allocation);
  if (FAILED(hr) || *resource == nullptr) {
    if (*resource != nullptr) (*resource)->Release();
    *resource = nullptr;
    MemoryAllocator::Free(*allocation);
    *allocation = nullptr;
    CheckDeviceLost(hr, "a staging buffer creation");
    return false;
  }
  return true;
}

}  // namespace hv::gpu::d3d12
