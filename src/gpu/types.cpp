/*
 * Packs the byte size and the property flags of a format into one 64-bit value, and settles which
 * list of a descriptor write is in use. WriteCount asks WriteList for that choice, so the count
 * and the chosen list cannot disagree. No state is kept.
 */
#include "gpu/types.h"

namespace hv::gpu {

// Sizes stay in the low 32 bits and flags sit above them, so the OR never mixes the two:
// BC7_SRGB_BLOCK gives 16 with bits 32 and 48 set, and FormatBytes cuts that back to 16.
std::uint64_t FormatInfo(Format format) {
  switch (format) {
    case Format::R8_UNORM: return 1;
    case Format::R8G8_UNORM: return 2;
    case Format::R8G8B8A8_UNORM:
    case Format::R8G8B8A8_UINT:
    case Format::B8G8R8A8_UNORM:
    case Format::A2B10G10R10_UNORM_PACK32: return 4;
    case Format::R8G8B8A8_SRGB:
    case Format::B8G8R8A8_SRGB: return 4 | kFormatSrgb;
    case Format::R16_SFLOAT: return 2;
    case Format::R16G16_SFLOAT: return 4;
    case Format::R16G16B16A16_SFLOAT: return 8;
    case Format::R32_UINT:
    case Format::R32_SFLOAT: return 4;
    case Format::R32G32_SFLOAT: return 8;
    case Format::R32G32B32_SFLOAT: return 12;
    case Format::R32G32B32A32_SFLOAT: return 16;
    case Format::D32_SFLOAT: return 4 | kFormatDepth;
    case Format::BC1_RGB_UNORM_BLOCK:
    case Format::BC1_RGBA_UNORM_BLOCK:
    case Format::BC4_UNORM_BLOCK:
    case Format::BC4_SNORM_BLOCK: return 8 | kFormatBlock;
    case Format::BC1_RGB_SRGB_BLOCK:
    case Format::BC1_RGBA_SRGB_BLOCK: return 8 | kFormatBlock | kFormatSrgb;
    case Format::BC2_UNORM_BLOCK:
    case Format::BC3_UNORM_BLOCK:
    case Format::BC5_UNORM_BLOCK:
    case Format::BC5_SNORM_BLOCK:
    case Format::BC6H_UFLOAT_BLOCK:
    case Format::BC6H_SFLOAT_BLOCK:
    case Format::BC7_UNORM_BLOCK: return 16 | kFormatBlock;
    case Format::BC2_SRGB_BLOCK:
    case Format::BC3_SRGB_BLOCK:
    case Format::BC7_SRGB_BLOCK: return 16 | kFormatBlock | kFormatSrgb;
    // With no default label, a raw VkFormat number that matches no case also leaves the switch and
    // gets 0.
    case Format::UNDEFINED: break;
  }
  return 0;
}

DescriptorList WriteList(const DescriptorWrite& write) {
  if (write.descriptorType == kDescriptorTypeAccelerationStructure) return DescriptorList::AccelerationStructure;
  if (!write.buffers.empty()) return DescriptorList::Buffers;
  if (write.descriptorType == kDescriptorTypeSampler) return DescriptorList::Samplers;
  // A buffer-type write with an empty buffer list ends up here too, so WriteCount then reports the
  // length of `images`.
  return DescriptorList::Images;
}

std::uint32_t WriteCount(const DescriptorWrite& write) {
  switch (WriteList(write)) {
    case DescriptorList::AccelerationStructure: return 1;
    case DescriptorList::Buffers: return static_cast<std::uint32_t>(write.buffers.size());
    case DescriptorList::Samplers: return static_cast<std::uint32_t>(write.samplers.size());
    case DescriptorList::Images: break;
  }
  return static_cast<std::uint32_t>(write.images.size());
}

}  // namespace hv::gpu
