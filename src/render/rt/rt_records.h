// The records that cross the ray-tracing interface: the scene renderer's
// instances and effect vertices going in, the per-instance record the
// shaders read beside the top-level structure, and the counters coming out.
//
// Packed flags word of an instance record (what the shaders decode):
//   bits 0-1   0; 1 for a non-opaque override; 3 when the material is
//              non-opaque as well
//   bit 2      skinned
//   bit 3      non-opaque material
//   bits 4-9   the instance's shader value (low 6 bits)
//   bit 10     the instance's shader flag
//   bit 11     the effects instance (alone: the word is 2048)
//   bits 12-17, 18-23, 24-29
//              red, green, blue tint: t = clamp(round(c * 32), 0, 63) - 32
//              as 6-bit two's complement; the shader gets c = (t + 32) / 32
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace hv {

struct GpuMesh;

// One instance of the frame's acceleration structure (112 bytes).
struct RtInstance {
  const GpuMesh* mesh = nullptr;  // traced buffers; also the key of its static structures
  std::uint32_t submesh = 0;      // into the mesh's submesh ranges
  glm::mat4 transform{1.0f};      // object to world, column-major
  std::uint32_t material = 0;
  std::int32_t skin = -1;          // skinning palette slot; -1 for a rigid instance
  std::uint8_t mask = 0;           // ray mask; 0 keeps the instance out of the structure
  std::uint8_t nonOpaqueMaterial = 0;  // bit 0 of the material's flags
  std::uint8_t doubleSided = 0;    // no facing culling
  std::uint8_t nonOpaqueOverride = 0;  // non-opaque for a reason of the scene renderer's
  std::uint32_t shaderValue = 0;   // low 6 bits reach the shaders
  std::uint8_t shaderFlag = 0;     // reaches the shaders as bit 10
  // The draw's own light, 0 to 255 for levels 0 to 1: the shaders' hits
  // glow with it as the G-buffer's surfaces do (high byte of the material
  // word).
  std::uint8_t ownLight = 0;
  std::array<std::uint8_t, 2> pad{};
  std::array<float, 3> tint{};  // red, green, blue; 1.0 is neutral
};
static_assert(sizeof(RtInstance) == 112, "the ray tracer reads 112-byte instances");

// One vertex of the effect triangle soup (88 bytes, the stride of every
// traced vertex buffer; the position first).
struct RtEffectVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  std::array<float, 4> tangent{1.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 2> uv{};
  std::uint32_t texture = 0;
  std::uint32_t flags = 0;
  std::array<float, 3> colour{};
  float alpha = 0.0f;
  std::array<std::uint32_t, 4> zero{};
};
static_assert(sizeof(RtEffectVertex) == 88, "the ray tracer reads 88-byte effect vertices");

// What the shaders read for one top-level instance; its index is the
// instance's custom index. On Vulkan the two addresses are device addresses.
struct RtInstanceData {
  std::uint64_t vertices = 0;  // 88-byte vertices
  std::uint64_t indices = 0;   // 32-bit indices
  std::uint32_t firstIndex = 0;
  std::uint32_t vertexOffset = 0;
  std::uint32_t material = 0;  // the index (bits 0-23) and the own light (24-31)
  std::uint32_t flags = 0;  // the packed word above
};
static_assert(sizeof(RtInstanceData) == 32, "shaders read 32-byte instance records");

// The ray tracer's counters.
struct RtStats {
  std::uint32_t instances = 0;          // top-level instances of the last build
  std::uint32_t skinnedStructures = 0;  // skinned structures of the last build
  std::uint32_t skinnedVertices = 0;    // vertices skinned by the last build
  std::uint32_t staticStructures = 0;   // static structures built since start
  std::uint32_t staticTriangles = 0;    // their triangles
  std::uint64_t staticBytes = 0;        // their storage
  std::uint32_t structuresBuilt = 0;    // builds the last build recorded
  std::uint32_t effectTriangles = 0;    // of the last build's effects structure; 0 for none
};

// Packing of the instance records (pure).
inline constexpr std::uint32_t kRtEffectsFlags = 2048;

// Inline: Build packs every instance of every frame.
// One tint channel as 6-bit two's complement (round half away from zero):
// clamp(round(c * 32), 0, 63) - 32 without a library call or a branch. At or
// below 0 (and NaN) gives 0; from 62.5 on (clamped to 62.5) 63.
inline std::uint32_t PackRtTint(float channel) {
  // std::max(0, x) keeps 0 for a NaN x (its comparison is false).
  const float scaled = std::min(std::max(0.0f, channel * 32.0f), 62.5f);
  const int whole = static_cast<int>(scaled);
  const int t = whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0);
  return static_cast<std::uint32_t>(t - 32) & 0x3Fu;
}
// The three tint fields (bits 12-29 of the flags word): PackRtTint of each
// channel. On SSE2 the three go through the same steps side by side (the
// product, the clamp with NaN to 0, the truncation and the half step up).
inline std::uint32_t PackRtTints(const std::array<float, 3>& tint) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128 channels = _mm_setr_ps(tint[0], tint[1], tint[2], 0.0f);
  // maxps gives its second operand when the first is NaN: 0.
  const __m128 scaled = _mm_min_ps(_mm_max_ps(_mm_mul_ps(channels, _mm_set1_ps(32.0f)), _mm_setzero_ps()),
                                   _mm_set1_ps(62.5f));
  const __m128i whole = _mm_cvttps_epi32(scaled);
  const __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(whole));
  const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));  // -1 where it rounds up
  const __m128i t = _mm_and_si128(_mm_sub_epi32(_mm_sub_epi32(whole, up), _mm_set1_epi32(32)), _mm_set1_epi32(0x3F));
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), t);
  return lanes[0] << 12 | lanes[1] << 18 | lanes[2] << 24;
#else
  return PackRtTint(tint[0]) << 12 | PackRtTint(tint[1]) << 18 | PackRtTint(tint[2]) << 24;
#endif
}
// The packed flags word of an instance.
inline std::uint32_t PackRtInstanceFlags(const RtInstance& r) {
  std::uint32_t flags = 0;
  if (r.nonOpaqueOverride != 0) flags |= r.nonOpaqueMaterial != 0 ? 3u : 1u;
  if (r.skin != -1) flags |= 1u << 2;
  if (r.nonOpaqueMaterial != 0) flags |= 1u << 3;
  flags |= (r.shaderValue & 0x3Fu) << 4;
  if (r.shaderFlag != 0) flags |= 1u << 10;
  return flags | PackRtTints(r.tint);
}
// The material word of an instance record: the material index in bits 0-23
// (the table holds far fewer) and the own light's level in bits 24-31.
inline std::uint32_t PackRtMaterialWord(const RtInstance& r) {
  return (r.material & 0xFFFFFFu) | std::uint32_t{r.ownLight} << 24;
}
// An own-light level (0 to 1, clamped; NaN gives 0) as the byte it travels in.
inline std::uint8_t PackRtOwnLight(float level) {
  const float scaled = std::min(std::max(0.0f, level), 1.0f) * 255.0f + 0.5f;
  return static_cast<std::uint8_t>(scaled);
}
// The shaders' record of an instance over its mesh's buffers.
inline RtInstanceData MakeRtInstanceData(const RtInstance& instance, std::uint64_t vertices, std::uint64_t indices,
                                         std::uint32_t firstIndex, std::uint32_t vertexOffset) {
  return RtInstanceData{.vertices = vertices,
                        .indices = indices,
                        .firstIndex = firstIndex,
                        .vertexOffset = vertexOffset,
                        .material = PackRtMaterialWord(instance),
                        .flags = PackRtInstanceFlags(instance)};
}
// The effects instance's record: its buffers, zeros, the word 2048.
RtInstanceData MakeRtEffectsData(std::uint64_t vertices, std::uint64_t indices);

}  // namespace hv
