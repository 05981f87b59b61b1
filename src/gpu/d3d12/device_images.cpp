// Images of the DirectX 12 device: creation with its views, wrapping of
// resources made elsewhere, destruction through the deferred-release list,
// and the accessors of the records behind the handles.
#include <atomic>
#include <memory>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"
#include "gpu/d3d12/streamline_link.h"

namespace hv::gpu::d3d12 {
namespace {

ImageResource Empty() { return ImageResource{}; }

// Takes one descriptor of `heap` into `index`; false when the heap is full.
bool TakeDescriptor(DescriptorHeap& heap, std::uint32_t& index) {
  // On failure `index` holds kNoDescriptor, which the cleanup in CreateImage then passes on to
  // Free.
  index = heap.Allocate(1);
  return index != kNoDescriptor;
}

std::atomic<std::uint64_t> g_restoreCalls{0};

}  // namespace

// Frees at once, without waiting for the GPU: D3D12 reads render-target and depth-stencil
// descriptors while a list is recorded, not while it runs. The shader-visible UAV is left to the
// caller because running lists may still read it. Resetting the indices keeps a second call from
// freeing slots that have since gone to another image.
void DeviceImpl::FreeImageDescriptorsNow(Image& image) {
  rtvs_.Free(image.rtv, 1);
  dsvs_.Free(image.dsv, 1);
  dsvs_.Free(image.dsvReadOnly, 1);
  cpuViews_.Free(image.cpuUav, 1);
  image.rtv = image.dsv = image.dsvReadOnly = image.cpuUav = kNoDescriptor;
}

// Until the very end the record belongs to the unique_ptr and `out` stays empty, so every early
// return leaves the caller without a handle.
bool DeviceImpl::CreateImage(const ImageDesc& desc, ImageResource& out) {
  out = Empty();
  const char* name = desc.name != nullptr ? desc.name : "unnamed";
  auto image = std::make_unique<Image>();
  image->desc = desc;
  // The name's memory is the caller's and may not outlive this call, so the long-lived record must
  // not keep the pointer.
  image->desc.name = nullptr;
  image->viewFormat = ToViewFormat(desc.format);
  const std::uint64_t info = FormatInfo(desc.format);
  const bool sampled = (desc.usage & kUsageSampled) != 0;
  const bool storage = (desc.usage & kUsageStorage) != 0;
  const bool colour = (desc.usage & kUsageColorAttachment) != 0;
  const bool depthTarget = (desc.usage & kUsageDepthAttachment) != 0;

  D3D12_RESOURCE_DESC rd{};
  // Depths 0 and 1 both mean a 2D image. A depth of 16 gives a 3D texture with DepthOrArraySize
  // 16, and layerCount is then not used for the resource.
  const bool volume = desc.depth >= 2;
  rd.Dimension = volume ? D3D12_RESOURCE_DIMENSION_TEXTURE3D : D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  rd.Alignment = 0;
  rd.Width = desc.width;
  rd.Height = desc.height != 0 ? desc.height : 1;
  rd.DepthOrArraySize = static_cast<UINT16>(volume ? desc.depth : desc.layerCount);
  rd.MipLevels = static_cast<UINT16>(desc.mipCount);
  rd.Format = ToResourceFormat(desc.format, sampled || storage);
  rd.SampleDesc = {1, 0};
  rd.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  rd.Flags = D3D12_RESOURCE_FLAG_NONE;
  if (colour) rd.Flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  if (depthTarget) {
    rd.Flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    // D3D12 accepts this flag only together with ALLOW_DEPTH_STENCIL. It rules out shader views
    // for the resource's whole life, so it is set only when neither sampled nor storage use was
    // asked for.
    if (!sampled && !storage) rd.Flags |= D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE;
  }
  if (storage) rd.Flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;

  // Checked before anything is allocated, so a refusal has nothing to undo. The size comes from
  // the device and includes its alignment and padding, not just width times height.
  if (testBudget_ != 0) {
    const D3D12_RESOURCE_ALLOCATION_INFO size = context_.Device()->GetResourceAllocationInfo(0, 1, &rd);
    if (OverTestBudget(size.SizeInBytes, desc.name)) return false;
  }
  ID3D12Resource* made = nullptr;
  // A missing allocator becomes E_FAIL and takes the same path as a failed creation.
  const HRESULT hr = allocator_ ? allocator_->CreateResource(D3D12_HEAP_TYPE_DEFAULT, D3D12_HEAP_FLAG_NONE, rd,
                                                             D3D12_RESOURCE_STATE_COMMON, nullptr, &made,
                                                             &image->allocation)
                                : E_FAIL;
  if (FAILED(hr)) {
    LogError("d3d12 backend: image {}x{}x{} format {} ({}) failed: {}", rd.Width, rd.Height, rd.DepthOrArraySize,
             desc.format, name, hv::d3d12::HresultText(hr));
    CheckDeviceLost(hr, "an image creation");
    return false;
  }
  // Attach takes over the reference the creation returned; a plain assignment would add another
  // and leak the resource.
  image->resource.Attach(made);
  if (desc.name != nullptr) image->resource->SetName(WidenName(desc.name).c_str());

  // The views. A heap without a free descriptor fails the creation: the
  // image would be unusable as what it was asked for, and a view written at
  // index all ones would land outside the heap.
  ID3D12Device* device = context_.Device();
  // Names the first heap that ran out. Once it is set the later view blocks are skipped, and the
  // cleanup below undoes whatever was taken before.
  const char* fullHeap = nullptr;
  if (colour && fullHeap == nullptr) {
    if (TakeDescriptor(rtvs_, image->rtv)) {
      D3D12_RENDER_TARGET_VIEW_DESC v{};
      v.Format = ToDxgiFormat(desc.format);
      v.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
      device->CreateRenderTargetView(image->resource.Get(), &v, rtvs_.Cpu(image->rtv));
    } else {
      fullHeap = "render-target view";
    }
  }
  // Depth-stencil views need a resource that allows them: a depth-format
  // image that is only sampled gets none (the runtime refuses them).
  if (FormatIsDepth(info) && depthTarget && fullHeap == nullptr) {
    // The read-only view lets depth be tested while the image is also read by a shader. If only
    // the first descriptor can be had, `dsv` is already set and the cleanup returns it.
    if (TakeDescriptor(dsvs_, image->dsv) && TakeDescriptor(dsvs_, image->dsvReadOnly)) {
      D3D12_DEPTH_STENCIL_VIEW_DESC v{};
      v.Format = ToDxgiFormat(desc.format);
      v.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
      v.Flags = D3D12_DSV_FLAG_NONE;
      device->CreateDepthStencilView(image->resource.Get(), &v, dsvs_.Cpu(image->dsv));
      v.Flags = D3D12_DSV_FLAG_READ_ONLY_DEPTH;
      device->CreateDepthStencilView(image->resource.Get(), &v, dsvs_.Cpu(image->dsvReadOnly));
    } else {
      fullHeap = "depth-stencil view";
    }
  }
  if (storage && fullHeap == nullptr) {
    // The same view is written twice because D3D12's UAV clears take both a CPU handle from a heap
    // that is not shader-visible and a GPU handle from one that is.
    if (!TakeDescriptor(cpuViews_, image->cpuUav)) {
      fullHeap = "CPU-only view";
    } else if (!TakeDescriptor(views_, image->visibleUav)) {
      fullHeap = "shader-visible view";
    } else {
      D3D12_UNORDERED_ACCESS_VIEW_DESC v{};
      v.Format = image->viewFormat;
      v.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
      v.Texture2D.MipSlice = 0;
      device->CreateUnorderedAccessView(image->resource.Get(), nullptr, &v, cpuViews_.Cpu(image->cpuUav));
      device->CreateUnorderedAccessView(image->resource.Get(), nullptr, &v, views_.Cpu(image->visibleUav));
    }
  }
  if (fullHeap != nullptr) {
    LogError("d3d12 backend: image {}x{}x{} format {} ({}) failed: the {} heap is full", rd.Width, rd.Height,
             rd.DepthOrArraySize, desc.format, name, fullHeap);
    // Nothing was recorded with the image yet: all of it goes at once.
    FreeImageDescriptorsNow(*image);
    // FreeImageDescriptorsNow leaves this one out. The resource is then released before its
    // allocation, so the allocator cannot hand out memory that a live resource still occupies.
    views_.Free(image->visibleUav, 1);
    image->resource.Reset();
    MemoryAllocator::Free(image->allocation);
    return false;
  }

  // The handle stands for the Image record, and image and view share it, so either one leads back
  // to the same record.
  out.image = HandleOf(image.get());
  out.view = out.image;
  out.allocation = image->allocation;
  out.format = static_cast<Format>(desc.format);
  out.width = desc.width;
  out.height = desc.height;
  out.depth = desc.depth;
  out.mipCount = desc.mipCount;
  out.layerCount = desc.layerCount;
  out.usage = desc.usage;
  // From here the handle owns the record, and DestroyImage is what deletes it.
  image.release();
  return true;
}

// The image gets a render-target view only and no allocation from this device, so `out.allocation`
// stays as Empty() left it.
bool DeviceImpl::WrapImage(ID3D12Resource* resource, Format format, Extent2D size, ImageResource& out) {
  out = Empty();
  if (resource == nullptr) return false;
  auto image = std::make_unique<Image>();
  image->desc.format = static_cast<std::uint32_t>(format);
  image->desc.width = size.width;
  image->desc.height = size.height;
  image->desc.depth = 1;
  image->desc.usage = kUsageColorAttachment;
  image->desc.mipCount = 1;
  image->desc.layerCount = 1;
  image->resource = resource;  // one reference of its own
  // The state is assumed, not queried: the resource must really be a render target when it is
  // wrapped, or the first transition recorded from it names a wrong before-state.
  image->state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  image->viewFormat = ToViewFormat(image->desc.format);
  // Returning here destroys the record and with it the reference it took; the caller's own
  // reference is untouched.
  if (!TakeDescriptor(rtvs_, image->rtv)) {
    LogError("d3d12 backend: a wrapped image {}x{} format {} failed: the render-target view heap is full", size.width,
             size.height, static_cast<std::uint32_t>(format));
    return false;
  }
  D3D12_RENDER_TARGET_VIEW_DESC v{};
  v.Format = ToDxgiFormat(image->desc.format);
  v.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  context_.Device()->CreateRenderTargetView(resource, &v, rtvs_.Cpu(image->rtv));
  out.image = HandleOf(image.get());
  out.view = out.image;
  out.format = format;
  out.width = size.width;
  out.height = size.height;
  out.depth = 1;
  out.usage = kUsageColorAttachment;
  image.release();
  return true;
}

// Clears only the caller's copy. Other copies of the handle point to a deleted record afterwards
// and must not be used.
void DeviceImpl::DestroyImage(ImageResource& image) {
  Image* record = ImageOf(image.image);
  if (record == nullptr) {
    image = Empty();
    return;
  }
  CountDestroyedImage();
  // Lists still recording may hold the address of this state and would write to it when a dropped
  // list rolls back, so they must forget it before the record is deleted.
  ForgetRecordedState(&record->state);
  FreeImageDescriptorsNow(*record);
  // Unlike the CPU-side descriptors, this one and the resource wait for the GPU, since submitted
  // lists may still use them. The record itself is read only by the CPU and can go at once.
  ReleaseDescriptorsAfterGpu(&views_, record->visibleUav, 1);
  ReleaseAfterGpu(record->resource, record->allocation, nullptr, kNoDescriptor, 0);
  delete record;
  image = Empty();
}

// Gives 0 for a null handle and for an image without an allocation of its own.
std::uint64_t DeviceImpl::ImageMemorySize(const ImageResource& image) const {
  const Image* record = ImageOf(image.image);
  return record != nullptr && record->allocation != nullptr ? record->allocation->size : 0;
}

// CreateImage places images in the default heap, which the CPU cannot map.
void* DeviceImpl::MappedPointer(const ImageResource&) { return nullptr; }

// ------------------------------------------------------------ native access

ID3D12Device* NativeDeviceOf(DeviceImpl& device) { return device.NativeDevice(); }

// Borrowed pointer: no reference is added, so it is good only while the image lives, unless the
// caller takes one.
ID3D12Resource* NativeResourceOf(std::uint64_t image) {
  const Image* record = ImageOf(image);
  return record != nullptr ? record->resource.Get() : nullptr;
}

// This is the state as recorded on the CPU, which can be ahead of what the GPU has reached. A null
// handle reads as COMMON.
D3D12_RESOURCE_STATES ResourceStateOf(std::uint64_t image) {
  const Image* record = ImageOf(image);
  return record != nullptr ? record->state : D3D12_RESOURCE_STATE_COMMON;
}

// IsD3D12 alone does not prove the type, as test doubles may answer it too; the cast decides, and
// such lists give null.
ID3D12GraphicsCommandList* NativeListOf(CommandList* list) {
  if (list == nullptr || !list->IsD3D12()) return nullptr;
  auto* d3d12 = dynamic_cast<CommandListImpl*>(list);
  return d3d12 != nullptr ? d3d12->Native() : nullptr;
}

void RestoreListState(CommandList& list) {
  // Counted before the cast, so calls with test doubles count as well. Relaxed order is enough
  // because no other data depends on the counter.
  g_restoreCalls.fetch_add(1, std::memory_order_relaxed);
  // Lists of other kinds (test doubles) that answer IsD3D12 have nothing to
  // rebind.
  if (auto* d3d12 = dynamic_cast<CommandListImpl*>(&list); d3d12 != nullptr) d3d12->RebindAfterForeignRecording();
}

std::uint64_t RestoreListStateCalls() { return g_restoreCalls.load(std::memory_order_relaxed); }

void OnDeviceCreatedForStreamline(ID3D12Device* device, const std::uint64_t* adapterLuid) {
  const StreamlineLink& link = CurrentStreamlineLink();
  // The hook is optional; without one, device creation goes on with nothing told.
  if (link.deviceCreated) link.deviceCreated(device, adapterLuid);
}

}  // namespace hv::gpu::d3d12
