// What the DirectX 12 ray tracer offers beyond the ray-tracing interface:
// the raw buffer array and the frame slots' structures, which its per-frame
// build fills in (and tests reach through a cast of the factory's object).
//
// The DirectX 12 set layout is the interface's (ray_tracing.h) with two
// arrays more under binding numbers used twice; the device places arrays
// in descriptor ranges of their own, apart from a set's single registers:
//   2   storage buffer[32768]  read-only: the raw buffer array, through
//                              which shaders reach every traced mesh's
//                              88-byte vertices and 32-bit indices
//   3   storage buffer[4]      writable: element 0 the slot's skinned
//                              positions (three floats a vertex)
// An instance record's two address fields hold instead the raw-array
// indices of the vertex and index buffer, each followed by a zero word.
// Binding 0's view (the top-level structure) is written straight into the
// set's first view slot: the device's set writes take no acceleration
// structures.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include <wrl/client.h>

#include "gpu/d3d12/memory_allocator.h"
#include "gpu/d3d12/native.h"
#include "gpu/types.h"

namespace hv {
struct GpuMesh;
}  // namespace hv

namespace hv::gpu::d3d12 {

// The raw buffer array's size: the distinct vertex and index buffers that
// can be traced at once.
inline constexpr std::uint32_t kRtRawBuffers = 32768;

// A buffer resource made by DeviceImpl::CreateBufferResource: an
// acceleration structure or build scratch, reached by its GPU virtual
// address. The record owns its reference and allocation.
struct StructureBuffer {
  Microsoft::WRL::ComPtr<ID3D12Resource> resource;
  Allocation* allocation = nullptr;
  std::uint64_t size = 0;
  std::uint64_t address = 0;
};

class D3D12RayTracingParts {
 public:
  virtual ~D3D12RayTracingParts() = default;

  // The buffer's index in the raw buffer array: the same on every request;
  // a new buffer takes the index freed last, else the next never used, and
  // its descriptor is written into slot 0's set, then slot 1's. None for a
  // buffer without a native resource, and none, after an error line, when
  // the array is full: nothing is kept, and the caller leaves out what
  // would read the buffer (index 0 is another buffer's bytes).
  virtual std::optional<std::uint32_t> RawBufferIndex(const BufferResource& buffer) = 0;
  // Frees the buffer's index, if it has one, for reuse; its descriptor
  // stays until a later request overwrites it.
  virtual void ReleaseRawBufferIndex(const BufferResource& buffer) = 0;
  // Keeps a built static structure of the mesh's submesh in the cache (one
  // held there before is released after the GPU); ForgetMesh and Shutdown
  // release it.
  virtual void KeepStaticBlas(const GpuMesh& mesh, std::uint32_t submesh, StructureBuffer blas) = 0;
  // The slot's new top-level structure, sized for `capacity` instances; the
  // old one waits in the slot's retired list, and bindings 0 and 1 count as
  // stale until WriteTlasDescriptors.
  virtual void ReplaceTlas(std::uint32_t slot, StructureBuffer tlas, std::uint32_t capacity) = 0;
  // The slot's new instance descriptions and records for `capacity`
  // instances; the old pair waits in the slot's destroy list, and bindings 0
  // and 1 count as stale.
  virtual void ReplaceInstanceBuffers(std::uint32_t slot, const BufferResource& instances,
                                      const BufferResource& records, std::uint32_t capacity) = 0;
  // Binding 0 (the top-level structure's view) and binding 1 (the records)
  // of the slot's set; nothing without a structure.
  virtual void WriteTlasDescriptors(std::uint32_t slot) = 0;
  // Whether bindings 0 and 1 of the slot show its current structure and
  // records.
  virtual bool TlasDescriptorsValid(std::uint32_t slot) const = 0;
  // The effects instance's ray mask (SetFrameLists; 64 at the start).
  virtual int EffectsMask() const = 0;
};

}  // namespace hv::gpu::d3d12
