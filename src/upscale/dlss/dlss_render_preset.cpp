/*
 * Model 2 is in range and becomes 12; 4 becomes 0.
 */
#include "upscale/dlss/dlss_render_preset.h"

namespace hv {

std::uint32_t DlssRenderPreset(std::uint32_t model) { return model >= 1 && model <= 3 ? 10 + model : 0; }

}  // namespace hv
