// Descriptor set layouts, pools and sets of the DirectX 12 device, and the
// set writes that turn the interface's Vulkan-style writes into native
// descriptors in the shared heaps (the layout is in descriptor_sets.h).
//
// A write goes to a set's array run when the set has a run for its binding
// and type (the last such run), else to the binding's fixed registers. A
// write that would reach past its run, or a fixed register past the 16 of
// a set, would land in another binding's or another set's descriptors: it is
// skipped with one line.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/descriptor_sets.h"
#include "gpu/d3d12/device_impl.h"

namespace hv::gpu::d3d12 {
namespace {

// Gives each set its place in two shared descriptor heaps and fills it. A set owns a fixed block
// of views, with shader resources from 0, unordered access from 16 and constant buffers from 32,
// each indexed by binding, plus a sampler block if needed and one run per array binding.
// AllocateSet takes these and writes null descriptors, UpdateSets overwrites them, and destroying
// the pool returns them once the GPU is done. Sets that hold buffers with a shadow are also
// tracked in stagedSets_, which has to follow each write and each destruction.
constexpr auto kMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;

bool IsBufferType(std::uint32_t type) { return type == kTypeUniformBuffer || type == kTypeStorageBuffer; }

// A null descriptor has no resource to take its format and dimension from, so both must be spelled
// out.
D3D12_SHADER_RESOURCE_VIEW_DESC NullTextureSrv() {
  D3D12_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  v.Shader4ComponentMapping = kMapping;
  v.Texture2D.MipLevels = 1;
  return v;
}

// Raw views count in 4-byte elements, not bytes, and need the typeless 32-bit format along with
// the raw flag.
D3D12_SHADER_RESOURCE_VIEW_DESC RawBufferSrv(std::uint64_t firstElement, std::uint32_t elements) {
  D3D12_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = DXGI_FORMAT_R32_TYPELESS;
  v.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  v.Shader4ComponentMapping = kMapping;
  v.Buffer.FirstElement = firstElement;
  v.Buffer.NumElements = elements;
  v.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
  return v;
}

D3D12_UNORDERED_ACCESS_VIEW_DESC RawBufferUav(std::uint64_t firstElement, std::uint32_t elements) {
  D3D12_UNORDERED_ACCESS_VIEW_DESC v{};
  v.Format = DXGI_FORMAT_R32_TYPELESS;
  v.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  v.Buffer.FirstElement = firstElement;
  v.Buffer.NumElements = elements;
  v.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
  return v;
}

D3D12_UNORDERED_ACCESS_VIEW_DESC NullTextureUav() {
  D3D12_UNORDERED_ACCESS_VIEW_DESC v{};
  v.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  v.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
  return v;
}

// The test runtimes' text of a write: "set 0x.. binding b element e type t"
// and each descriptor as "| view 0x.. layout l sampler 0x..", "| buffer 0x..
// offset o range r" (-1: to the end), "| sampler 0x.." or "| structure
// 0x..".
std::string WriteText(const DescriptorWrite& write) {
  std::string text = fmt::format("set {:#x} binding {} element {} type {}", write.set, write.binding,
                                 write.firstArrayElement, write.descriptorType);
  switch (WriteList(write)) {
    case DescriptorList::Images:
      for (const DescriptorImageInfo& i : write.images) {
        text += fmt::format(" | view {:#x} layout {} sampler {:#x}", i.view, i.layout, i.sampler);
      }
      break;
    case DescriptorList::Buffers:
      for (const DescriptorBufferInfo& b : write.buffers) {
        if (b.range == ~std::uint64_t{0}) {
          text += fmt::format(" | buffer {:#x} offset {} range -1", b.buffer, b.offset);
        } else {
          text += fmt::format(" | buffer {:#x} offset {} range {}", b.buffer, b.offset, b.range);
        }
      }
      break;
    case DescriptorList::Samplers:
      for (const std::uint64_t sampler : write.samplers) text += fmt::format(" | sampler {:#x}", sampler);
      break;
    case DescriptorList::AccelerationStructure:
      text += fmt::format(" | structure {:#x}", write.accelerationStructure);
      break;
  }
  return text;
}

}  // namespace

// What a sampler register holds until it is written: linear filtering, wrapping, and a level range
// wide enough not to limit the mips. The compare function has no effect while comparison is off.
SamplerDesc DefaultSetSampler() {
  SamplerDesc s;
  s.magFilter = 1;
  s.minFilter = 1;
  s.mipmapMode = 1;
  s.addressU = s.addressV = s.addressW = 0;
  s.maxAnisotropy = 1.0f;
  s.compareEnable = false;
  s.compareOp = 1;
  s.minLod = 0.0f;
  s.maxLod = 1000.0f;
  s.borderColor = 0;
  return s;
}

void ForEachStagedBuffer(const DescriptorSet& set, const std::function<void(std::uint64_t key, Buffer& buffer)>& fn) {
  // The callback runs while the map is being walked, so it must not add or remove staged buffers
  // of this set.
  for (const auto& [key, buffer] : set.staged) fn(key, *buffer);
}

// ------------------------------------------------------- layouts and pools

std::uint64_t DeviceImpl::CreateSetLayout(const SetLayoutDesc& desc) {
  auto* layout = new SetLayout;
  layout->bindings = desc.bindings;
  layout->updateAfterBind = desc.updateAfterBind;
  return HandleOf(layout);
}

void DeviceImpl::DestroySetLayout(std::uint64_t layout) {
  delete reinterpret_cast<SetLayout*>(static_cast<std::uintptr_t>(layout));
}

// The description is not used: a pool sets no limits of its own and only owns its sets, while the
// descriptors come from the device's shared heaps.
std::uint64_t DeviceImpl::CreateDescriptorPool(const DescriptorPoolDesc&) { return HandleOf(new DescriptorPool); }

void DeviceImpl::DestroyDescriptorPool(std::uint64_t handle) {
  auto* pool = reinterpret_cast<DescriptorPool*>(static_cast<std::uintptr_t>(handle));
  if (pool == nullptr) return;
  for (const std::unique_ptr<DescriptorSet>& set : pool->sets) {
    // Deferred, because submitted command lists may still read these descriptors. A set without a
    // sampler block passes kNoDescriptor, which the release call ignores.
    ReleaseDescriptorsAfterGpu(&views_, set->viewBase, kSetViews);
    ReleaseDescriptorsAfterGpu(&samplers_, set->samplerBase, kSetSamplers);
    for (const SetRange& range : set->ranges) {
      ReleaseDescriptorsAfterGpu(range.sampler != 0 ? &samplers_ : &views_, range.first, range.count);
    }
    // Must happen before the pool is deleted, as stagedSets_ holds plain pointers to the sets the
    // pool owns.
    stagedSets_.erase(set.get());
  }
  delete pool;
}

// ------------------------------------------------------------------- sets

void DeviceImpl::ReturnSetRuns(const DescriptorSet& set) {
  // Frees at once, without the fence: this is for sets whose allocation failed, which no command
  // list can have seen.
  views_.Free(set.viewBase, kSetViews);
  samplers_.Free(set.samplerBase, kSetSamplers);
  for (const SetRange& range : set.ranges) (range.sampler != 0 ? samplers_ : views_).Free(range.first, range.count);
}

std::uint64_t DeviceImpl::AllocateSet(std::uint64_t poolHandle, std::uint64_t layoutHandle, std::uint32_t variableCount) {
  auto* pool = reinterpret_cast<DescriptorPool*>(static_cast<std::uintptr_t>(poolHandle));
  const auto* layout = reinterpret_cast<const SetLayout*>(static_cast<std::uintptr_t>(layoutHandle));
  if (pool == nullptr || layout == nullptr) return 0;
  auto set = std::make_unique<DescriptorSet>();
  // The set keeps a pointer and not a copy, so the layout must outlive every use of it through the
  // set.
  set->layout = layout;
  set->viewBase = views_.Allocate(kSetViews);
  bool needsSamplers = false;
  for (std::size_t i = 0; i < layout->bindings.size(); ++i) {
    const SetLayoutBinding& b = layout->bindings[i];
    // A single descriptor that is not partially bound lives in the fixed registers and needs no
    // run. Arrays get one, and so does a partially bound binding with a count of 1.
    if (b.descriptorCount <= 1 && (b.bindingFlags & kPartiallyBound) == 0) {
      needsSamplers = needsSamplers || b.descriptorType == kTypeSampler || b.descriptorType == kTypeCombinedImageSampler;
      continue;
    }
    SetRange range;
    range.binding = b.binding;
    range.type = b.descriptorType;
    // Only pure sampler bindings go to the sampler heap; an array of combined image samplers gets
    // a run of views.
    range.sampler = b.descriptorType == kTypeSampler ? 1 : 0;
    // A writable run holds unordered access views and any other view run shader resource views;
    // WriteSetDefaults and WriteSet both go by this flag.
    range.writable = b.descriptorType == kTypeStorageImage || b.shaderWrites != 0 ? 1 : 0;
    // The variable count applies to the last binding only, and 0 keeps the layout's count: with
    // 1024 in the layout and 300 asked for, the run has 300.
    range.count = i + 1 == layout->bindings.size() && variableCount != 0 ? variableCount : b.descriptorCount;
    // A binding of no descriptors has no range and no table to bind.
    if (range.count == 0) continue;
    range.first = (range.sampler != 0 ? samplers_ : views_).Allocate(range.count);
    if (range.first == kNoDescriptor) {
      LogError("d3d12 backend: the descriptor heap is full ({} descriptors for binding {})", range.count, b.binding);
      // The failed range is not in the set's list yet, so only runs that were really allocated are
      // returned.
      ReturnSetRuns(*set);
      return 0;
    }
    set->ranges.push_back(range);
  }
  // Sampler heaps are far smaller than view heaps in Direct3D 12, so a set takes a block only when
  // a fixed binding uses samplers.
  if (needsSamplers) set->samplerBase = samplers_.Allocate(kSetSamplers);
  // The view block was allocated before the loop but is checked here, together with the samplers,
  // so one message covers both heaps.
  if (set->viewBase == kNoDescriptor || (needsSamplers && set->samplerBase == kNoDescriptor)) {
    LogError("d3d12 backend: the descriptor heaps are full ({} of {} views, {} of {} samplers)", views_.Used(),
             views_.Capacity(), samplers_.Used(), samplers_.Capacity());
    ReturnSetRuns(*set);
    return 0;
  }
  // Done before the handle is given out, so a binding nobody writes reads as null and not as the
  // descriptors of the run's previous owner.
  WriteSetDefaults(*set);
  // Taken before the move; the set itself stays at the same address when its unique_ptr goes into
  // the pool.
  const std::uint64_t handle = HandleOf(set.get());
  pool->sets.push_back(std::move(set));
  return handle;
}

void DeviceImpl::WriteSetDefaults(const DescriptorSet& set) {
  ID3D12Device* device = context_.Device();
  const D3D12_SHADER_RESOURCE_VIEW_DESC nullSrv = NullTextureSrv();
  const D3D12_UNORDERED_ACCESS_VIEW_DESC nullUav = RawBufferUav(0, 0);
  const D3D12_SAMPLER_DESC sampler = TranslateSampler(DefaultSetSampler());
  // Binding 3, for example, has its shader resource at viewBase + 3, its unordered access view at
  // + 19 and its constant buffer at + 35. WriteSet uses the same offsets, so they must change
  // together.
  for (std::uint32_t i = 0; i < kSetRegisters; ++i) {
    device->CreateShaderResourceView(nullptr, &nullSrv, views_.Cpu(set.viewBase + i));
    device->CreateUnorderedAccessView(nullptr, nullptr, &nullUav, views_.Cpu(set.viewBase + 16 + i));
    device->CreateConstantBufferView(nullptr, views_.Cpu(set.viewBase + 32 + i));
    if (set.samplerBase != kNoDescriptor) device->CreateSampler(&sampler, samplers_.Cpu(set.samplerBase + i));
  }
  for (const SetRange& range : set.ranges) {
    for (std::uint32_t i = 0; i < range.count; ++i) {
      if (range.sampler != 0) {
        device->CreateSampler(&sampler, samplers_.Cpu(range.first + i));
        continue;
      }
      const D3D12_CPU_DESCRIPTOR_HANDLE at = views_.Cpu(range.first + i);
      if (range.writable != 0) {
        // The null view has to be of the kind the shader declares, a buffer or a texture, so the
        // binding's type decides.
        const D3D12_UNORDERED_ACCESS_VIEW_DESC v = IsBufferType(range.type) ? RawBufferUav(0, 0) : NullTextureUav();
        device->CreateUnorderedAccessView(nullptr, nullptr, &v, at);
      } else {
        const D3D12_SHADER_RESOURCE_VIEW_DESC v = IsBufferType(range.type) ? RawBufferSrv(0, 0) : nullSrv;
        device->CreateShaderResourceView(nullptr, &v, at);
      }
    }
  }
}

void DeviceImpl::UpdateSets(std::span<const DescriptorWrite> writes) {
  if (RecordsBackendCalls()) {
    std::string text;
    for (const DescriptorWrite& write : writes) text += (text.empty() ? "" : "; ") + WriteText(write);
    context_.RuntimeInUse().BackendCall("DeviceImpl::UpdateSets", std::move(text));
  }
  // Written in order, so the later of two writes to the same descriptor stays.
  for (const DescriptorWrite& write : writes) WriteSet(write);
}

void DeviceImpl::WriteSet(const DescriptorWrite& write) {
  DescriptorSet* set = SetOf(write.set);
  if (set == nullptr) return;
  const SetRange* range = nullptr;
  for (const SetRange& r : set->ranges) {
    if (r.binding == write.binding && r.type == write.descriptorType) range = &r;
  }
  const DescriptorList list = WriteList(write);
  if (list == DescriptorList::AccelerationStructure) return;  // ray tracing writes its own
  const std::uint32_t count = WriteCount(write);
  if (range != nullptr) {
    // Testing the first element before subtracting keeps the difference from wrapping. In a run of
    // 8, a write of 3 from element 6 is refused, since only 2 are left; the whole write is
    // dropped, not cut short.
    if (write.firstArrayElement > range->count || count > range->count - write.firstArrayElement) {
      LogError("d3d12 backend: a write of {} descriptors from element {} passes the {} of binding {}", count,
               write.firstArrayElement, range->count, write.binding);
      return;
    }
  } else if (write.binding >= kSetRegisters) {
    LogError("d3d12 backend: binding {} is past the {} registers of a set", write.binding, kSetRegisters);
    return;
  }
  // Fixed mode: every descriptor of the write goes to the binding's register.
  auto viewAt = [&](std::uint32_t fixedOffset, std::uint32_t i) {
    // In a run the fixed offset plays no part. Without one, binding 5 with offset 16 lands at
    // viewBase + 21 whatever i is, so the last descriptor of the write is the one that stays.
    return range != nullptr ? views_.Cpu(range->first + write.firstArrayElement + i)
                            : views_.Cpu(set->viewBase + fixedOffset + write.binding);
  };
  ID3D12Device* device = context_.Device();

  if (list == DescriptorList::Images) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const DescriptorImageInfo& info = write.images[i];
      const Image* image = ImageOf(info.view);
      // A null view leaves the descriptor as it was, and its sampler is skipped with it.
      if (image == nullptr) continue;
      if (write.descriptorType == kTypeStorageImage) {
        D3D12_UNORDERED_ACCESS_VIEW_DESC v{};
        v.Format = image->viewFormat;
        v.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
        // Storage images are bound as their top mip level only.
        v.Texture2D.MipSlice = 0;
        device->CreateUnorderedAccessView(image->resource.Get(), nullptr, &v, viewAt(16, i));
      } else {
        D3D12_SHADER_RESOURCE_VIEW_DESC v{};
        v.Format = image->viewFormat;
        v.Shader4ComponentMapping = kMapping;
        const UINT mips = image->desc.mipCount;
        // The order of these tests decides: a cube image has six layers and would otherwise be
        // taken for a 2D array.
        if (image->desc.cubeCompatible) {
          v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
          v.TextureCube.MipLevels = mips;
        } else if (image->desc.depth >= 2) {
          v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
          v.Texture3D.MipLevels = mips;
        } else if (image->desc.layerCount >= 2) {
          v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
          v.Texture2DArray.MipLevels = mips;
          v.Texture2DArray.FirstArraySlice = 0;
          v.Texture2DArray.ArraySize = image->desc.layerCount;
        } else {
          v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
          v.Texture2D.MipLevels = mips;
        }
        device->CreateShaderResourceView(image->resource.Get(), &v, viewAt(0, i));
      }
      // Only the fixed registers pair a view with a sampler. A sampler handle of 0 keeps the
      // sampler already there, which is the default one until the first write.
      if (write.descriptorType == kTypeCombinedImageSampler && range == nullptr && info.sampler != 0 &&
          set->samplerBase != kNoDescriptor) {
        device->CreateSampler(reinterpret_cast<const D3D12_SAMPLER_DESC*>(static_cast<std::uintptr_t>(info.sampler)),
                              samplers_.Cpu(set->samplerBase + write.binding));
      }
    }
    return;
  }

  if (list == DescriptorList::Buffers) {
    // The register check above is only made when the binding has no run, but a uniform buffer is
    // written by its binding number even then, so it is checked again here.
    if (write.descriptorType == kTypeUniformBuffer && write.binding >= kSetRegisters) {
      // Constant buffers always take the binding's b register.
      LogError("d3d12 backend: a uniform buffer at binding {} is past the {} registers of a set", write.binding,
               kSetRegisters);
      return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const DescriptorBufferInfo& info = write.buffers[i];
      Buffer* buffer = BufferOf(info.buffer);
      if (buffer == nullptr) continue;
      // Told of plain buffers too, so that one written over a staged buffer removes the old entry.
      NoteStagedBuffer(*set, StagedKey(write.binding, write.firstArrayElement + i), buffer);
      // A range of all ones means up to the end of the buffer: 1024 bytes with an offset of 256
      // leave 768.
      const std::uint64_t size = info.range == ~std::uint64_t{0} ? buffer->size - info.offset : info.range;
      if (write.descriptorType == kTypeUniformBuffer) {
        D3D12_CONSTANT_BUFFER_VIEW_DESC v{};
        v.BufferLocation = buffer->resource->GetGPUVirtualAddress() + info.offset;
        // Constant buffer views must be a multiple of 256 bytes long: 100 becomes 256, 256 stays,
        // 300 becomes 512.
        v.SizeInBytes = static_cast<UINT>((size + 255) / 256 * 256);
        device->CreateConstantBufferView(&v, views_.Cpu(set->viewBase + 32 + write.binding));
        continue;
      }
      // From bytes to 4-byte elements: offset 64 and size 100 give first element 16 and 25
      // elements. A remainder under 4 bytes is dropped.
      const std::uint64_t first = info.offset / 4;
      const auto elements = static_cast<std::uint32_t>(size / 4);
      // Direct3D 12 does not allow unordered access to resources in upload and read-back heaps, so
      // such buffers only get a shader resource view.
      const bool writable =
          buffer->shaderReadOnly == 0 && (buffer->heap == BufferHeap::Default || buffer->heap == BufferHeap::SystemMemory);
      // The fixed registers have a place for both kinds of view, so a writable buffer fills both
      // and the shader may declare either. A run has one descriptor per element and takes the kind
      // its writable flag asks for.
      if (range == nullptr) {
        const D3D12_SHADER_RESOURCE_VIEW_DESC srv = RawBufferSrv(first, elements);
        device->CreateShaderResourceView(buffer->resource.Get(), &srv, viewAt(0, i));
        if (writable) {
          const D3D12_UNORDERED_ACCESS_VIEW_DESC uav = RawBufferUav(first, elements);
          device->CreateUnorderedAccessView(buffer->resource.Get(), nullptr, &uav, viewAt(16, i));
        }
      } else if (range->writable == 0) {
        const D3D12_SHADER_RESOURCE_VIEW_DESC srv = RawBufferSrv(first, elements);
        device->CreateShaderResourceView(buffer->resource.Get(), &srv, viewAt(0, i));
      } else if (writable) {
        const D3D12_UNORDERED_ACCESS_VIEW_DESC uav = RawBufferUav(first, elements);
        device->CreateUnorderedAccessView(buffer->resource.Get(), nullptr, &uav, viewAt(16, i));
      } else {
        LogError("d3d12 backend: a buffer in an upload or readback heap cannot be written by shaders (binding {})",
                 write.binding);
      }
    }
    return;
  }

  // Samplers.
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto* sampler = reinterpret_cast<const D3D12_SAMPLER_DESC*>(static_cast<std::uintptr_t>(write.samplers[i]));
    if (sampler == nullptr) continue;
    if (range == nullptr) {
      // A set that was allocated without a sampler block has no register to write, so the sampler
      // is skipped.
      if (set->samplerBase != kNoDescriptor) device->CreateSampler(sampler, samplers_.Cpu(set->samplerBase + write.binding));
    } else if (range->sampler != 0) {
      device->CreateSampler(sampler, samplers_.Cpu(range->first + write.firstArrayElement + i));
    }
  }
}

// Keeps the rule that a set is in stagedSets_ exactly when its staged map has entries. The key
// stands for a binding and element, so a new shadowed buffer replaces the old one there.
void DeviceImpl::NoteStagedBuffer(DescriptorSet& set, std::uint64_t key, Buffer* buffer) {
  if (!buffer->shadow.empty()) {
    set.staged[key] = buffer;
    stagedSets_.insert(&set);
  } else if (set.staged.erase(key) != 0 && set.staged.empty()) {
    stagedSets_.erase(&set);
  }
}

void DeviceImpl::ForgetStagedBuffer(const Buffer* buffer) {
  // Only buffers with a shadow are ever entered, so others need no search through the sets.
  if (buffer->shadow.empty()) return;
  for (auto it = stagedSets_.begin(); it != stagedSets_.end();) {
    DescriptorSet* set = *it;
    // The same buffer can sit under several keys of a set, so the whole map is searched by value.
    // The maps hold plain pointers, and an entry left behind would outlive its buffer.
    std::erase_if(set->staged, [buffer](const auto& entry) { return entry.second == buffer; });
    // Erasing returns the next iterator, which lets the walk go on after a set that has become
    // empty is taken out.
    it = set->staged.empty() ? stagedSets_.erase(it) : std::next(it);
  }
}

}  // namespace hv::gpu::d3d12
