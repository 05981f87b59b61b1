// The deferred-release list of the DirectX 12 device: objects the GPU may
// still use wait there, stamped with the frame fence's last signalled value,
// until the fence has passed it.
#include <fmt/format.h>

#include "gpu/d3d12/device_impl.h"

namespace hv::gpu::d3d12 {

std::uint64_t DeviceImpl::SignalFrameFence() {
  std::lock_guard lock(submitMutex_);
  if (!frameFence_ || context_.Queue() == nullptr) return frameFenceValue_;
  ++frameFenceValue_;
  context_.Queue()->Signal(frameFence_.Get(), frameFenceValue_);
  return frameFenceValue_;
}

void DeviceImpl::ReleaseAfterGpu(ComPtr<ID3D12Resource>& resource, Allocation*& allocation, DescriptorHeap* heap,
                                 std::uint32_t first, std::uint32_t count) {
  if (RecordsBackendCalls()) {
    context_.RuntimeInUse().BackendCall(
        "DeviceImpl::ReleaseAfterGpu",
        fmt::format("resource {:#x} allocation {:#x} descriptors {} fence {}",
                    reinterpret_cast<std::uintptr_t>(resource.Get()), reinterpret_cast<std::uintptr_t>(allocation),
                    first == kNoDescriptor ? 0 : count, frameFenceValue_));
  }
  PendingRelease entry;
  entry.fenceValue = frameFenceValue_;
  entry.resource = std::move(resource);
  resource.Reset();
  entry.allocation = allocation;
  allocation = nullptr;
  entry.heap = heap;
  entry.first = first;
  entry.count = count;
  pending_.push_back(std::move(entry));
}

void DeviceImpl::ReleaseDescriptorsAfterGpu(DescriptorHeap* heap, std::uint32_t first, std::uint32_t count) {
  if (first == kNoDescriptor) return;
  ComPtr<ID3D12Resource> none;
  Allocation* noAllocation = nullptr;
  ReleaseAfterGpu(none, noAllocation, heap, first, count);
}

void DeviceImpl::ReleaseEntry(PendingRelease& entry) {
  entry.resource.Reset();
  MemoryAllocator::Free(entry.allocation);
  entry.allocation = nullptr;
  if (entry.heap != nullptr) entry.heap->Free(entry.first, entry.count);
  entry.heap = nullptr;
}

void DeviceImpl::RetireFinished() {
  const std::uint64_t completed = frameFence_ ? frameFence_->GetCompletedValue() : ~std::uint64_t{0};
  std::vector<PendingRelease> kept;
  for (PendingRelease& entry : pending_) {
    if (entry.fenceValue > completed) {
      kept.push_back(std::move(entry));
    } else {
      ReleaseEntry(entry);
    }
  }
  pending_ = std::move(kept);
}

void DeviceImpl::ReleaseAllPending() {
  // Allocations first, then resources: the allocation records only count
  // bytes here, and every resource goes whatever the fence says.
  for (PendingRelease& entry : pending_) {
    MemoryAllocator::Free(entry.allocation);
    entry.allocation = nullptr;
  }
  for (PendingRelease& entry : pending_) entry.resource.Reset();
  pending_.clear();
}

}  // namespace hv::gpu::d3d12
