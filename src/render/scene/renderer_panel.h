// The "Renderer" developer window (SceneRenderer::DrawDebugPanel): the debug
// view, the frame's exposure, timing and counts, the renderer toggles, the
// ray-tracing switches when a ray tracer exists, eye adaptation and the
// exposure reset. Its widgets, top to bottom, are RendererPanelLayout's
// rows; the window draws exactly those.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "render/scene/renderer_options.h"

namespace hv {

struct RendererPanelRow {
  enum class Kind { kDebugViewCombo, kExposureText, kTimingText, kPostPassesText, kCountsText, kToggle, kRtSwitch,
                    kAdaptation, kResetExposure };
  // The ray-tracing switches, set per frame by frame rendering.
  enum class Rt { kNone, kShadows, kSoft, kReflections, kAmbientOcclusion, kContactShadows };
  Kind kind = Kind::kToggle;
  std::string_view label;  // the widget's label; texts: their format
  bool sameLine = false;   // stays on the line of the widget before it
  std::uint8_t RendererToggles::*toggle = nullptr;  // kToggle, kAdaptation
  Rt rt = Rt::kNone;
};

// The window's rows; the ray-tracing row only with a ray tracer.
std::vector<RendererPanelRow> RendererPanelLayout(bool rayTracing);

}  // namespace hv
