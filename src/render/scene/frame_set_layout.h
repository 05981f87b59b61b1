// The shape of the scene renderer's frame descriptor set (set 1 of every
// scene pipeline) and what the scene's own sets take of a shader stage's
// descriptor limits. The texture manager sizes its texture set from what
// these leave, so the numbers live here, once.
//
//   binding 0  storage buffer    frame data (the frame constants)
//   binding 1  storage buffer    skin matrices
//   binding 2  sampled image[64] the frame texture table
//   binding 3  sampler[5]        nearest clamp, linear clamp, nearest repeat,
//                                linear repeat, shadow compare (4 on DirectX
//                                12, whose shadow sampler is binding 6)
//   binding 4  sampled image     the specular lobe table (3D)
//   binding 5  storage buffer    luminance
//   binding 6  sampler           DirectX 12 only: shadow compare
#pragma once

#include <cstdint>

namespace hv::frameset {

inline constexpr std::uint32_t kFrameData = 0;
inline constexpr std::uint32_t kSkinMatrices = 1;
inline constexpr std::uint32_t kTextureTable = 2;
inline constexpr std::uint32_t kSamplers = 3;
inline constexpr std::uint32_t kLobeTable = 4;
inline constexpr std::uint32_t kLuminance = 5;
inline constexpr std::uint32_t kShadowSamplerD3D12 = 6;

inline constexpr std::uint32_t kTableSize = 64;
inline constexpr std::uint32_t kSamplerCount = 5;
inline constexpr std::uint32_t kStorageBuffers = 3;

// Per shader stage: the frame set's sampled images (table and lobe table),
// samplers, and resources (images and buffers; the samplers counted too, as
// some drivers do).
inline constexpr std::uint32_t kSampledImages = kTableSize + 1;
inline constexpr std::uint32_t kSamplerDescriptors = kSamplerCount;
inline constexpr std::uint32_t kResources = kSampledImages + kSamplerDescriptors + kStorageBuffers;
static_assert(kSampledImages == 65 && kSamplerDescriptors == 5 && kResources == 73);

// The subsurface pass's own set (set 2 of its layout, beside the material
// and frame sets): two combined image samplers in the fragment stage.
inline constexpr std::uint32_t kSubsurfaceCombinedSamplers = 2;

// What the scene's sets other than the texture set take of a stage: the
// texture set fits in the rest.
inline constexpr std::uint32_t kReservedSampledImages = kSampledImages + kSubsurfaceCombinedSamplers;
inline constexpr std::uint32_t kReservedSamplers = kSamplerDescriptors + kSubsurfaceCombinedSamplers;
inline constexpr std::uint32_t kReservedResources = kResources + kSubsurfaceCombinedSamplers;

}  // namespace hv::frameset
