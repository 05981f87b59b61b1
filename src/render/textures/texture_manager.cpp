// The texture manager's tables, set, uploads and material table; loading
// and decode-ahead are in texture_loading.cpp.
#include "render/textures/texture_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/device.h"
#include "render/scene/frame_set_layout.h"
#include "render/textures/texture_internal.h"

namespace hv {
namespace {

using textures_detail::LayerBytes;
using textures_detail::MillisecondsSince;

// Vulkan values the manager passes through the device layer.
constexpr std::uint32_t kSamplerDescriptor = 0;
constexpr std::uint32_t kCombinedImageSampler = 1;
constexpr std::uint32_t kSampledImage = 2;
constexpr std::uint32_t kStorageBuffer = 7;
constexpr std::uint32_t kStageVertex = 0x1;
constexpr std::uint32_t kStageFragment = 0x10;
constexpr std::uint32_t kStageCompute = 0x20;
constexpr std::uint32_t kBindingUpdateAfterBind = 0x1;
constexpr std::uint32_t kBindingPartiallyBound = 0x4;
constexpr std::uint32_t kBufferTransferSrc = 0x1;
constexpr std::uint32_t kBufferTransferDst = 0x2;
constexpr std::uint32_t kBufferStorage = 0x20;
constexpr std::uint32_t kAspectColor = 0x1;
constexpr std::uint32_t kLayoutUndefined = 0;
constexpr std::uint32_t kLayoutShaderRead = 5;
constexpr std::uint32_t kLayoutTransferDst = 7;
constexpr std::uint64_t kStageAllCommands = 0x10000;
constexpr std::uint64_t kStageTransfer = 0x1000;
constexpr std::uint64_t kAccessTransferWrite = 0x1000;
constexpr std::uint64_t kAccessShaderSampledRead = 0x100000000ull;
constexpr std::uint32_t kFilterLinear = 1;
constexpr std::uint32_t kMipmapLinear = 1;
constexpr std::uint32_t kAddressRepeat = 0;
constexpr std::uint32_t kAddressClampToEdge = 2;

// What the scene renderer's other sets take of the per-stage limits; the
// texture set sizes its arrays from the rest when the device cannot hold
// them whole.
constexpr std::uint32_t kFrameSetSampledImages = frameset::kReservedSampledImages;
constexpr std::uint32_t kFrameSetSamplers = frameset::kReservedSamplers;
constexpr std::uint32_t kFrameSetResources = frameset::kReservedResources;
// What the texture set holds besides its two arrays: the material table and
// the sampler (counted as a resource, as some drivers do).
constexpr std::uint32_t kTextureSetOtherResources = 2;

constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

}  // namespace

TextureManager::TextureManager() = default;

TextureManager::~TextureManager() { Release(); }

// ------------------------------------------------------------ start and release

bool TextureManager::Init(gpu::Device* device) {
  Release();
  if (device == nullptr) {
    LogError("textures: texture set layout failed");
    return false;
  }
  device_ = device;
  const gpu::DeviceInfo* info = device->Capabilities();
  const bool indexing = info == nullptr || info->descriptorIndexing;
  textureCapacity_ = kMaxTextures;
  cubeCapacity_ = kMaxCubes;
  if (info != nullptr) {
    // The textures are sampled images beside one shared sampler, so they
    // count against the sampled-image and resource limits only (some
    // devices allow a quarter as many samplers); the cubes are combined
    // image samplers and count against all three.
    const std::uint32_t samplers =
        info->maxStageSamplers > kFrameSetSamplers ? info->maxStageSamplers - kFrameSetSamplers : 0;
    const std::uint32_t resources = info->maxStageResources > kFrameSetResources + kTextureSetOtherResources
                                        ? info->maxStageResources - kFrameSetResources - kTextureSetOtherResources
                                        : 0;
    const std::uint32_t images = std::min(
        info->maxStageSampledImages > kFrameSetSampledImages ? info->maxStageSampledImages - kFrameSetSampledImages : 0,
        resources);
    // Without descriptor indexing the shaders reach the textures through
    // their constant-index slot switch, which covers the first 128 slots
    // whatever the limits allow: a texture past them is refused rather than
    // loaded where no shader can read it.
    const bool limited = images < kMaxTextures + kMaxCubes || samplers < kMaxCubes + 1;
    if (limited) {
      const std::uint32_t cubeRoom = samplers > 1 ? samplers - 1 : 0;
      cubeCapacity_ = std::min({std::max<std::uint32_t>(images / 8, 1), cubeRoom, kMaxCubes});
      textureCapacity_ = std::min(images > cubeCapacity_ ? images - cubeCapacity_ : 0, kMaxTextures);
    }
    if (!indexing) textureCapacity_ = std::min<std::uint32_t>(textureCapacity_, kSlotSwitchTextures);
    if (limited || !indexing) {
      LogInfo(
          "textures: the device's limits ({} samplers, {} sampled images, {} resources per stage) leave {} texture "
          "slots and {} cube slots",
          info->maxStageSamplers, info->maxStageSampledImages, info->maxStageResources, textureCapacity_,
          cubeCapacity_);
    }
  }
  if (textureCapacity_ <= kBuiltinCount || cubeCapacity_ == 0 || !CreateSamplers()) {
    LogError("textures: texture set layout failed");
    Release();
    return false;
  }
  gpu::SetLayoutDesc layout;
  const std::uint32_t arrayFlags = indexing ? kBindingPartiallyBound | kBindingUpdateAfterBind : 0;
  layout.bindings = {
      {0, kSampledImage, textureCapacity_, kStageFragment | kStageCompute, arrayFlags},
      {1, kStorageBuffer, 1, kStageVertex | kStageFragment | kStageCompute, indexing ? kBindingUpdateAfterBind : 0},
      {2, kCombinedImageSampler, cubeCapacity_, kStageFragment | kStageCompute, arrayFlags},
      {3, kSamplerDescriptor, 1, kStageFragment | kStageCompute, indexing ? kBindingUpdateAfterBind : 0},
  };
  layout.updateAfterBind = indexing;
  setLayout_ = device->CreateSetLayout(layout);
  if (setLayout_ == 0) {
    LogError("textures: texture set layout failed");
    Release();
    return false;
  }
  if (!CreateSetObjects()) {
    LogError("textures: texture set failed");
    Release();
    return false;
  }
  CreateBuiltins();
  MaterialRecord defaultMaterial;
  defaultMaterial.normalTexture = kFlatNormal;
  defaultMaterial.color = glm::vec4(1.0f);
  AddMaterial(defaultMaterial);
  // Nothing has been submitted with the set yet: write it whole now.
  rewriteAll_ = true;
  ApplyDescriptorWrites();
  FlushMaterialTable();
  return true;
}

bool TextureManager::CreateSetObjects() {
  gpu::DescriptorPoolDesc poolDesc;
  poolDesc.sizes = {{kSampledImage, textureCapacity_},
                    {kCombinedImageSampler, cubeCapacity_},
                    {kSamplerDescriptor, 1},
                    {kStorageBuffer, 1}};
  poolDesc.maxSets = 1;
  const gpu::DeviceInfo* info = device_->Capabilities();
  poolDesc.updateAfterBind = info == nullptr || info->descriptorIndexing;
  pool_ = device_->CreateDescriptorPool(poolDesc);
  if (pool_ == 0) return false;
  set_ = device_->AllocateSet(pool_, setLayout_, 0);
  if (set_ == 0) return false;
  gpu::BufferDesc buffer;
  buffer.size = std::uint64_t{kMaxMaterials} * sizeof(MaterialRecord);
  buffer.usage = kBufferStorage | kBufferTransferDst;
  buffer.upload = true;
  buffer.name = "materials";
  if (!device_->CreateBuffer(buffer, materialBuffer_)) return false;
  // The cube placeholder: a white 1 x 1 cube for the unused cube slots.
  gpu::ImageDesc cube;
  cube.format = static_cast<std::uint32_t>(gpu::Format::R8G8B8A8_UNORM);
  cube.width = cube.height = 1;
  cube.usage = gpu::kUsageSampled | gpu::kUsageTransferDst;
  cube.layerCount = 6;
  cube.aspectMask = kAspectColor;
  cube.cubeCompatible = true;
  cube.name = "textures";
  const std::uint8_t white[24] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  const TextureLevel level{1, 1, white, sizeof white};
  std::uint64_t bytes = 0;
  return UploadLevels("builtin:cube", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1), 6, cubePlaceholder_, bytes);
}

bool TextureManager::CreateSamplers() {
  gpu::SamplerDesc desc;
  desc.magFilter = desc.minFilter = kFilterLinear;
  desc.mipmapMode = kMipmapLinear;
  desc.addressU = desc.addressV = desc.addressW = kAddressRepeat;
  desc.maxLod = 1000.0f;
  if (anisotropy_ >= 2) {
    const gpu::DeviceInfo* info = device_->Capabilities();
    const float most = info != nullptr ? info->maxAnisotropy : 16.0f;
    desc.maxAnisotropy = std::min(static_cast<float>(anisotropy_), most);
  }
  sampler_ = device_->CreateSampler(desc);
  desc.addressU = desc.addressV = desc.addressW = kAddressClampToEdge;
  cubeSampler_ = device_->CreateSampler(desc);
  return sampler_ != 0 && cubeSampler_ != 0;
}

void TextureManager::DestroySamplers() {
  if (device_ == nullptr) return;
  device_->DestroySampler(sampler_);
  device_->DestroySampler(cubeSampler_);
  sampler_ = cubeSampler_ = 0;
}

void TextureManager::CreateBuiltins() {
  struct Builtin {
    const char* name;
    std::uint8_t rgba[4];
    gpu::Format format;
  };
  // Fixed indices: shaders and material records name 0, 1, 4, 5 and 6.
  static const Builtin kBuiltins[kBuiltinCount] = {
      {"builtin:white", {255, 255, 255, 255}, gpu::Format::R8G8B8A8_UNORM},
      {"builtin:flat_normal", {128, 128, 255, 255}, gpu::Format::R8G8B8A8_UNORM},
      {"builtin:black", {0, 0, 0, 255}, gpu::Format::R8G8B8A8_UNORM},
      {"builtin:grey", {128, 128, 128, 255}, gpu::Format::R8G8B8A8_UNORM},
      {"builtin:no_normal", {128, 128, 255, 255}, gpu::Format::R8G8B8A8_UNORM},
      {"builtin:base_colour", {255, 255, 255, 255}, gpu::Format::R8G8B8A8_SRGB},
      {"builtin:clear", {0, 0, 0, 0}, gpu::Format::R8G8B8A8_UNORM},
  };
  const int releasable = releasableCreations;
  releasableCreations = 0;
  for (const Builtin& b : kBuiltins) {
    const TextureLevel level{1, 1, b.rgba, 4};
    Create(b.name, b.format, std::span(&level, 1));
  }
  releasableCreations = releasable;
}

void TextureManager::Release() {
  CancelDecodes();
  if (device_ != nullptr) {
    device_->WaitIdle();
    for (Texture& t : textures_) device_->DestroyImage(t.image);
    for (gpu::ImageResource& image : retired_) device_->DestroyImage(image);
    device_->DestroyImage(cubePlaceholder_);
    device_->DestroyBuffer(materialBuffer_);
    device_->DestroyDescriptorPool(pool_);
    device_->DestroySetLayout(setLayout_);
    DestroySamplers();
  }
  device_ = nullptr;
  pool_ = set_ = setLayout_ = 0;
  materialBuffer_ = {};
  cubePlaceholder_ = {};
  textureCapacity_ = cubeCapacity_ = 0;
  textures_.clear();
  cubes_.clear();
  materials_.clear();
  materialsChanged_ = false;
  byName_.clear();
  remapTo_.clear();
  remapCount_ = 0;
  pendingSlots_.clear();
  rewriteAll_ = false;
  retired_.clear();
}

void TextureManager::SetAnisotropy(int level) {
  anisotropy_ = std::max(level, 0);
  LogInfo("textures: anisotropic filtering {}", anisotropy_);
  if (device_ == nullptr) return;
  // The old samplers may be read by submitted work until the set is written.
  device_->WaitIdle();
  DestroySamplers();
  if (!CreateSamplers()) LogWarn("textures: samplers for anisotropic filtering {} failed", anisotropy_);
  rewriteAll_ = true;
  ApplyDescriptorWrites();
}

// ------------------------------------------------------------ the texture table

std::uint32_t TextureManager::FreeSlot() {
  for (std::uint32_t i = kBuiltinCount; i < textures_.size(); ++i) {
    if (!textures_[i].live) return i;
  }
  if (textures_.size() < textureCapacity_) {
    textures_.emplace_back();
    return static_cast<std::uint32_t>(textures_.size() - 1);
  }
  return kNoSlot;
}

bool TextureManager::UploadLevels(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels,
                                  std::uint32_t layerCount, gpu::ImageResource& image, std::uint64_t& bytes) {
  const std::uint64_t info = gpu::FormatInfo(format);
  std::size_t first = 0;
  for (;;) {
    const std::span<const TextureLevel> chain = levels.subspan(first);
    gpu::ImageDesc desc;
    desc.format = static_cast<std::uint32_t>(format);
    desc.width = chain[0].width;
    desc.height = chain[0].height;
    desc.usage = gpu::kUsageSampled | gpu::kUsageTransferDst;
    desc.mipCount = static_cast<std::uint32_t>(chain.size());
    desc.layerCount = layerCount;
    desc.aspectMask = kAspectColor;
    desc.cubeCompatible = layerCount == 6;
    desc.name = "textures";
    std::uint64_t total = 0;
    for (const TextureLevel& l : chain) total += LayerBytes(info, l.width, l.height) * layerCount;
    gpu::BufferResource staging;
    bool made = device_->CreateImage(desc, image);
    if (made) {
      gpu::BufferDesc stagingDesc;
      stagingDesc.size = total;
      stagingDesc.usage = kBufferTransferSrc;
      stagingDesc.upload = true;
      made = device_->CreateBuffer(stagingDesc, staging) && staging.mapped != nullptr;
      if (!made) {
        device_->DestroyBuffer(staging);
        device_->DestroyImage(image);
      }
    }
    if (!made) {
      // Short of memory: a large texture may do without its largest levels.
      if (std::max(chain[0].width, chain[0].height) > kSmallestCut && chain.size() > 1) {
        ++first;
        continue;
      }
      LogWarn("texture: {} not loaded: out of video memory", name);
      return false;
    }
    std::vector<gpu::BufferImageCopy> regions;
    regions.reserve(chain.size());
    std::uint64_t offset = 0;
    for (std::uint32_t m = 0; m < chain.size(); ++m) {
      const std::uint64_t size = LayerBytes(info, chain[m].width, chain[m].height) * layerCount;
      std::memcpy(static_cast<std::uint8_t*>(staging.mapped) + offset, chain[m].data, static_cast<std::size_t>(size));
      gpu::BufferImageCopy& region = regions.emplace_back();
      region.bufferOffset = offset;
      region.subresource = {kAspectColor, m, 0, layerCount};
      region.imageExtent = {chain[m].width, chain[m].height, 1};
      offset += size;
    }
    device_->FlushBuffer(staging, 0, total);
    const gpu::SubmitOutcome copied = device_->SubmitWithOutcome([&](gpu::CommandList& list) {
      gpu::ImageBarrierDesc barrier;
      barrier.image = image.image;
      barrier.aspectMask = kAspectColor;
      barrier.srcStages = kStageAllCommands;
      barrier.oldLayout = kLayoutUndefined;
      barrier.dstStages = kStageTransfer;
      barrier.dstAccess = kAccessTransferWrite;
      barrier.newLayout = kLayoutTransferDst;
      list.ImageBarrier(barrier);
      list.CopyBufferToImage(staging, image, kLayoutTransferDst, regions);
      barrier.srcStages = kStageTransfer;
      barrier.srcAccess = kAccessTransferWrite;
      barrier.oldLayout = kLayoutTransferDst;
      barrier.dstStages = kStageAllCommands;
      barrier.dstAccess = kAccessShaderSampledRead;
      barrier.newLayout = kLayoutShaderRead;
      list.ImageBarrier(barrier);
    });
    if (copied == gpu::SubmitOutcome::Unknown) {
      // The GPU may still read the staging buffer and write the image: both
      // are forgotten, never freed, rather than freed under the copy.
      LogError("texture: {} upload of {} bytes may still be copying; its staging buffer is never freed", name, total);
      image = {};
      return false;
    }
    device_->DestroyBuffer(staging);
    if (copied != gpu::SubmitOutcome::Done) {
      // Nothing is known to be in the image: no texture rather than garbage.
      device_->DestroyImage(image);
      LogWarn("texture: {} not loaded: its upload was not submitted", name);
      return false;
    }
    bytes = total;
    return true;
  }
}

std::uint32_t TextureManager::Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels,
                                     std::uint32_t layerCount, bool /*flag*/) {
  if (const auto it = byName_.find(std::string(name)); it != byName_.end()) return it->second;
  if (device_ == nullptr || levels.empty()) return 0;
  const std::uint64_t info = gpu::FormatInfo(format);
  if (info == 0 || gpu::FormatIsDepth(info) || layerCount == 0) {
    LogWarn("texture: {} not loaded: format {} cannot be sampled", name, static_cast<std::uint32_t>(format));
    return 0;
  }
  // The sizes come from files: a level counts only when its extent follows
  // from the one before and it holds every byte of its layers. The chain
  // starts at the first complete level and ends before the first that is not.
  auto complete = [&](const TextureLevel& l) {
    return l.width != 0 && l.height != 0 && l.data != nullptr &&
           l.size >= LayerBytes(info, l.width, l.height) * layerCount;
  };
  std::size_t first = 0;
  while (first < levels.size() && !complete(levels[first])) ++first;
  if (first == levels.size()) {
    LogWarn("texture: {} not loaded: no mip level holds all its bytes", name);
    return 0;
  }
  std::size_t end = first + 1;
  while (end < levels.size() && complete(levels[end]) && levels[end].width == std::max(1u, levels[end - 1].width / 2) &&
         levels[end].height == std::max(1u, levels[end - 1].height / 2) &&
         std::max(levels[end - 1].width, levels[end - 1].height) > 1) {
    ++end;
  }
  const std::size_t slotsBefore = textures_.size();
  const std::uint32_t index = FreeSlot();
  if (index == kNoSlot) {
    static bool logged = false;
    if (!logged) LogWarn("textures: texture table full ({} entries)", textureCapacity_);
    logged = true;
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  Texture texture;
  if (!UploadLevels(name, format, levels.subspan(first, end - first), layerCount, texture.image, texture.bytes)) {
    // A slot appended for this texture goes again; a freed slot taken again
    // stays, empty: its descriptor write may still be waiting for the flush.
    if (textures_.size() > slotsBefore) textures_.pop_back();
    return 0;
  }
  uploadMilliseconds += MillisecondsSince(start);
  texture.name = std::string(name);
  texture.releasable = releasableCreations > 0;
  texture.live = true;
  if (layerCount == 6) {
    // A reflection cube while there is a free cube slot (freed ones first).
    const auto hole = std::find(cubes_.begin(), cubes_.end(), 0u);
    if (hole != cubes_.end()) {
      texture.cube = static_cast<std::int32_t>(hole - cubes_.begin());
      *hole = index;
    } else if (cubes_.size() < cubeCapacity_) {
      texture.cube = static_cast<std::int32_t>(cubes_.size());
      cubes_.push_back(index);
    }
  }
  textures_[index] = std::move(texture);
  byName_[textures_[index].name] = index;
  if (!WriteNewSlot(index)) pendingSlots_.push_back(index);
  return index;
}

bool TextureManager::WriteNewSlot(std::uint32_t index) {
  if (device_ == nullptr || set_ == 0 || rewriteAll_ || !retired_.empty()) return false;
  // Without update-after-bind a write would spoil a set that the recording
  // frame has bound already; a slot freed since the flush may still be read
  // by a submitted frame (retired_ then holds its image).
  const gpu::DeviceInfo* info = device_->Capabilities();
  if (info != nullptr && !info->descriptorIndexing) return false;
  const Texture& t = textures_[index];
  if (t.cube >= 0) return false;  // its cube element is written with the whole cube array
  const bool shown = t.live && t.image.layerCount == 1;
  const gpu::DescriptorImageInfo image{shown ? t.image.view : textures_[kWhite].image.view, kLayoutShaderRead, 0};
  gpu::DescriptorWrite w;
  w.set = set_;
  w.binding = 0;
  w.firstArrayElement = index;
  w.descriptorType = kSampledImage;
  w.images = std::span(&image, 1);
  device_->UpdateSets(std::span(&w, 1));
  return true;
}

std::uint32_t TextureManager::Find(std::string_view name) {
  const auto it = byName_.find(StripExtension(name));
  return it == byName_.end() ? 0 : it->second;
}

std::int32_t TextureManager::FindById(std::uint32_t index) const {
  if (index >= textures_.size() || !textures_[index].live) return -1;
  return textures_[index].cube;
}

const gpu::ImageResource* TextureManager::Image(std::uint32_t index) const {
  static const gpu::ImageResource kNone;
  return index < textures_.size() && textures_[index].live ? &textures_[index].image : &kNone;
}

std::uint32_t TextureManager::TexturesInUse() const {
  return static_cast<std::uint32_t>(
      std::count_if(textures_.begin(), textures_.end(), [](const Texture& t) { return t.live; }));
}

std::uint32_t TextureManager::AddRef(std::uint32_t index) {
  if (index < textures_.size() && textures_[index].live) ++textures_[index].refs;
  return index;
}

std::uint64_t TextureManager::Release(std::uint32_t index) {
  if (index >= textures_.size() || !textures_[index].live) return 0;
  Texture& t = textures_[index];
  if (t.refs == 0) return 0;
  if (--t.refs > 0 || !t.releasable || index <= 5) return 0;
  const std::uint64_t bytes = t.bytes;
  byName_.erase(t.name);
  if (t.cube >= 0) {
    // The cube's slot shows the placeholder until another cube takes it.
    cubes_[static_cast<std::size_t>(t.cube)] = 0;
  }
  retired_.push_back(t.image);
  t = Texture{};
  pendingSlots_.push_back(index);
  // The next texture given this slot is drawn as itself, not as what the
  // freed one was remapped to.
  if (index < remapTo_.size() && remapTo_[index] != index) {
    remapTo_[index] = index;
    --remapCount_;
    materialsChanged_ = true;
  }
  return bytes;
}

void TextureManager::DestroyRetired() {
  ApplyDescriptorWrites();
  if (device_ == nullptr) return;
  for (gpu::ImageResource& image : retired_) device_->DestroyImage(image);
  retired_.clear();
}

void TextureManager::Remap(std::uint32_t from, std::uint32_t to) {
  materialsChanged_ = true;
  if (from >= kMaxTextures) return;  // no texture has such an index
  if (remapTo_.empty()) {
    remapTo_.resize(kMaxTextures);
    for (std::uint32_t i = 0; i < kMaxTextures; ++i) remapTo_[i] = i;
  }
  const bool was = remapTo_[from] != from;
  remapTo_[from] = to;
  const bool is = to != from;
  remapCount_ = remapCount_ + (is ? 1 : 0) - (was ? 1 : 0);
}

std::set<std::string> TextureManager::LoadedTextureNames() const {
  std::set<std::string> names;
  for (const Texture& t : textures_) {
    if (t.live && !t.name.starts_with("builtin:"))
      names.insert(t.name.ends_with("#raw") ? t.name.substr(0, t.name.size() - 4) : t.name);
  }
  return names;
}

// ------------------------------------------------------------ descriptors

void TextureManager::ApplyDescriptorWrites() {
  if (device_ == nullptr || set_ == 0 || textures_.empty()) return;
  if (!rewriteAll_ && pendingSlots_.empty()) return;
  auto imageOf = [&](std::uint32_t i) {
    // Layered images are not 2D views: their slot shows white, as does a
    // slot past the table.
    const bool shown = i < textures_.size() && textures_[i].live && textures_[i].image.layerCount == 1;
    return gpu::DescriptorImageInfo{shown ? textures_[i].image.view : textures_[kWhite].image.view, kLayoutShaderRead,
                                    0};
  };
  std::vector<gpu::DescriptorImageInfo> images;
  std::vector<gpu::DescriptorImageInfo> cubes;
  std::vector<gpu::DescriptorWrite> writes;
  const gpu::DescriptorBufferInfo buffer{materialBuffer_.handle, 0, materialBuffer_.size};
  if (rewriteAll_) {
    images.reserve(textureCapacity_);
    for (std::uint32_t i = 0; i < textureCapacity_; ++i) {
      images.push_back(imageOf(i));
    }
    gpu::DescriptorWrite& w = writes.emplace_back();
    w.set = set_;
    w.binding = 0;
    w.descriptorType = kSampledImage;
    w.images = images;
    // The one sampler of every texture (rebuilt when the anisotropy changes).
    gpu::DescriptorWrite& sw = writes.emplace_back();
    sw.set = set_;
    sw.binding = 3;
    sw.descriptorType = kSamplerDescriptor;
    sw.samplers = std::span(&sampler_, 1);
    gpu::DescriptorWrite& b = writes.emplace_back();
    b.set = set_;
    b.binding = 1;
    b.descriptorType = kStorageBuffer;
    b.buffers = std::span(&buffer, 1);
  } else {
    std::sort(pendingSlots_.begin(), pendingSlots_.end());
    pendingSlots_.erase(std::unique(pendingSlots_.begin(), pendingSlots_.end()), pendingSlots_.end());
    images.reserve(pendingSlots_.size());
    for (std::uint32_t i : pendingSlots_) images.push_back(imageOf(i));
    for (std::size_t k = 0; k < pendingSlots_.size(); ++k) {
      gpu::DescriptorWrite& w = writes.emplace_back();
      w.set = set_;
      w.binding = 0;
      w.firstArrayElement = pendingSlots_[k];
      w.descriptorType = kSampledImage;
      w.images = std::span(&images[k], 1);
    }
  }
  // The cube array is small: always written whole.
  cubes.reserve(cubeCapacity_);
  for (std::uint32_t c = 0; c < cubeCapacity_; ++c) {
    const bool shown = c < cubes_.size() && cubes_[c] != 0 && textures_[cubes_[c]].live;
    cubes.push_back({shown ? textures_[cubes_[c]].image.view : cubePlaceholder_.view, kLayoutShaderRead, cubeSampler_});
  }
  gpu::DescriptorWrite& cw = writes.emplace_back();
  cw.set = set_;
  cw.binding = 2;
  cw.descriptorType = kCombinedImageSampler;
  cw.images = cubes;
  device_->UpdateSets(writes);
  pendingSlots_.clear();
  rewriteAll_ = false;
}

// ------------------------------------------------------------ materials

std::uint32_t TextureManager::AddMaterial(const MaterialRecord& record) {
  if (materials_.size() >= kMaxMaterials) {
    static bool logged = false;
    if (!logged) {
      LogWarn("textures: material table full ({} entries), further materials use the default one", kMaxMaterials);
      logged = true;
    }
    return 0;
  }
  materials_.push_back(record);
  materialsChanged_ = true;
  return static_cast<std::uint32_t>(materials_.size() - 1);
}

void TextureManager::SetMaterial(std::uint32_t index, const MaterialRecord& record) {
  if (index >= materials_.size()) return;
  materials_[index] = record;
  materialsChanged_ = true;
}

void TextureManager::FlushMaterialTable() {
  if (device_ == nullptr) return;
  if (rewriteAll_ || !pendingSlots_.empty() || !retired_.empty()) {
    const gpu::DeviceInfo* info = device_->Capabilities();
    // Without descriptor indexing a set may be written only while no
    // submitted work reads it; freed images may still be read either way.
    if (!retired_.empty() || (info != nullptr && !info->descriptorIndexing)) device_->WaitIdle();
    DestroyRetired();
  }
  if (!materialsChanged_) return;
  materialsChanged_ = false;
  const std::size_t count = std::min<std::size_t>(materials_.size(), kMaxMaterials);
  // The records with their remap go together here first, so the GPU table
  // never holds a record without its remap.
  flushScratch_.assign(materials_.begin(), materials_.begin() + static_cast<std::ptrdiff_t>(count));
  if (remapCount_ != 0) {
    // The first three slots of each copied record, through the remap table.
    const std::uint32_t* remap = remapTo_.data();
    auto apply = [remap](std::uint32_t& slot) {
      if (slot < kMaxTextures) slot = remap[slot];
    };
    for (MaterialRecord& record : flushScratch_) {
      apply(record.baseTexture);
      apply(record.normalTexture);
      apply(record.specularTexture);
    }
  }
  const std::uint64_t bytes = count * sizeof(MaterialRecord);
  if (materialBuffer_.mapped != nullptr) {
    // The shaders read the mapped memory itself, and the frame still running
    // may be reading it now: each byte is written once, with its final value
    // (never a record without its remap), so records that did not change
    // read the same throughout and a changed one may reach that frame a frame
    // early. One table per frame slot would keep it from that frame as well;
    // waiting for the device here would stall every frame whose materials
    // change, as an animated skin's do.
    std::memcpy(materialBuffer_.mapped, flushScratch_.data(), bytes);
    device_->FlushBuffer(materialBuffer_, 0, bytes);
  } else {
    gpu::UploadBuffer(*device_, materialBuffer_, flushScratch_.data(), bytes);
  }
}
}  // namespace hv
