// What the device reads back from the GPU: timestamp query pools, whose
// results the command list resolves into a mapped read-back buffer, the
// read-back of an image into tight rows, and the memory figures.
#include <algorithm>
#include <cstring>
#include <memory>

#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"

namespace hv::gpu::d3d12 {

// Answers with data that comes from the allocator or from memory the GPU has written. A query pool
// pairs a timestamp heap with a read-back buffer that stays mapped, so QueryResults is a bounds
// check and a copy. ReadImage makes the whole trip itself: a temporary buffer, a submitted copy,
// then a repack of the padded rows. DestroyQueryPool passes the buffer to the deferred-release
// list, while ReadImage destroys its own buffer before it returns.
std::uint64_t DeviceImpl::MemoryAllocated() const {
  if (!allocator_) return 0;
  return allocator_->Budget(true).blockBytes + allocator_->Budget(false).blockBytes;
}

void DeviceImpl::MemoryBudget(std::uint64_t& used, std::uint64_t& budget) const {
  used = 0;
  budget = 0;
  if (!allocator_) return;
  const d3d12::MemoryBudget local = allocator_->Budget(true);
  used = local.usage;
  // The test budget can only lower the figure: 2 GB against a real 8 GB gives 2 GB, against 1 GB
  // gives 1 GB. A real budget of 0 counts as unknown, so the test budget is used alone.
  budget = testBudget_ != 0 ? std::min(testBudget_, local.budget != 0 ? local.budget : testBudget_) : local.budget;
}

// ------------------------------------------------------------------ queries

std::uint64_t DeviceImpl::CreateQueryPool(std::uint32_t count) {
  ID3D12Device* device = NativeDevice();
  if (device == nullptr || !allocator_ || count == 0) return 0;
  auto pool = std::make_unique<QueryPool>();
  D3D12_QUERY_HEAP_DESC heap{};
  heap.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
  heap.Count = count;
  heap.NodeMask = 0;
  if (FAILED(device->CreateQueryHeap(&heap, __uuidof(ID3D12QueryHeap), reinterpret_cast<void**>(pool->heap.GetAddressOf()))))
    return 0;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  // A timestamp is a 64-bit value, so 256 queries need 2048 bytes; QueryResults uses the same
  // 8-byte step.
  desc.Width = std::uint64_t{count} * 8;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  desc.Flags = D3D12_RESOURCE_FLAG_NONE;
  // Direct3D 12 requires resources in a read-back heap to be created in the copy-destination
  // state.
  if (FAILED(allocator_->CreateResource(D3D12_HEAP_TYPE_READBACK, D3D12_HEAP_FLAG_NONE, desc,
                                        D3D12_RESOURCE_STATE_COPY_DEST, nullptr, pool->readback.GetAddressOf(),
                                        &pool->allocation)))
    return 0;
  if (FAILED(pool->readback->Map(0, nullptr, &pool->mapped)) || pool->mapped == nullptr) {
    pool->readback.Reset();
    MemoryAllocator::Free(pool->allocation);
    return 0;
  }
  pool->count = count;
  return HandleOf(pool.release());
}

void DeviceImpl::DestroyQueryPool(std::uint64_t handle) {
  // Takes ownership back from the handle, so the pool record is deleted on return, after its
  // buffer and allocation have moved to the release list.
  std::unique_ptr<QueryPool> pool(QueryPoolOf(handle));
  if (!pool) return;
  // Work already submitted may still resolve into the buffer; the heap is
  // only written by lists that hold the pool, which the caller has retired.
  ReleaseAfterGpu(pool->readback, pool->allocation, nullptr, kNoDescriptor, 0);
}

bool DeviceImpl::QueryResults(std::uint64_t handle, std::uint32_t first, std::uint32_t count, std::uint64_t* out) {
  const QueryPool* pool = QueryPoolOf(handle);
  if (pool == nullptr || out == nullptr) return false;
  // Added in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and pass.
  if (std::uint64_t{first} + count > pool->count) return false;
  // Copies what the buffer holds now, without waiting; the caller has to know that the GPU has
  // resolved these queries.
  std::memcpy(out, static_cast<const std::uint8_t*>(pool->mapped) + std::uint64_t{first} * 8,
              std::size_t{count} * 8);
  return true;
}

// ---------------------------------------------------------------- read-back

void CopyFootprintRows(const std::uint8_t* source, std::uint64_t pitch, std::uint32_t rows, std::size_t rowBytes,
                       std::uint8_t* out) {
  // The source rows lie pitch bytes apart and the output has no gaps: rows of 400 bytes with a
  // pitch of 512 are read at 0, 512, 1024 and written at 0, 400, 800.
  for (std::uint32_t i = 0; i < rows; ++i) std::memcpy(out + rowBytes * i, source + pitch * i, rowBytes);
}

bool DeviceImpl::ReadImage(const RenderTarget& target, std::vector<std::uint8_t>& out) {
  Image* image = ImageOf(target.image);
  if (image == nullptr || !image->resource) return false;
  ID3D12Device* device = NativeDevice();
  const D3D12_RESOURCE_DESC desc = image->resource->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT rows = 0;
  UINT64 rowSize = 0;
  UINT64 total = 0;
  // Asks for subresource 0 only. The footprint gives the padded row pitch the copy needs, rowSize
  // the bytes a row really uses, and total the size of the buffer.
  device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &rowSize, &total);
  BufferDesc bufferDesc;
  bufferDesc.size = total;
  bufferDesc.readback = true;
  bufferDesc.name = "hv image readback";
  BufferResource buffer;
  if (!CreateBuffer(bufferDesc, buffer)) return false;
  D3D12_RESOURCE_STATES back = ToResourceState(target.layout);
  // A layout that maps to the common state names no state to return to, so the tracked one is
  // taken. It is read here, before the copy moves the image to the copy source state.
  if (back == D3D12_RESOURCE_STATE_COMMON) back = image->state;
  Buffer* record = BufferOf(buffer.handle);
  const bool copied = Submit([&](CommandList& list) {
    auto& native = static_cast<CommandListImpl&>(list);
    native.TransitionImage(*image, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = record->resource.Get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = image->resource.Get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    from.SubresourceIndex = 0;
    native.Native()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    // Put back in the same list, so later work finds the image in the state it expects.
    native.TransitionImage(*image, back);
  });
  // Without a finished copy the buffer holds nothing of the image.
  if (!copied) {
    DestroyBuffer(buffer);
    out.clear();
    return false;
  }
  const std::uint64_t info = FormatInfo(target.format);
  // Block formats store 4x4 texels per block, so a width of 10 counts as 3 blocks.
  const std::uint32_t across = FormatIsBlock(info) ? (target.width + 3) / 4 : target.width;
  // The caller's extent can ask for no more than a row of the image holds.
  const std::size_t rowBytes =
      std::min<std::uint64_t>(std::uint64_t{across} * FormatBytes(info), rowSize);
  // The row count comes from the footprint, which counts rows of blocks for a block format: 64
  // texels high gives 16 rows.
  out.resize(rowBytes * rows);
  CopyFootprintRows(static_cast<const std::uint8_t*>(record->mapped) + footprint.Offset, footprint.Footprint.RowPitch,
                    rows, rowBytes, out.data());
  // Only after the rows are copied, since the mapped pointer belongs to this buffer.
  DestroyBuffer(buffer);
  return true;
}

}  // namespace hv::gpu::d3d12
