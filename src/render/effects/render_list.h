// The effects pass's current effect list as the scene renderer reads it:
// batches of camera-facing quads (or triangles) with their colour, alpha,
// exposure handling and, for lit quads, three light samples. The renderer
// turns them into ray-traced effect geometry.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace hv::vfx {

// Quad flags the renderer reads.
inline constexpr std::uint32_t kQuadNoExposure = 0x2;     // the colour is not divided by the exposure
inline constexpr std::uint32_t kQuadExposureFade = 0x4;   // faded over an exposure range
inline constexpr std::uint32_t kQuadVertexFlag = 0x100;   // passed on to the vertex flags
inline constexpr std::uint32_t kQuadTriangle = 0x200;     // three corners only
inline constexpr std::uint32_t kQuadLit = 0x800;          // lit by its three light samples
inline constexpr std::uint32_t kQuadNotTraced = 0x4d8;    // any of these: never ray-traced

struct QuadLightSample {
  glm::vec3 position{0.0f};
  glm::vec3 colour{0.0f};
  float falloff = 0.0f;
};

struct EffectQuad {
  std::array<glm::vec3, 4> corners{};
  // A quad: u = (uv[0].x, uv[1].x), v = (uv[0].y, uv[1].y); a triangle: one
  // pair per corner.
  std::array<glm::vec2, 3> uv{};
  std::uint32_t flags = 0;
  std::int32_t texture = -1;  // -1 none
  glm::vec3 colour{1.0f};
  float alpha = 1.0f;
  float exposureNear = 0.0f;
  float exposureFar = 0.0f;
  float fadeA = 1.0f;
  float fadeB = 1.0f;
  std::array<QuadLightSample, 3> lights{};
  glm::vec3 lightBase{0.0f};
  float lightScale = 0.0f;
};

struct EffectBatch {
  std::array<std::uint8_t, 3> skip{};  // any set: the batch is not drawn this frame
  std::uint8_t kind = 0;               // 0 or 1 may be traced
  std::uint32_t firstQuad = 0;
  std::uint32_t quadCount = 0;
};

struct EffectList {
  std::vector<EffectBatch> batches;
  std::vector<EffectQuad> quads;
};

// The effects pass as the renderer holds it.
class RenderList {
 public:
  virtual ~RenderList() = default;
  virtual void BeginFrame() {}
  virtual void EndFrame() {}
  // The list of the frame being drawn; none outside a frame.
  virtual const EffectList* CurrentList() const = 0;
};

}  // namespace hv::vfx
