// The scene renderer's size-dependent render targets: their names, frame
// texture table slots, formats, extents and usage, as one table that
// EnsureTargets walks and the tests read.
//
// Extents derive from the render extent R (the scene's size, the upscaler's
// input when upscaling) and the output extent O. Formats that depend on the
// pipeline mode or the post chain's HDR choice are named by their role.
#pragma once

#include <cstdint>
#include <string_view>

#include "gpu/types.h"

namespace hv {

enum class TargetKind : std::uint8_t { Colour, Depth };

// In the order they are made.
enum class TargetId : std::uint32_t {
  Albedo, Normal, Material, Depth, VfxDepth, Diffuse, Specular, ProbeOcclusion, Hdr, SceneCopy, NeuralInput,
  NeuralOutput, Particles, ParticlesNear, ParticlesFar, NearFarDepth, NearFarDepthAttachment, Refmap, Mirror,
  MirrorCacheSmall, MirrorCacheLarge, BloomA, BloomB, BloomSum, Flare, PostA, PostB, BlurHistory, OcclusionRaw,
  Occlusion, DofA, DofB, DofC, DofD, DofE, MotionA, Velocity, AccumA, AccumB, MotionC, MotionD, MotionE,
  MotionTile0, MotionTile1, MotionTile2, MotionTile3, MotionTile4, MotionTileMax, MotionB, MirrorHistory,
  MirrorResolve, Reflection, ReflectionHistoryA, ReflectionHistoryB, ReflectionSpare, RtReflection,
};
inline constexpr std::size_t kTargetCount = 56;
// Rows made on every remake; the next six only while an upscaler runs, the
// last only with a ray tracer.
inline constexpr std::size_t kAlwaysTargets = 49;

enum class TargetFormat : std::uint8_t { Gbuffer, Rgba16f, D32f, Rg32f, R8, Bloom, Post };
enum class TargetExtent : std::uint8_t {
  Render, HalfRender, Render128, Render512, Bloom, Output, HalfOutput, DofA, DofB, DofD, MotionC, Level0, Level1,
  Level2, Level3, Level4, MotionB,
};

// Usage letters of the table: C colour attachment, D depth attachment, S
// sampled, W storage, src/dst copy source and destination.
inline constexpr std::uint32_t kTargetC = gpu::kUsageColorAttachment;
inline constexpr std::uint32_t kTargetD = gpu::kUsageDepthAttachment;
inline constexpr std::uint32_t kTargetS = gpu::kUsageSampled;
inline constexpr std::uint32_t kTargetW = gpu::kUsageStorage;
inline constexpr std::uint32_t kTargetSrc = gpu::kUsageTransferSrc;
inline constexpr std::uint32_t kTargetDst = gpu::kUsageTransferDst;

struct TargetRow {
  std::string_view name;
  int slot;  // frame texture table entry, -1 for none
  TargetFormat format;
  TargetExtent extent;
  std::uint32_t usage;
};

const TargetRow& TargetInfo(TargetId id);
inline const TargetRow& TargetInfo(std::size_t row) { return TargetInfo(static_cast<TargetId>(row)); }

// The extent of a target for these extents and choices.
struct TargetSizes {
  gpu::Extent2D render;
  gpu::Extent2D output;
  gpu::Extent2D bloom;
  bool enhanced = false;
  bool hdrPostChain = false;
};
gpu::Extent2D TargetExtentOf(TargetExtent kind, const TargetSizes& sizes);
// The bloom chain's extent for an output: `rows` high, the width keeping the
// output's aspect (rounded half away from zero, at least 1).
gpu::Extent2D BloomExtent(gpu::Extent2D output, int rows);
// The rows of the bloom chain for an output `outputHeight` rows high: the
// bloom rows, but never more than the output has. A chain finer than its
// output holds no more of the picture, and at a fixed size it would cost a
// small frame as much as a large one.
int BloomRowsForOutput(std::uint32_t outputHeight, int rows);

}  // namespace hv
