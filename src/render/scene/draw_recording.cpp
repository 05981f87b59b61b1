/*
 * Culls gathered draws against a view, records them into a command list and copies the frame's
 * constants and matrix palette into mapped GPU buffers. BuildFrustum prepares the planes that the
 * visibility tests read. RecordSceneDraw skips state that its DrawRecordingState says is already
 * set, then pushes a 128-byte block and draws. UploadFrameConstants copies just the ranges in use
 * and flushes them for the device.
 */
#include "render/scene/draw_recording.h"

#include <algorithm>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "gpu/device.h"
#include "render/scene/frame_constants.h"

namespace hv {
namespace {

constexpr std::uint32_t kIndexType32 = 1;

// glm stores columns, so a row is gathered from element i of each column.
glm::vec4 Row(const glm::mat4& m, int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); }

// Copies [offset, offset + size) of the CPU copy into the mapped buffer,
// within both sizes.
void CopyRange(const gpu::BufferResource& buffer, std::span<const std::uint8_t> cpu, std::size_t offset,
               std::size_t size) {
  // The early return also keeps the subtractions below from wrapping. With 120 CPU bytes, offset
  // 100 and size 50, at most 20 bytes are copied.
  if (buffer.mapped == nullptr || offset >= cpu.size() || offset >= buffer.size) return;
  size = std::min({size, cpu.size() - offset, static_cast<std::size_t>(buffer.size) - offset});
  std::memcpy(static_cast<std::uint8_t*>(buffer.mapped) + offset, cpu.data() + offset, size);
}

}  // namespace

void BuildFrustum(const glm::mat4& m, Frustum& out) {
  const glm::vec4 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2), r3 = Row(m, 3);
  // A point is inside when -w <= x <= w, the same for y, and z <= w in clip space; each bound is a
  // sum or difference of matrix rows with its normal pointing inward. The sixth plane accepts
  // every point and is not tested.
  out.planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 - r2, glm::vec4(0, 0, 0, 1)};
  for (int i = 0; i < 5; ++i) {
    const float length = glm::length(glm::vec3(out.planes[static_cast<std::size_t>(i)]));
    // Unit normals make the plane test a true distance that can be compared with a radius. A plane
    // without a normal is left as it is, to avoid dividing by zero.
    if (length > 0.0f) out.planes[static_cast<std::size_t>(i)] /= length;
  }
}

bool SphereInFrustum(const glm::vec3& centre, float radius, const Frustum& frustum) {
  for (int i = 0; i < 5; ++i) {
    const glm::vec4& p = frustum.planes[static_cast<std::size_t>(i)];
    // With radius 2, a centre 3 behind a plane is rejected and one 1 behind is kept. The test errs
    // toward visible: a sphere near a corner can pass while outside.
    if (glm::dot(glm::vec3(p), centre) + p.w < -radius) return false;
  }
  return true;
}

bool SphereVisible(const glm::vec3& centre, float radius, const Frustum* frustum) {
  return frustum == nullptr || SphereInFrustum(centre, radius, *frustum);
}

bool IsVisibleInView(const GatheredDraw& draw, const ViewSetup& view) {
  if (((draw.hideMask | draw.occludedMask) & view.viewMask) != 0) return false;
  return SphereInFrustum(draw.centre, draw.radius, view.frustum);
}

std::int32_t SkinPaletteOffset(const GatheredDraw& draw) {
  // A skinned item may hold submeshes that are not skinned; they must get -1 although the draw
  // carries a palette offset.
  const bool skinned = draw.submesh != nullptr && draw.submesh->skinned != 0;
  return skinned ? draw.paletteOffset : -1;
}

std::int32_t PreviousSkinPaletteOffset(const GatheredDraw& draw) {
  return SkinPaletteOffset(draw) >= 0 ? draw.previousPaletteOffset : -1;
}

void FillScenePushBlock(std::span<std::uint8_t, kScenePushBlockBytes> block, const GatheredDraw& draw,
                        std::uint32_t viewIndex, std::uint32_t drawWord, const void* extra) {
  // Byte layout: world at 0, view index at 64, material at 68, draw word at 72, palette offset at
  // 76, tint at 80, extra at 96. The shaders' push block has to match it. A non-null extra must
  // point to 32 readable bytes.
  std::memcpy(block.data(), &draw.world, 64);
  const auto material = static_cast<std::uint32_t>(draw.material);
  const std::int32_t palette = SkinPaletteOffset(draw);
  std::memcpy(block.data() + 64, &viewIndex, 4);
  std::memcpy(block.data() + 68, &material, 4);
  std::memcpy(block.data() + 72, &drawWord, 4);
  std::memcpy(block.data() + 76, &palette, 4);
  std::memcpy(block.data() + 80, &draw.tint, 16);
  if (extra != nullptr) {
    std::memcpy(block.data() + 96, extra, 32);
  } else {
    std::memset(block.data() + 96, 0, 32);
  }
}

void PushSceneConstants(gpu::CommandList& cmd, std::uint64_t layout, const void* data, std::uint32_t size) {
  cmd.PushConstants(layout, kPushStages, 0, size, data);
}

void RecordSceneDraw(gpu::CommandList& cmd, std::uint64_t layout, DrawRecordingState& state, const GatheredDraw& draw,
                     std::uint32_t viewIndex, std::uint32_t drawWord, std::uint8_t frontFace, const void* extra,
                     std::int32_t cullMode, std::uint8_t passKind) {
  if (draw.mesh == nullptr || draw.submesh == nullptr) return;
  const SubMesh& sub = *draw.submesh;
  const bool doubleSided = (passKind == 1 ? sub.doubleSidedShadow : sub.doubleSided) != 0;
  const std::int32_t cull = doubleSided ? 0 : cullMode;
  // A null mesh marks a fresh state, in which everything is set whatever the other fields hold.
  // The state must be reset when a new command list starts or when other code changes these
  // settings.
  const bool first = state.mesh == nullptr;
  // A mirroring transform reverses the winding of the triangles: a scale of (-1, 1, 1) has
  // determinant -1, so front face 0 becomes 1.
  const bool mirrors = glm::determinant(glm::mat3(draw.world)) < 0.0f;
  const auto face = static_cast<std::uint8_t>(mirrors ? frontFace ^ 1u : frontFace);
  if (first || state.frontFace != face) {
    cmd.SetFrontFace(face);
    state.frontFace = face;
  }
  if (first || state.cullMode != cull) {
    cmd.SetCullMode(static_cast<std::uint32_t>(cull));
    state.cullMode = cull;
  }
  if (state.mesh != draw.mesh) {
    cmd.BindVertexBuffers(draw.mesh->vertexBuffer.handle, 0);
    cmd.BindIndexBuffer(draw.mesh->indexBuffer.handle, 0, kIndexType32);
    state.mesh = draw.mesh;
  }
  std::array<std::uint8_t, kScenePushBlockBytes> block;  // every byte is written below
  FillScenePushBlock(block, draw, viewIndex, drawWord, extra);
  PushSceneConstants(cmd, layout, block.data(), kScenePushBlockBytes);
  cmd.DrawIndexed(sub.indexCount, 1, sub.firstIndex, static_cast<std::int32_t>(sub.baseVertex), 0);
}

void DrawFullscreen(gpu::CommandList& cmd, std::uint64_t layout, std::uint64_t pipeline, const void* block128) {
  cmd.BindPipeline(0, pipeline);
  PushSceneConstants(cmd, layout, block128, kScenePushBlockBytes);
  // Three vertices and no vertex buffer: the vertex shader has to make the positions from the
  // vertex index.
  cmd.Draw(3, 1, 0, 0);
}

void UploadFrameConstants(gpu::Device& device, std::span<std::uint8_t> cpu, const FrameCounts& counts,
                          const std::vector<glm::mat4>& palette, const gpu::BufferResource& frameData,
                          const gpu::BufferResource& skinMatrices, bool enhancedHdr, int graphicsVariant) {
  // The flags are written straight into the CPU copy below, without a bounds check of their own,
  // so a shorter copy must not get in.
  if (cpu.size() >= kFrameConstantsBytes) {
    CopyRange(frameData, cpu, kAtmosphereOffset, kAtmosphereBytes);
    CopyRange(frameData, cpu, kMirrorGlobalsOffset, 16);
    const glm::vec4 flags(enhancedHdr ? 1.0f : 0.0f, graphicsVariant == 0 ? 1.0f : 0.0f, 0.0f, 0.0f);
    std::memcpy(cpu.data() + kOutputFlagsOffset, &flags, sizeof flags);
    CopyRange(frameData, cpu, kOutputFlagsOffset, 16);
    CopyRange(frameData, cpu, kOutputConstantsOffset, 32);
    const std::size_t views = std::min(counts.views, kMaxViews);
    const std::size_t lights = std::min(counts.lightRecords, kMaxLightRecords);
    // The probe records with the end record after them.
    const std::size_t probes = std::min<std::size_t>(std::size_t{counts.probes} + 1, kMaxProbes);
    CopyRange(frameData, cpu, 0, views * kViewRecordBytes);
    CopyRange(frameData, cpu, kLightRecordsOffset, lights * kLightRecordBytes);
    CopyRange(frameData, cpu, kProbeRecordsOffset, probes * kProbeRecordBytes);
  }
  // Mapped writes to memory that is not host-coherent reach the device only after a flush.
  device.FlushBuffer(frameData, 0, frameData.size);

  if (!palette.empty() && skinMatrices.mapped != nullptr) {
    // The palette is cut to the buffer's size, and only the bytes written are flushed.
    const std::size_t bytes = std::min<std::size_t>(palette.size() * sizeof(glm::mat4), skinMatrices.size);
    std::memcpy(skinMatrices.mapped, palette.data(), bytes);
    device.FlushBuffer(skinMatrices, 0, bytes);
  }
}

}  // namespace hv
