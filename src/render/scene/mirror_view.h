// The mirror view of a frame: the mirror nearest the camera, when the
// camera sees it from the front within 12 m, is captured from the camera
// reflected in its plane (pulled to at most 0.5 m, or 5.5 m for the second
// slot) through a small square view; otherwise the slot's last capture is
// reused. The mirror surfaces themselves are hidden from the mirror view.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "render/scene/draw_list.h"
#include "render/scene/draw_recording.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/view_record.h"

namespace hv {

struct MirrorCapture {
  std::uint8_t valid = 0;
  const GpuMesh* mesh = nullptr;
  glm::mat4 world{1.0f};
  glm::mat4 projection{1.0f};  // without jitter
  glm::mat4 view{1.0f};
  glm::vec3 eye{0.0f};
  float distance = 0.0f;
  std::uint32_t size = 0;
};

// Gives bit 1 of the hide mask to every gathered draw that is one of the
// lighting's mirror surfaces (same mesh, same world matrix bit for bit).
void HideMirrorSurfaces(std::vector<GatheredDraw>& draws, const SceneLighting& lighting);

// The geometric choice for the nearest mirror: false (and `out` untouched)
// when no entry has a mesh, or the nearest is too far, outside the frustum
// or seen edge-on.
// `trace` logs the examined candidate; `corner` (when given) receives the
// farthest corner distance of an accepted mirror.
bool ChooseMirrorCapture(const SceneLighting& lighting, const glm::vec3& cameraPosition, const Frustum& cameraFrustum,
                         std::uint32_t renderWidth, std::uint32_t renderHeight, MirrorCapture& out,
                         bool trace = false, float* corner = nullptr);

struct MirrorFrameInputs {
  const SceneLighting* lighting = nullptr;
  glm::vec3 cameraPosition{0.0f};
  const Frustum* cameraFrustum = nullptr;
  std::uint32_t renderWidth = 0;
  std::uint32_t renderHeight = 0;
  bool mirrorsToggle = true;
  bool pathTracing = false;
  bool temporal = false;             // upscaling on and HV_MIRROR_TEMPORAL_OFF unset
  glm::vec2 upscalerPixelJitter{0.0f};
  glm::vec4 mainDither{0.0f};
  ViewFrameValues frame;             // the frame-wide record values
  bool trace = false;                // HV_MIRROR_TRACE set
};

// The renderer's mirror state across frames.
class MirrorViews {
 public:
  // Chooses, captures or keeps for this frame; appends the mirror's view
  // record at `viewCount` (increasing it) and writes the mirror globals.
  void Gather(const MirrorFrameInputs& in, std::span<std::uint8_t> frameConstants, std::uint32_t& viewCount);
  // Forgets both slots' captures.
  void Reset() { records_ = {}; }

  bool CapturedThisFrame() const { return captured_; }
  bool KeptLastCapture() const { return kept_; }
  const ViewSetup& Setup() const { return setup_; }
  const glm::mat4& ViewProjection() const { return viewProjection_; }
  const MirrorCapture& Record(std::uint32_t slot) const { return records_[slot & 1u]; }
  const std::vector<const SceneMirror*>& Captured() const { return capturedMirrors_; }

 private:
  std::array<MirrorCapture, 2> records_{};
  ViewSetup setup_;
  glm::mat4 viewProjection_{1.0f};
  bool captured_ = false;
  bool kept_ = false;
  std::vector<const SceneMirror*> capturedMirrors_;
};

}  // namespace hv
