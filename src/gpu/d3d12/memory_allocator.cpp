// The committed-resource memory allocator.
#include "gpu/d3d12/memory_allocator.h"

namespace hv::gpu::d3d12 {

// Creates committed resources and keeps a running byte count for each of two memory segments,
// index 1 for local and 0 for non-local. Create reads the memory architecture and the budgets
// once; CreateResource then adds each new size to its segment and hands out a record that Free
// later uses to subtract the same amount. The record holds a plain pointer to its allocator, so
// the allocator must outlive its records. Free does not touch the resource, which has its own
// reference count.
std::unique_ptr<MemoryAllocator> MemoryAllocator::Create(ID3D12Device* device, hv::dxgi::Adapter1* adapter) {
  if (device == nullptr || adapter == nullptr) return nullptr;
  D3D12_FEATURE_DATA_ARCHITECTURE architecture{};
  architecture.NodeIndex = 0;
  if (FAILED(device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof(architecture)))) {
    return nullptr;
  }
  hv::dxgi::AdapterDesc1 desc{};
  if (FAILED(adapter->GetDesc1(&desc))) return nullptr;
  std::unique_ptr<MemoryAllocator> made(new MemoryAllocator);
  made->device_ = device;
  made->unified_ = architecture.UMA != FALSE;
  made->budget_[1] = desc.DedicatedVideoMemory;
  made->budget_[0] = desc.SharedSystemMemory;
  return made;
}

HRESULT MemoryAllocator::CreateResource(D3D12_HEAP_TYPE heapType, D3D12_HEAP_FLAGS heapFlags,
                                        const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state,
                                        const D3D12_CLEAR_VALUE* clear, ID3D12Resource** resource,
                                        Allocation** allocation) {
  *resource = nullptr;
  *allocation = nullptr;
  if (!device_) return E_FAIL;
  // The zeroed page property and memory pool mean "unknown", which Direct3D demands for heap types
  // other than custom.
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = heapType;
  const HRESULT hr = device_->CreateCommittedResource(&heap, heapFlags, &desc, state, clear, __uuidof(ID3D12Resource),
                                                      reinterpret_cast<void**>(resource));
  // A success code without a resource becomes E_FAIL, so S_OK guarantees that both outputs are
  // set.
  if (FAILED(hr) || *resource == nullptr) return FAILED(hr) ? hr : E_FAIL;
  auto* made = new Allocation;
  made->owner = this;
  // This is the size with alignment, not the requested one: a 256-byte buffer normally counts as
  // 65536 bytes. Storing it lets Free subtract exactly what was added.
  made->size = device_->GetResourceAllocationInfo(0, 1, &desc).SizeInBytes;
  made->local = unified_ || (heapType != D3D12_HEAP_TYPE_UPLOAD && heapType != D3D12_HEAP_TYPE_READBACK);
  {
    std::lock_guard lock(mutex_);
    bytes_[made->local ? 1 : 0] += made->size;
  }
  *allocation = made;
  return S_OK;
}

void MemoryAllocator::Free(Allocation* allocation) {
  if (allocation == nullptr) return;
  if (allocation->owner != nullptr) allocation->owner->Forget(*allocation);
  delete allocation;
}

void MemoryAllocator::Forget(const Allocation& allocation) {
  std::lock_guard lock(mutex_);
  std::uint64_t& bytes = bytes_[allocation.local ? 1 : 0];
  // Held at zero, because an unsigned count would otherwise wrap to a huge figure.
  bytes = bytes < allocation.size ? 0 : bytes - allocation.size;
}

MemoryBudget MemoryAllocator::Budget(bool local) const {
  std::lock_guard lock(mutex_);
  MemoryBudget b;
  b.blockBytes = bytes_[local ? 1 : 0];
  b.usage = b.blockBytes;
  b.budget = budget_[local ? 1 : 0];
  return b;
}

}  // namespace hv::gpu::d3d12
