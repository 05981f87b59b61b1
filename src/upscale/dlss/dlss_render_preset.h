// The DLSS render preset of a DLSS model, the one table of both DLSS
// backends (through Streamline and through NGX).
#pragma once

#include <cstdint>

namespace hv {

// Models 1, 2, 3 (K, L, M) give presets 11, 12, 13; any other model gives 0,
// the runtime's own choice.
std::uint32_t DlssRenderPreset(std::uint32_t model);

}  // namespace hv
