/*
 * Creates only the GPU objects a presenter still lacks, so either function can be called again
 * after a partial failure and carry on from there.
 */
#include "gpu/d3d12/swapchain_owner.h"

namespace hv::d3d12 {

bool MakePresentLists(ID3D12Device* device, std::vector<PresentSlot>& slots, const wchar_t* name) {
  for (PresentSlot& slot : slots) {
    if (slot.list) continue;
    if (!slot.allocator && device != nullptr &&
        FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                              reinterpret_cast<void**>(slot.allocator.GetAddressOf())))) {
      slot.allocator.Reset();
    }
    if (slot.allocator &&
        FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, slot.allocator.Get(), nullptr,
                                         __uuidof(ID3D12GraphicsCommandList),
                                         reinterpret_cast<void**>(slot.list.GetAddressOf())))) {
      slot.list.Reset();
    }
    // Earlier slots keep their lists and later ones stay untouched: if slot 1 of 3 fails, the next
    // call skips slot 0 and retries slot 1, reusing its allocator if that was made.
    if (!slot.list) return false;
    if (name != nullptr) slot.list->SetName(name);
    // Reset fails on a list that is still recording.
    slot.list->Close();  // made open; each present resets it
  }
  return true;
}

bool MakePresentFence(ID3D12Device* device, Microsoft::WRL::ComPtr<ID3D12Fence>& fence) {
  // An existing fence keeps the value it has reached; only a new one starts at 0.
  if (fence) return true;
  if (device == nullptr || FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                                      reinterpret_cast<void**>(fence.GetAddressOf())))) {
    fence.Reset();
  }
  return static_cast<bool>(fence);
}

}  // namespace hv::d3d12
