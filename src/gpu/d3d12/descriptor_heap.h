// One Direct3D 12 descriptor heap with a first-fit allocator of descriptor
// runs. The device makes five (views and samplers that shaders see, render
// targets, depth-stencil targets, CPU-only views) once and shares them:
// every descriptor set and image view takes its runs from them.
//
// Free runs are an ordered map from first index to length; runs never
// overlap and never touch (a returned run merges with its neighbours), so
// free space stays in as few runs as the live blocks allow. An index of all
// ones means no descriptor.
//
// Threads: Allocate and Free take the heap's mutex and may come from any
// thread; Create and Release from the owner's thread while nothing else uses
// the heap.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <wrl/client.h>

#include "gpu/d3d12/native.h"

namespace hv::gpu::d3d12 {

inline constexpr std::uint32_t kNoDescriptor = 0xFFFFFFFFu;

class DescriptorHeap {
 public:
  DescriptorHeap() = default;
  ~DescriptorHeap() { Release(); }
  DescriptorHeap(const DescriptorHeap&) = delete;
  DescriptorHeap& operator=(const DescriptorHeap&) = delete;

  // Releases a heap held before, makes the heap (node 0; shader visible when
  // asked), names it and makes all of it one free run. False when the heap
  // cannot be made.
  bool Create(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t count, bool shaderVisible,
              const wchar_t* name);
  void Release();

  // The first index of a run of `n` descriptors (the lowest that fits), or
  // kNoDescriptor when no free run is long enough or `n` is 0.
  std::uint32_t Allocate(std::uint32_t n);
  // Returns a run; nothing for first kNoDescriptor, n 0 or a run that lies
  // (partly) outside the heap.
  void Free(std::uint32_t first, std::uint32_t n);

  D3D12_CPU_DESCRIPTOR_HANDLE Cpu(std::uint32_t index) const { return {cpuStart_.ptr + std::size_t{index} * increment_}; }
  D3D12_GPU_DESCRIPTOR_HANDLE Gpu(std::uint32_t index) const {
    return {gpuStart_.ptr + std::uint64_t{index} * increment_};
  }
  ID3D12DescriptorHeap* Native() const { return heap_.Get(); }
  std::uint32_t Capacity() const { return capacity_; }
  std::uint32_t Increment() const { return increment_; }
  std::uint32_t Used() const;
  // The number of free runs (for tests of the merging).
  std::size_t FreeRuns() const;
  // The free run that begins at `first`, 0 when none begins there.
  std::uint32_t FreeRunAt(std::uint32_t first) const;

 private:
  Microsoft::WRL::ComPtr<ID3D12DescriptorHeap> heap_;
  D3D12_CPU_DESCRIPTOR_HANDLE cpuStart_{0};
  D3D12_GPU_DESCRIPTOR_HANDLE gpuStart_{0};
  std::uint32_t increment_ = 0;
  std::uint32_t capacity_ = 0;
  mutable std::mutex mutex_;
  std::uint32_t used_ = 0;
  std::map<std::uint32_t, std::uint32_t> free_;
};

}  // namespace hv::gpu::d3d12
