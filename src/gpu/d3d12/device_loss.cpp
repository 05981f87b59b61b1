// Device loss, the test video-memory budget and buffer resources of the
// DirectX 12 device.
#include <fmt/format.h>

#include "core/crash/fatal.h"
#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/d3d12/device_impl.h"

namespace hv::gpu::d3d12 {

// Turns failed results into one device-loss report and makes buffers under an optional test
// budget. CheckDeviceLost matches a result against four codes, or asks the context, and hands on
// to ReportDeviceLost, which logs the details once and ends in Fatal when frames have begun.
// CreateBufferResource passes the budget, an injected failure and the allocator in that order, and
// sends a failed creation back into the loss check.
void DeviceImpl::CheckDeviceLost(HRESULT result, const char* place) {
  const auto code = static_cast<std::uint32_t>(result);
  if (code == 0x887A0005 || code == 0x887A0006 || code == 0x887A0007 || code == 0x887A0020 ||
      context_.DeviceRemoved()) {
    ReportDeviceLost(place);
  }
}

void DeviceImpl::ReportDeviceLost(const char* place) {
  std::string reason;
  if (!context_.DeviceRemoved(&reason)) {
    reason = fenceTimeout_ ? "the GPU stopped making progress (fence timeout), the device is not removed"
                           : "the present reported it, no removal reason";
  }
  if (!lossReported_) {
    // Set before the logging, so further reports of a loss do not print the DRED data and the pass
    // markers again.
    lossReported_ = true;
    LogError("d3d12 backend: device lost at {}: {}", place, reason);
    context_.ReportDred();
    LogPassMarkers();
  }
  // Outside the once-only block: a loss reported before the first frame returns to its caller, and
  // a later report still gets here.
  if (framesBegun_) Fatal(DeviceLostMessage(reason), swapchainMade_, 3);
}

bool DeviceImpl::OverTestBudget(std::uint64_t bytes, const char* name) {
  if (testBudget_ == 0) return false;
  const std::uint64_t blocks = allocator_ ? allocator_->Budget(true).blockBytes : 0;
  // The second comparison catches a sum that wraps past 64 bits. With a budget of 100 MB and 64 MB
  // in blocks, 36 MB still fits and 37 MB is refused.
  if (blocks + bytes <= testBudget_ && bytes <= testBudget_) return false;
  LogWarn("d3d12 backend: {} ({} bytes) over the test video memory budget", name != nullptr ? name : "unnamed", bytes);
  return true;
}

bool DeviceImpl::CreateBufferResource(std::uint64_t size, D3D12_RESOURCE_STATES state, bool unorderedAccess,
                                      ID3D12Resource** resource, Allocation** allocation, const char* name) {
  *resource = nullptr;
  *allocation = nullptr;
  if (RecordsBackendCalls()) {
    context_.RuntimeInUse().BackendCall(
        "DeviceImpl::CreateBufferResource",
        fmt::format("name {} size {} state {:#x} unordered {} label {}", name != nullptr ? name : "unnamed", size,
                    static_cast<unsigned>(state), unorderedAccess ? 1 : 0, CurrentAllocationLabel()));
  }
  if (OverTestBudget(size, name)) return false;
  const D3D12_RESOURCE_DESC desc =
      BufferResourceDesc(size, unorderedAccess ? D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS : D3D12_RESOURCE_FLAG_NONE);
  // Stays E_FAIL when there is no allocator, so that case takes the failure path below.
  HRESULT hr = E_FAIL;
  if (context_.RuntimeInUse().FailsAllocation(name != nullptr ? name : "unnamed")) {
    hr = E_OUTOFMEMORY;
  } else if (allocator_) {
    hr = allocator_->CreateResource(D3D12_HEAP_TYPE_DEFAULT, D3D12_HEAP_FLAG_NONE, desc, state, nullptr, resource,
                                    allocation);
  }
  if (FAILED(hr)) {
    LogError("d3d12 backend: buffer of {} bytes ({}) failed: {}", size, name != nullptr ? name : "unnamed",
             hv::d3d12::HresultText(hr));
    CheckDeviceLost(hr, "a buffer creation");
    return false;
  }
  if (name != nullptr) (*resource)->SetName(WidenName(name).c_str());
  return true;
}

}  // namespace hv::gpu::d3d12
