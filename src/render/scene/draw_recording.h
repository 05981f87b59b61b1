// The shared routines of the scene passes: the view frustum and the sphere
// test, the per-view visibility of a gathered draw, recording one gathered
// draw (with the scene push block), the full-screen triangle, and the upload
// of the frame constants and the matrix palette into a frame slot.
//
// Scene push block (128 bytes, the whole push range):
//   0   world matrix          64  view index (u32)     68  material (u32)
//   72  draw word (u32)       76  palette offset (i32, -1 unless the
//                                 submesh is skinned)
//   80  tint (vec4)           96  the caller's 32-byte extra block, or zeros
//
// The frustum has no far plane: every view projection here has reversed
// depth. Nothing here fails or logs; callers keep to the limits of the
// frame constants and the palette. Recording thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gpu/types.h"
#include "render/scene/draw_list.h"

namespace hv {

namespace gpu {
class CommandList;
class Device;
}  // namespace gpu

// Planes 0 left, 1 right, 2 bottom, 3 top, 4 near, 5 constant (0, 0, 0, 1).
// A point is inside a plane when dot(plane.xyz, p) + plane.w >= 0.
struct Frustum {
  std::array<glm::vec4, 6> planes{};
};

void BuildFrustum(const glm::mat4& viewProjection, Frustum& out);
// False when the sphere is wholly outside one of planes 0 to 4; touching
// counts as inside.
bool SphereInFrustum(const glm::vec3& centre, float radius, const Frustum& frustum);
// The same test with an optional frustum: none counts as visible.
bool SphereVisible(const glm::vec3& centre, float radius, const Frustum* frustum);

// One view the scene draws for.
struct ViewSetup {
  std::uint32_t viewIndex = 0;
  Frustum frustum;
  std::uint8_t mirrored = 0;
  glm::mat4 view{1.0f};
  glm::mat4 projection{1.0f};
  glm::vec3 eye{0.0f};
  std::uint8_t viewMask = 1;  // 1 camera, 2 mirror
  std::uint32_t width = 0;    // 0, 0: the render extent
  std::uint32_t height = 0;
};

bool IsVisibleInView(const GatheredDraw& draw, const ViewSetup& view);

// What a run of draws has set already.
struct DrawRecordingState {
  const GpuMesh* mesh = nullptr;
  std::int32_t cullMode = 0;
  std::uint8_t frontFace = 0;
};

inline constexpr std::uint32_t kScenePushBlockBytes = 128;
inline constexpr std::uint32_t kPushStages = 0x31;  // vertex, fragment, compute

// The bone offsets a draw's shaders skin with: this frame's and last
// frame's palette offsets when the draw's submesh is skinned, else -1. The
// draw list gives every submesh of a skinned mesh its item's offsets, the
// rigid ones (all-zero weights) too.
std::int32_t SkinPaletteOffset(const GatheredDraw& draw);
std::int32_t PreviousSkinPaletteOffset(const GatheredDraw& draw);

// Fills the 128-byte push block of a gathered draw.
void FillScenePushBlock(std::span<std::uint8_t, kScenePushBlockBytes> block, const GatheredDraw& draw,
                        std::uint32_t viewIndex, std::uint32_t drawWord, const void* extra);

void PushSceneConstants(gpu::CommandList& cmd, std::uint64_t layout, const void* data, std::uint32_t size);

// Records one indexed draw of the gathered draw's submesh. passKind 0 reads
// the submesh's G-buffer double-sided flag, 1 its shadow one; frontFace 0
// counter-clockwise, 1 clockwise (the view's); cull 0 none, 1 front, 2 back.
// A draw whose world matrix mirrors (negative determinant) turns its
// triangles' winding round, so it draws with the other front face. `extra`
// is 32 bytes or null.
void RecordSceneDraw(gpu::CommandList& cmd, std::uint64_t layout, DrawRecordingState& state, const GatheredDraw& draw,
                     std::uint32_t viewIndex, std::uint32_t drawWord, std::uint8_t frontFace, const void* extra,
                     std::int32_t cullMode, std::uint8_t passKind);

void DrawFullscreen(gpu::CommandList& cmd, std::uint64_t layout, std::uint64_t pipeline, const void* block128);

// The counts of records the frame holds.
struct FrameCounts {
  std::uint32_t views = 0;
  std::uint32_t lightRecords = 0;
  std::uint32_t probes = 0;
};

inline constexpr std::uint32_t kAtmosphereOffset = 230400;
inline constexpr std::uint32_t kAtmosphereBytes = 128;
inline constexpr std::uint32_t kMirrorGlobalsOffset = 230528;
inline constexpr std::uint32_t kOutputConstantsOffset = 230544;
inline constexpr std::uint32_t kOutputFlagsOffset = 230576;

// Writes the output flags into the CPU copy and copies the used parts of
// the frame constants (the probe records with the end record after them)
// into the slot's mapped frame-data buffer, flushes it
// whole, then copies and flushes the palette into the skin-matrix buffer
// when it is not empty. Counts are clamped to the record limits and copies
// to the buffers' sizes; an unmapped buffer is left alone.
void UploadFrameConstants(gpu::Device& device, std::span<std::uint8_t> cpu, const FrameCounts& counts,
                          const std::vector<glm::mat4>& palette, const gpu::BufferResource& frameData,
                          const gpu::BufferResource& skinMatrices, bool enhancedHdr, int graphicsVariant);

}  // namespace hv
