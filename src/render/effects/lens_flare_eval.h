// Lens flares of effect instances: where a flare point lies relative to the
// view, the per-tick visibility state with its test interval and fades, and
// the per-view evaluation that turns each shape of a lens flare into one
// screen-space quad of the effect render list, plus the two precision
// reductions the original look applies.
//
// Main thread only, like the runtime; the flare settings are read once per
// evaluation (lens_flare_settings.h).
#pragma once

#include <string_view>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "formats/effect/effect_def.h"
#include "render/effects/effect_instance.h"
#include "render/effects/effect_runtime.h"
#include "render/effects/render_list.h"

namespace hv::vfx {

// A flare point seen from a view.
struct FlareViewTerms {
  glm::vec3 position{0.0f};  // world space
  float distance = 0.0f;     // to the view, at least 0.001
  float depth = 0.0f;        // along the view's forward direction; negative behind
  float coneFade = 0.0f;     // 0 outside the reference's cone, 1 on its axis
  float distanceFade = 0.0f;
  float sizeScale = 0.0f;  // base distance / distance; 0 at the view position
};

// The flare point ("offsets" in the frame of `transform`) against the view;
// the cone opens around the transform's local z.
FlareViewTerms& FlareView(FlareViewTerms& out, const glm::mat4& transform, const LensFlareDef& ref,
                          const EffectView& view);

// Keeps a half float's precision: magnitudes below 2^-15 become a signed
// zero, the rest keep 10 mantissa bits and cap at 131008.
float TruncateToHalfPrecision(float x);

// Red and green on 16 levels, blue carried in the fraction of their packed
// half-precision sum.
void QuantizeFlareColour(glm::vec3& out, const glm::vec3& colour);

// The HV_FLARE_LOG line of one emitted flare quad, at info level.
void LogFlare(std::string_view effect, std::string_view texture, const glm::vec3& light, float distance,
              const glm::vec2& ndc, float w, bool onScreen, float cone, float fade, bool visible,
              const glm::vec2& shapePosition, float sizeX, float sizeY, float alpha);

// One tick of a reference's visibility state from the instance's transform
// (not blended); `cut` restarts it. Nothing when the lens flare does not load.
void UpdateFlareState(EffectRuntime& runtime, const EffectInstance& instance, const LensFlareDef& ref,
                      FlareState& state, float dt, const EffectView& view, bool cut);

// One view: a quad per visible shape of the reference's lens flare placed at
// `blended`, and one additive flare group when any was appended.
void EvaluateLensFlare(EffectRuntime& runtime, const glm::mat4& blended, const LensFlareDef& ref,
                       const FlareState& state, const EffectView& view, const EffectRuntime::TextureLookup& textures,
                       RenderList& list);

}  // namespace hv::vfx
