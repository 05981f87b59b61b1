// The rules both ray tracers' per-frame builds share, without any API's
// headers: how the build scratch is split into batches, how the slots'
// growable buffers grow, and the 64-byte native top-level instance, whose
// layout and flag bits Vulkan (VkAccelerationStructureInstanceKHR) and
// DirectX 12 (D3D12_RAYTRACING_INSTANCE_DESC) define alike:
//   bytes 0-47   3x4 row-major transform (float)
//   bytes 48-51  custom index / instance ID (bits 0-23), mask (bits 24-31)
//   bytes 52-55  table offset / hit-group contribution (0-23), flags (24-31)
//   bytes 56-63  address of the bottom-level structure
// Each back end checks its own structure against this picture. What differs
// between the two builds (the scratch alignment, the rounding of structure
// sizes) is a parameter here.
//
// Pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "render/rt/rt_records.h"

namespace hv {

// Flag bits of the native top-level instance (the same in both APIs).
inline constexpr std::uint32_t kRtInstanceCullDisable = 0x1;
inline constexpr std::uint32_t kRtInstanceFlipFacing = 0x2;  // DirectX 12: front counterclockwise
inline constexpr std::uint32_t kRtInstanceForceOpaque = 0x4;
inline constexpr std::uint32_t kRtInstanceForceNonOpaque = 0x8;
inline constexpr std::uint32_t kRtNativeInstanceBytes = 64;

inline std::uint64_t RtRoundUp(std::uint64_t value, std::uint64_t alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}

// The native top-level instance of an instance: rows 0-2 of its transform,
// the custom index (24 bits), its mask, table offset 0; cull-disable for a
// double-sided one, flip-facing for a negative determinant of the upper 3x3,
// force-non-opaque for either non-opaque field, else force-opaque.
//
// WriteTlasInstance writes it to `out` (64 bytes): everything is read before
// anything is written, and the two packed words are written whole, so that
// no store reads the destination back. Inline: each Build writes one for
// every instance of every frame.
inline void WriteTlasInstance(void* out, const RtInstance& r, std::uint32_t customIndex, std::uint64_t blasAddress) {
  // Row i, column j of the native transform is the matrix's column j, row i.
  const glm::vec4& c0 = r.transform[0];
  const glm::vec4& c1 = r.transform[1];
  const glm::vec4& c2 = r.transform[2];
  const glm::vec4& c3 = r.transform[3];
  const float row0[4] = {c0.x, c1.x, c2.x, c3.x};
  const float row1[4] = {c0.y, c1.y, c2.y, c3.y};
  const float row2[4] = {c0.z, c1.z, c2.z, c3.z};
  std::uint32_t flags = 0;
  if (r.doubleSided != 0) flags |= kRtInstanceCullDisable;
  if (glm::determinant(glm::mat3(r.transform)) < 0.0f) flags |= kRtInstanceFlipFacing;
  flags |= r.nonOpaqueMaterial != 0 || r.nonOpaqueOverride != 0 ? kRtInstanceForceNonOpaque : kRtInstanceForceOpaque;
  const std::uint32_t words[2] = {(customIndex & 0xFFFFFFu) | (std::uint32_t{r.mask} << 24), (flags & 0xFFu) << 24};
  auto* bytes = static_cast<unsigned char*>(out);
  std::memcpy(bytes, row0, sizeof(row0));
  std::memcpy(bytes + 16, row1, sizeof(row1));
  std::memcpy(bytes + 32, row2, sizeof(row2));
  std::memcpy(bytes + 48, words, sizeof(words));
  std::memcpy(bytes + 56, &blasAddress, sizeof(blasAddress));
}

// The effects instance: identity, the effects mask, cull-disable and
// force-non-opaque (0x09).
inline void WriteEffectsTlasInstance(void* out, std::uint32_t customIndex, int mask, std::uint64_t blasAddress) {
  const float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const std::uint32_t flags = kRtInstanceCullDisable | kRtInstanceForceNonOpaque;
  const std::uint32_t words[2] = {(customIndex & 0xFFFFFFu) | ((static_cast<std::uint32_t>(mask) & 0xFFu) << 24),
                                  flags << 24};
  auto* bytes = static_cast<unsigned char*>(out);
  std::memcpy(bytes, rows, sizeof(rows));
  std::memcpy(bytes + 48, words, sizeof(words));
  std::memcpy(bytes + 56, &blasAddress, sizeof(blasAddress));
}

// The build list's scratch plan: the budget of one batch, and each item's
// scratch offset within its batch and the batch it belongs to. Sizes are
// rounded up to `alignment` (0 counts as 1); the budget is their sum capped
// at kRtScratchBatchBudget, raised to the largest one; a batch takes items
// in order while their offsets stay within the budget.
inline constexpr std::uint64_t kRtScratchBatchBudget = 128ull * 1024 * 1024;
struct RtScratchPlan {
  std::uint64_t alignment = 1;
  std::uint64_t budget = 0;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> batches;  // batch index per item
  std::uint32_t batchCount = 0;
};
RtScratchPlan PlanRtScratch(std::span<const std::uint64_t> scratchBytes, std::uint64_t alignment);

// The size a frame-slot buffer grows to for `needed` bytes: half again, at
// least 4096, rounded up to `alignment`.
inline std::uint64_t RtGrownSize(std::uint64_t needed, std::uint64_t alignment = 1) {
  return RtRoundUp(std::max<std::uint64_t>(4096, needed + needed / 2), alignment);
}

}  // namespace hv
