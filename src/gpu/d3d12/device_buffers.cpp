// Buffers of the DirectX 12 device: where each kind lives (the seven
// placement rules), the CPU shadow copy of staged buffers with its dirty
// range, and destruction through the deferred-release list.
//
// Placement, first rule that matches (H: upload or readback, the CPU maps
// it; R: readback; U: usage; S: shader-read-only, BufferDesc::placement 1;
// G: the device uses GPU upload heaps):
//   1  H and (U is exactly transfer-dst, or R)  readback heap, COPY_DEST
//   2  H, storage, S, G                         GPU upload heap, GENERIC_READ
//   3  H, storage, S, not G                     default heap, staged (shadow copy)
//   4  H, storage, not S                        system-memory custom heap, UAV
//   5  H, no storage                            upload heap, GENERIC_READ
//   6  not H, R                                 as 1
//   7  not H, not R                             default heap, UAV for storage without S
#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/d3d12/device_impl.h"

namespace hv::gpu::d3d12 {
namespace {

constexpr std::uint32_t kBufferTransferDst = 0x2;
constexpr std::uint32_t kBufferStorage = 0x20;

}  // namespace

D3D12_RESOURCE_DESC BufferResourceDesc(std::uint64_t size, D3D12_RESOURCE_FLAGS flags) {
  D3D12_RESOURCE_DESC d{};
  d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  d.Alignment = 0;
  d.Width = size;
  d.Height = 1;
  d.DepthOrArraySize = 1;
  d.MipLevels = 1;
  d.Format = DXGI_FORMAT_UNKNOWN;
  d.SampleDesc = {1, 0};
  d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  d.Flags = flags;
  return d;
}

BufferPlacement PlaceBuffer(const BufferDesc& desc, bool gpuUploadHeaps) {
  const bool h = desc.upload || desc.readback;
  const bool r = desc.readback;
  const bool storage = (desc.usage & kBufferStorage) != 0;
  const bool s = desc.placement == 1;
  BufferPlacement p;
  // A readback heap takes no unordered-access view, so a storage buffer the
  // shaders write and the CPU reads back (the luminance measurement) lives in
  // system memory, where both can: in the readback heap its writes would go
  // to the null view and the CPU would read zeros.
  const bool shaderWritten = storage && !s;
  if (r && shaderWritten) {
    p = {BufferHeap::SystemMemory, D3D12_HEAP_TYPE_CUSTOM, D3D12_RESOURCE_STATE_COMMON,
         D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, false, true};
  } else if ((h && (desc.usage == kBufferTransferDst || r)) || (!h && r)) {
    p = {BufferHeap::Readback, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_FLAG_NONE,
         false, true};
  } else if (h && storage && s && gpuUploadHeaps) {
    p = {BufferHeap::Upload, hv::d3d12::kHeapTypeGpuUpload, D3D12_RESOURCE_STATE_GENERIC_READ,
         D3D12_RESOURCE_FLAG_NONE, false, true};
  } else if (h && storage && s) {
    p = {BufferHeap::Default, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_FLAG_NONE, true,
         false};
  } else if (h && storage) {
    p = {BufferHeap::SystemMemory, D3D12_HEAP_TYPE_CUSTOM, D3D12_RESOURCE_STATE_COMMON,
         D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, false, true};
  } else if (h) {
    p = {BufferHeap::Upload, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_FLAG_NONE,
         false, true};
  } else {
    p = {BufferHeap::Default, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_COMMON,
         storage && desc.placement == 0 ? D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS : D3D12_RESOURCE_FLAG_NONE,
         false, false};
  }
  return p;
}

bool DeviceImpl::CreateBuffer(const BufferDesc& desc, BufferResource& out) {
  out = BufferResource{};
  const char* name = desc.name != nullptr ? desc.name : "unnamed";
  if (RecordsBackendCalls()) {
    context_.RuntimeInUse().BackendCall(
        "DeviceImpl::CreateBuffer",
        fmt::format("name {} size {} usage {:#x} upload {} readback {} placement {} label {}", name, desc.size,
                    desc.usage, desc.upload ? 1 : 0, desc.readback ? 1 : 0, desc.placement, CurrentAllocationLabel()));
  }
  auto buffer = std::make_unique<Buffer>();
  buffer->size = std::max<std::uint64_t>(desc.size, 4);
  buffer->usage = desc.usage;
  buffer->shaderReadOnly = desc.placement == 1 ? 1 : 0;
  const BufferPlacement place = PlaceBuffer(desc, gpuUpload_);
  buffer->heap = place.kind;
  if (place.staged) {
    buffer->shadow.assign(buffer->size, 0);
    buffer->mapped = buffer->shadow.data();
    buffer->dirtyStart = 0;
    buffer->dirtyEnd = buffer->size;
  }
  if (place.heapType == D3D12_HEAP_TYPE_DEFAULT && OverTestBudget(buffer->size, desc.name)) return false;

  const D3D12_RESOURCE_DESC rd = BufferResourceDesc(buffer->size, place.flags);
  ID3D12Resource* made = nullptr;
  HRESULT hr = E_FAIL;
  if (context_.RuntimeInUse().FailsAllocation(name)) {
    hr = E_OUTOFMEMORY;
  } else if (place.kind == BufferHeap::SystemMemory) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_CUSTOM;
    heap.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_WRITE_BACK;
    heap.MemoryPoolPreference = D3D12_MEMORY_POOL_L0;
    hr = context_.Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &rd, place.state, nullptr,
                                                    __uuidof(ID3D12Resource), reinterpret_cast<void**>(&made));
    if (SUCCEEDED(hr) && made == nullptr) hr = E_FAIL;
  } else if (allocator_) {
    hr = allocator_->CreateResource(place.heapType, D3D12_HEAP_FLAG_NONE, rd, place.state, nullptr, &made,
                                    &buffer->allocation);
  }
  if (SUCCEEDED(hr)) {
    buffer->resource.Attach(made);
    buffer->state = place.state;
    if (desc.name != nullptr) buffer->resource->SetName(WidenName(desc.name).c_str());
    if (place.mapped) {
      // Readback buffers may be read whole; the CPU reads nothing of the
      // others.
      const D3D12_RANGE nothing{0, 0};
      void* pointer = nullptr;
      hr = buffer->resource->Map(0, place.kind == BufferHeap::Readback || desc.readback ? nullptr : &nothing, &pointer);
      if (SUCCEEDED(hr) && pointer == nullptr) hr = E_FAIL;
      buffer->mapped = pointer;
    }
  }
  if (FAILED(hr)) {
    LogError("d3d12 backend: buffer of {} bytes ({}) failed: {}", buffer->size, name, hv::d3d12::HresultText(hr));
    CheckDeviceLost(hr, "a buffer creation");
    buffer->resource.Reset();
    MemoryAllocator::Free(buffer->allocation);
    return false;
  }
  out.handle = HandleOf(buffer.get());
  out.allocation = buffer->allocation;
  out.mapped = buffer->mapped;
  out.size = buffer->size;
  buffer.release();
  return true;
}

void DeviceImpl::FlushBuffer(const BufferResource& resource, std::uint64_t offset, std::uint64_t size) {
  Buffer* buffer = BufferOf(resource.handle);
  if (buffer == nullptr || buffer->shadow.empty() || offset >= buffer->size || size == 0) return;
  const std::uint64_t end = offset + std::min(size, buffer->size - offset);
  buffer->dirtyStart = buffer->dirtyEnd == 0 ? offset : std::min(buffer->dirtyStart, offset);
  buffer->dirtyEnd = std::max(buffer->dirtyEnd, end);
}

void DeviceImpl::DestroyBuffer(BufferResource& resource) {
  Buffer* buffer = BufferOf(resource.handle);
  if (buffer == nullptr) return;
  ForgetStagedBuffer(buffer);
  ForgetRecordedState(&buffer->state);
  ForgetRecordedUpload(buffer);
  ReleaseAfterGpu(buffer->resource, buffer->allocation, nullptr, kNoDescriptor, 0);
  delete buffer;
  resource = BufferResource{};
}

}  // namespace hv::gpu::d3d12
