// Recording the shadow atlas: every shadow view of the frame is one tile of
// the atlas, drawn in one depth-only pass with the shadow pipeline. Casters
// are chosen per view by the caster mask, the light's reach and (for spot
// views) the frustum; a mirror light's views leave out the mirror casters
// (MirrorCasterExcluded, rt_passes.h).
//
// Recording thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/scene/draw_list.h"
#include "render/scene/shadow_views.h"

namespace hv {

namespace gpu {
class CommandList;
struct RenderTarget;
}  // namespace gpu

// The HV_SHADOW_* switches of the pass.
struct ShadowPassSettings {
  bool excludeSet = false;  // HV_SHADOW_EXCLUDE present (an empty text excludes every draw)
  std::string exclude;
  bool skinOnly = false;    // HV_SHADOW_SKIN_ONLY
  bool noSkin = false;      // HV_SHADOW_NO_SKIN
  bool dump = false;        // HV_SHADOW_PASS_DUMP
  bool trace = false;       // HV_SHADOW_PASS_TRACE
};
ShadowPassSettings ReadShadowPassSettings(const char* exclude, const char* skinOnly, const char* noSkin,
                                          const char* dump, const char* trace);
const ShadowPassSettings& GetShadowPassSettings();

// Whether the draw casts a shadow into the view of `light`.
bool CastsIntoShadowView(const GatheredDraw& draw, const ShadowView& view, const SceneLight& light,
                         const ShadowPassSettings& settings);

struct ShadowPassInputs {
  std::uint64_t layout = 0;    // the scene pipeline layout
  std::uint64_t pipeline = 0;  // the shadow pipeline; none records nothing
  gpu::RenderTarget* atlas = nullptr;
  std::span<const ShadowView> views;
  std::span<const GatheredDraw> draws;
  std::span<const SceneLight* const> lights;     // the culled lights, by light record index
  std::span<const std::uint8_t> frameConstants;  // the light records (trace line)
};

// Records the atlas pass; nothing without views, pipeline or atlas.
void RecordShadowPass(gpu::CommandList& cmd, const ShadowPassInputs& in, const ShadowPassSettings& settings);

}  // namespace hv
