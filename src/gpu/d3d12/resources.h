// The records behind the DirectX 12 device's image and buffer handles, the
// entries of its deferred-release list, and the accessors through which the
// vendor upscalers reach the native objects under the handles.
//
// A handle of this device is the address of its record (0 for none): an
// ImageResource's image and view both point at one Image, a
// BufferResource's handle at one Buffer, a sampler handle at one stored
// D3D12_SAMPLER_DESC. Other parts of the back end (descriptor sets, the
// command list, read-back, ray tracing) read the records directly.
//
// Threads: the thread that records GPU work.
#pragma once

#include <cstdint>
#include <vector>

#include <wrl/client.h>

#include "gpu/d3d12/descriptor_heap.h"
#include "gpu/d3d12/memory_allocator.h"
#include "gpu/d3d12/native.h"
#include "gpu/d3d12/records.h"
#include "gpu/types.h"

namespace hv::gpu {
class CommandList;
}

namespace hv::gpu::d3d12 {

class DeviceImpl;

// The record behind an image handle (the upscalers' D3D12Image, records.h).
struct Image {
  Microsoft::WRL::ComPtr<ID3D12Resource> resource;
  Allocation* allocation = nullptr;  // none for a wrapped image
  ImageDesc desc;                    // its name is not kept (callers' texts)
  DXGI_FORMAT viewFormat = DXGI_FORMAT_UNKNOWN;  // of its shader views
  // As far as recorded work knows: COMMON when made, RENDER_TARGET when
  // wrapped; the command list keeps it current at each transition, and puts
  // it back when the list is never executed.
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
  std::uint32_t rtv = kNoDescriptor;          // in the RTV heap
  std::uint32_t dsv = kNoDescriptor;          // in the DSV heap
  std::uint32_t dsvReadOnly = kNoDescriptor;  // READ_ONLY_DEPTH, in the DSV heap
  std::uint32_t cpuUav = kNoDescriptor;       // in the CPU-only view heap
  std::uint32_t visibleUav = kNoDescriptor;   // the same view, in the shader-visible view heap
};

// Where a buffer lives.
enum class BufferHeap : std::uint8_t {
  Default = 0,       // video memory, not mapped (staged buffers too)
  Upload = 1,        // the upload heap, or the GPU upload heap; mapped
  Readback = 2,      // the readback heap; mapped
  SystemMemory = 3,  // a write-back custom heap in system memory that shaders may write; mapped
};

// The record behind a buffer handle.
struct Buffer {
  Microsoft::WRL::ComPtr<ID3D12Resource> resource;
  Allocation* allocation = nullptr;  // none for SystemMemory
  std::uint64_t size = 0;            // at least 4
  std::uint32_t usage = 0;           // VkBufferUsageFlags
  BufferHeap heap = BufferHeap::Default;
  // The Default and SystemMemory kinds follow the command list's
  // transitions; Upload and Readback never change.
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
  void* mapped = nullptr;  // mapped memory, or the shadow copy
  std::uint8_t shaderReadOnly = 0;
  // A staged buffer's CPU copy (exactly `size` bytes), and the bytes of it
  // the GPU copy does not hold yet: [dirtyStart, dirtyEnd), empty when
  // dirtyEnd is 0.
  std::vector<std::uint8_t> shadow;
  std::uint64_t dirtyStart = 0;
  std::uint64_t dirtyEnd = 0;
};

// One entry of the deferred-release list: released once the frame fence has
// passed `fenceValue`.
struct PendingRelease {
  std::uint64_t fenceValue = 0;
  Microsoft::WRL::ComPtr<ID3D12Resource> resource;
  Allocation* allocation = nullptr;  // owned: freed with the entry
  DescriptorHeap* heap = nullptr;
  std::uint32_t first = kNoDescriptor;
  std::uint32_t count = 0;
};

// The image record of a handle; null for 0.
inline Image* ImageOf(std::uint64_t handle) { return reinterpret_cast<Image*>(static_cast<std::uintptr_t>(handle)); }
inline Buffer* BufferOf(std::uint64_t handle) {
  return reinterpret_cast<Buffer*>(static_cast<std::uintptr_t>(handle));
}
inline std::uint64_t HandleOf(const void* record) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
}

// ---- native access for the vendor upscalers
ID3D12Device* NativeDeviceOf(DeviceImpl& device);
// The image's resource, null for an empty handle.
ID3D12Resource* NativeResourceOf(std::uint64_t image);
// The image's state field, 0 for an empty handle.
D3D12_RESOURCE_STATES ResourceStateOf(std::uint64_t image);
// The native list of a DirectX 12 command list of this back end; null for a
// null list or one of another kind.
ID3D12GraphicsCommandList* NativeListOf(CommandList* list);
// Puts the back end's bindings back after a vendor library recorded into
// the command list's native list.
void RestoreListState(CommandList& list);
// Tests: counts RestoreListState calls until the command list can rebind.
std::uint64_t RestoreListStateCalls();
// The device-created callback of the environment while Streamline runs on
// DirectX 12: hands the device and the adapter LUID to Streamline.
void OnDeviceCreatedForStreamline(ID3D12Device* device, const std::uint64_t* adapterLuid);

}  // namespace hv::gpu::d3d12
