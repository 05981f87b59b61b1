// The visibility tests of a light's box in a view (frustum or light grid,
// then the view's occluders), the legacy tests straight against the raw
// occluder polygons, and the occlusion of gathered draws by the camera's
// occluders. Each rejecting test returns a short reason, or a detailed one
// when tracing; the texts feed the light-cull and light-change traces.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/draw_list.h"
#include "render/scene/draw_recording.h"
#include "render/scene/light_cull.h"
#include "render/scene/occluders.h"
#include "render/scene/scene_lighting.h"

namespace hv {

// "kept (area … distance … planes …)" for a selected occluder, else the
// name of its outcome; "?" for an index the selection does not know.
std::string OccluderText(const OccluderSelection& set, std::uint32_t occluderIndex);

// False when the box is wholly outside the left, right, bottom or top plane
// (the near plane is not tested).
bool BoxInFrustum(const glm::vec3& centre, const glm::vec3& halfExtents, const Frustum& frustum);

// The light grid's snapped test with `viewProjection` when the grid is on,
// else BoxInFrustum against the view's frustum.
bool BoxInView(const ViewSetup& view, const LightBounds& box, const LightGridSettings& grid,
               const glm::mat4& viewProjection);

// The legacy occluder volume test from the eye.
bool OccluderHidesBoxLegacy(const glm::vec3& boxMin, const glm::vec3& boxMax, const glm::vec3& eye,
                            const OccluderPolygon& occluder);

// What one view needs for the light test.
struct ViewTestContext {
  const ViewSetup* view = nullptr;
  const OccluderSelection* occluders = nullptr;
  std::string_view viewName;  // "camera" or "mirror"
  const LightGridSettings* grid = nullptr;
  glm::mat4 viewProjection{1.0f};  // for the light grid
  const SceneLighting* lighting = nullptr;
};

// Empty when the light box is visible in the view, else why not.
std::string LightViewTest(const LightBounds& box, bool trace, const SceneLight& light, const ViewTestContext& ctx);
// The same into `reason` (replaced), which keeps its storage across calls.
void LightViewTest(const LightBounds& box, bool trace, const SceneLight& light, const ViewTestContext& ctx,
                   std::string& reason);

// The legacy light test against the camera frustum and the raw polygons;
// it never rejects while a mirror was captured. `detailed`: tracing or
// HV_LIGHT_CHANGES.
std::string LegacyLightTest(const LightBounds& box, bool detailed, const SceneLighting& lighting,
                            const Frustum& cameraFrustum, const glm::vec3& eye, bool mirrorCaptured);
void LegacyLightTest(const LightBounds& box, bool detailed, const SceneLighting& lighting,
                     const Frustum& cameraFrustum, const glm::vec3& eye, bool mirrorCaptured, std::string& reason);

// Marks gathered draws of the camera view that the camera's occluders hide
// (occluded-mask bit 0) and returns how many. `sphereBoxes`: the renderer's
// toggle and HV_DRAW_OCCLUSION; `meshBoxes`: mesh occlusion. Nothing when
// the set selected no occluder.
std::uint32_t OccludeDraws(std::vector<GatheredDraw>& draws, const OccluderSelection& cameraSet, bool sphereBoxes,
                           bool meshBoxes);

// HV_LIGHT_CULL_LEGACY is "1", HV_DRAW_OCCLUSION is not "0", and the
// HV_LIGHT_CULL_TRACE mode (0 off, 1 every 60th frame, 2 every frame).
struct ViewTestSettings {
  bool legacy = false;
  bool drawOcclusion = true;
  int traceMode = 0;
  bool TraceThisFrame(std::uint64_t frameCounter) const {
    return traceMode == 2 || (traceMode == 1 && frameCounter % 60 == 0);
  }
};
ViewTestSettings ReadViewTestSettings(const char* legacy, const char* drawOcclusion, const char* trace);
const ViewTestSettings& GetViewTestSettings();

}  // namespace hv
