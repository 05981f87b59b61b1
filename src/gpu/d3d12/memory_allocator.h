// The DirectX 12 device's memory allocator: what the back end uses of a
// video-memory allocator, built on committed resources, since no such
// library is packaged here. Every allocation is one committed resource in a
// default, upload, readback or GPU-upload heap; its size is what the device
// reports for the resource description; the figures are the bytes of live
// allocations per memory segment (local: default and GPU-upload heaps;
// non-local: upload and readback; on a unified-memory adapter all of it is
// local), with the budgets from the adapter's description.
//
// Threads: any thread; one mutex guards the figures.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <wrl/client.h>

#include "gpu/d3d12/dxgi_layer.h"
#include "gpu/d3d12/native.h"

namespace hv::gpu::d3d12 {

class MemoryAllocator;

// One allocation: its resource, size and segment. Released through Free.
struct Allocation {
  MemoryAllocator* owner = nullptr;
  std::uint64_t size = 0;
  bool local = true;
};

struct MemoryBudget {
  std::uint64_t blockBytes = 0;  // bytes of live allocations
  std::uint64_t usage = 0;       // bytes in use (the same here)
  std::uint64_t budget = 0;      // what the segment may hold
};

class MemoryAllocator {
 public:
  // The allocator of `device`, or null when the device's architecture or
  // the adapter's description cannot be read. Budgets come from the
  // description (dedicated video memory for local, shared system memory for
  // non-local).
  static std::unique_ptr<MemoryAllocator> Create(ID3D12Device* device, hv::dxgi::Adapter1* adapter);
  MemoryAllocator(const MemoryAllocator&) = delete;
  MemoryAllocator& operator=(const MemoryAllocator&) = delete;

  // A committed resource in a heap of `heapType` (heap flags as given); on
  // success `resource` holds it and `allocation` the record to free.
  HRESULT CreateResource(D3D12_HEAP_TYPE heapType, D3D12_HEAP_FLAGS heapFlags, const D3D12_RESOURCE_DESC& desc,
                         D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear, ID3D12Resource** resource,
                         Allocation** allocation);
  // Forgets an allocation (its resource is released by its holder); null is
  // ignored.
  static void Free(Allocation* allocation);

  MemoryBudget Budget(bool local) const;

 private:
  MemoryAllocator() = default;
  void Forget(const Allocation& allocation);

  Microsoft::WRL::ComPtr<ID3D12Device> device_;
  mutable std::mutex mutex_;
  std::uint64_t bytes_[2] = {0, 0};   // non-local, local
  std::uint64_t budget_[2] = {0, 0};
  bool unified_ = false;
};

}  // namespace hv::gpu::d3d12
