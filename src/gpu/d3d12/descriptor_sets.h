// The device interface's descriptor-set objects on the DirectX 12 device's
// shared heaps (descriptor_heap.h): a set is a fixed block of 48 views in
// the shader-visible views heap and, when its layout has a sampler or
// combined image sampler outside the arrays, 16 samplers in the samplers
// heap, plus one run for each array binding.
//
//   views block: [0, 16) SRVs t0-t15, [16, 32) UAVs u0-u15, [32, 48) CBVs b0-b15
//   sampler block: s0-s15
// Binding n of a set is t n, u n, b n and s n in the register space of the
// set's position (the global root signature, root_signature.h). An array
// binding (more than one descriptor, or partially bound) has a run of its
// own (a SetRange); the root signature gives particular ones a table.
//
// A new set holds defaults everywhere, so a register never written reads as
// zero: null 2D views, null raw-buffer views, null constant buffers and the
// default sampler.
//
// Threads: the thread that records GPU work; the heaps lock themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "gpu/d3d12/resources.h"
#include "gpu/types.h"

namespace hv::gpu::d3d12 {

inline constexpr std::uint32_t kSetViews = 48;
inline constexpr std::uint32_t kSetSamplers = 16;
inline constexpr std::uint32_t kSetRegisters = 16;

// Descriptor types (Vulkan numbering) the sets handle.
inline constexpr std::uint32_t kTypeSampler = 0;
inline constexpr std::uint32_t kTypeCombinedImageSampler = 1;
inline constexpr std::uint32_t kTypeSampledImage = 2;
inline constexpr std::uint32_t kTypeStorageImage = 3;
inline constexpr std::uint32_t kTypeUniformBuffer = 6;
inline constexpr std::uint32_t kTypeStorageBuffer = 7;
// VkDescriptorBindingFlags' PARTIALLY_BOUND.
inline constexpr std::uint32_t kPartiallyBound = 0x4;

// The record behind a set-layout handle.
struct SetLayout {
  std::vector<SetLayoutBinding> bindings;
  bool updateAfterBind = false;  // kept; this back end does not use it
};

// One run of an array binding's descriptors.
struct SetRange {
  std::uint32_t binding = 0;
  std::uint32_t type = 0;     // Vulkan numbering
  std::uint8_t sampler = 0;   // the run is in the samplers heap
  std::uint8_t writable = 0;  // its descriptors are unordered-access views
  std::uint32_t first = kNoDescriptor;
  std::uint32_t count = 0;
};

// The record behind a set handle.
struct DescriptorSet {
  const SetLayout* layout = nullptr;  // not owned; only read at allocation
  std::uint32_t viewBase = kNoDescriptor;
  std::uint32_t samplerBase = kNoDescriptor;  // all ones: no sampler block
  std::vector<SetRange> ranges;
  // The staged buffers (with a shadow copy) written into the set, by
  // (binding << 32 | array element). Not owning: the device drops a buffer
  // from every set when the buffer is destroyed.
  std::map<std::uint64_t, Buffer*> staged;
};

// The record behind a pool handle: the sets allocated from it (owned).
struct DescriptorPool {
  std::vector<std::unique_ptr<DescriptorSet>> sets;
};

inline std::uint64_t StagedKey(std::uint32_t binding, std::uint32_t element) {
  return (std::uint64_t{binding} << 32) | element;
}

// What a command list does when it binds a set: each staged buffer the set
// holds, with its key, in key order (the upload of its dirty bytes and its
// move to the shader-read state are the command list's).
void ForEachStagedBuffer(const DescriptorSet& set, const std::function<void(std::uint64_t key, Buffer& buffer)>& fn);

// The default sampler of new sets: linear filtering, repeat, no compare,
// LOD 0 to 1000, transparent black border.
SamplerDesc DefaultSetSampler();

inline DescriptorSet* SetOf(std::uint64_t handle) {
  return reinterpret_cast<DescriptorSet*>(static_cast<std::uintptr_t>(handle));
}

}  // namespace hv::gpu::d3d12
