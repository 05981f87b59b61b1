// The renderer's run-time switches: the toggles (one byte per feature, all
// on at start), the debug view and the ray-tracing tuning values, with
// their reading from the environment on the renderer's first frame.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace hv {

struct RendererToggles {
  std::uint8_t lights = 1;
  std::uint8_t probes = 1;
  std::uint8_t shadows = 1;
  std::uint8_t bloom = 1;
  std::uint8_t lut = 1;
  std::uint8_t fxaa = 1;
  std::uint8_t dof = 1;
  std::uint8_t grain = 1;
  std::uint8_t distortion = 1;
  std::uint8_t blur = 1;
  std::uint8_t adaptation = 1;
  std::uint8_t mirrors = 1;
  std::uint8_t quon = 1;
  std::uint8_t occlusion = 1;
  std::uint8_t reflections = 1;
  std::uint8_t motionblur = 1;
  friend bool operator==(const RendererToggles&, const RendererToggles&) = default;
};

// One toggle's HV_RENDER_OFF word, panel label and member, in the order the
// words are searched.
struct ToggleRow {
  std::string_view word;
  std::string_view label;
  std::uint8_t RendererToggles::*member;
};
const std::array<ToggleRow, 16>& ToggleRows();

inline constexpr int kDebugViewCount = 17;
// "lit", "normals", … "mirror capture", by index.
const std::array<std::string_view, kDebugViewCount>& DebugViewList();
// The same names as one text of NUL-terminated items ended by an empty
// item, the shape a combo box takes.
const char* DebugViewNames();
// Views 0 and 12 render the full frame; the others replace the post chain.
inline bool DebugViewReplacesPost(int view) { return view != 0 && view != 12; }

struct SceneRenderOptions {
  RendererToggles toggles;
  std::int32_t debugView = 0;
  std::int32_t rtCull = 16;  // shadow-ray facing cull: 0 none, 16 back, 32 front
  std::int32_t aoRays = 2;
  bool aoRaysSet = false;  // HV_RT_AO_RAYS present: aoRays replaces the ray quality's count
  float aoReach = 0.75f;
  float aoFrames = 16.0f;
  float contactReach = 0.35f;
  std::uint8_t contactLegacy = 0;
  bool exposureSet = false;  // HV_EXPOSURE present
  float exposure = 1.0f;
  bool timingLastSet = false;  // HV_TIMING_LAST present
  std::uint32_t timingLast = 0;
};

// Applies the variables that `get` returns (null for unset) over `options`.
using EnvironmentLookup = std::function<const char*(const char* name)>;
void ReadSceneRenderOptions(const EnvironmentLookup& get, SceneRenderOptions& options);

}  // namespace hv
