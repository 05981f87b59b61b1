// The descriptor heap and its first-fit run allocator.
#include "gpu/d3d12/descriptor_heap.h"

namespace hv::gpu::d3d12 {

// Makes the heap and resets the allocator to one free run over all of it. The allocator keeps
// free_ as a map from first index to length, its runs neither overlapping nor touching, and every
// change to it is made under mutex_.
bool DescriptorHeap::Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t count,
                            bool shaderVisible, const wchar_t* name) {
  // The old heap must go first, because GetAddressOf does not release what the pointer still
  // holds.
  Release();
  D3D12_DESCRIPTOR_HEAP_DESC desc{};
  desc.Type = type;
  desc.NumDescriptors = count;
  desc.Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
  desc.NodeMask = 0;
  if (device == nullptr || FAILED(device->CreateDescriptorHeap(&desc, __uuidof(ID3D12DescriptorHeap),
                                                               reinterpret_cast<void**>(heap_.GetAddressOf()))) ||
      !heap_) {
    heap_.Reset();
    return false;
  }
  if (name != nullptr) heap_->SetName(name);
  cpuStart_ = heap_->GetCPUDescriptorHandleForHeapStart();
  // Only a shader-visible heap has a GPU address, so others get 0.
  gpuStart_ = shaderVisible ? heap_->GetGPUDescriptorHandleForHeapStart() : D3D12_GPU_DESCRIPTOR_HANDLE{0};
  increment_ = device->GetDescriptorHandleIncrementSize(type);
  capacity_ = count;
  std::lock_guard lock(mutex_);
  used_ = 0;
  free_.clear();
  if (count > 0) free_.emplace(0, count);
  return true;
}

void DescriptorHeap::Release() { heap_.Reset(); }

// Takes the lowest run that is long enough and returns its front. With free runs 0..3 and 10..19,
// a request for 6 returns 10 and leaves 16..19 free.
std::uint32_t DescriptorHeap::Allocate(std::uint32_t n) {
  // An empty run holds nothing: an index for it would be one the next
  // allocation hands out again.
  if (n == 0) return kNoDescriptor;
  std::lock_guard lock(mutex_);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < n) continue;
    const std::uint32_t first = it->first;
    const std::uint32_t left = it->second - n;
    free_.erase(it);
    if (left > 0) free_.emplace(first + n, left);
    used_ += n;
    return first;
  }
  return kNoDescriptor;
}

// The caller must pass the same start and length that it allocated. Freed runs merge with free
// neighbours on both sides, so long runs become available again.
void DescriptorHeap::Free(std::uint32_t first, std::uint32_t n) {
  if (first == kNoDescriptor || n == 0) return;
  std::lock_guard lock(mutex_);
  // A run outside the heap was never handed out: taking it in would make
  // descriptors that do not exist allocatable.
  if (first >= capacity_ || n > capacity_ - first) return;
  used_ = used_ < n ? 0 : used_ - n;
  // The following run is absorbed first, so the merge with the preceding one carries the full
  // length. With 0..3 and 10..15 free, freeing 4..9 grows n from 6 to 12 and then the first run to
  // 0..15.
  if (auto after = free_.find(first + n); after != free_.end()) {
    n += after->second;
    free_.erase(after);
  }
  auto next = free_.lower_bound(first);
  if (next != free_.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == first) {
      before->second += n;
      return;
    }
  }
  free_.emplace(first, n);
}

std::uint32_t DescriptorHeap::Used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t DescriptorHeap::FreeRuns() const {
  std::lock_guard lock(mutex_);
  return free_.size();
}

std::uint32_t DescriptorHeap::FreeRunAt(std::uint32_t first) const {
  std::lock_guard lock(mutex_);
  auto it = free_.find(first);
  return it == free_.end() ? 0 : it->second;
}

}  // namespace hv::gpu::d3d12
