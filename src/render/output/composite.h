// Values of the renderer's composite pass that need no device: the 32-float
// constant block every composite draw pushes, the neutral colour grade and
// the HV_UI_OVER_GRAIN switch. The recording itself is composite.cpp, as
// members of hv::Renderer.
//
// The constant block (128 bytes, fragment stage, offset 0), as
// shaders/composite.frag and shaders/fg_ui_layer.frag read it:
//   0 exposure override (scene composite) or the settings preview, the HDR
//     calibration's test pattern (final composite, graded HDR only; 0
//     none)   1 brightness   2 composite stage
//   3 composite flag   4-7 screen tint   8-13 film grain (8 is 0 when the
//   draw leaves the grain out)   14 output aspect over 16:9   15 HDR mode
//   16 UI white   17 peak luminance   18 paper white over UI white, to the
//   power 1/2.2 (graded)   19 adds the UI layer   20 gamma   21 colour range
//   22 grade not neutral   23 grading runs   24 2^exposure   25-30 contrast,
//   highlights, shadows, saturation, highlight saturation, blowout   31 the
//   colour filter (scene composite) or, in the final composite, 1 in HDR
//   when the composite target holds an SDR-encoded picture, plus 2 when
//   graded with the hue kept through the highlight roll-off, plus 4 when
//   graded
#pragma once

#include <array>
#include <cstdint>

#include "render/graphics/graphics_settings_apply.h"

namespace hv {

using CompositeBlock = std::array<float, 32>;
// The specialization constant of the film grain (shaders/grain.glsl) in the
// composite, frame generation's UI layer and VR copy pipelines: 1 when the
// enhanced post chain writes the grain values (`pipelineMode` 1), which
// keeps the grain type in the grain mode and the clarity in the fourth
// value; 0 for the original chain, whose fourth value is the grain type.
inline constexpr std::uint32_t kGrainChainConstant = 0;
// The VR copy's 16 constants (shaders/xr_copy.frag, Renderer::VrCopyConstants).
using VrCopyBlock = std::array<float, 16>;

// Exposure 0; contrast, highlights, shadows, saturation and highlight
// saturation 1; blowout 0. Gamma, hue and colour range do not count.
bool GradeIsNeutral(const HdrGrade& grade);

// HV_UI_OVER_GRAIN: on unless set with a first character "0".
bool UiOverGrainFrom(const char* value);

}  // namespace hv
