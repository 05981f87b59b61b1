// The bytes of the renderer's computed lookup textures, rows top to bottom,
// texels left to right, no padding.
#pragma once

#include <cstdint>
#include <vector>

namespace hv {

// 64 x 64 R8: Schlick's Fresnel with F0 = row / 63 and the cosine falling
// along the row, floor(255 * (F0 + (1 - F0) * (1 - column / 63)^5)).
std::vector<std::uint8_t> FresnelTable();
// 64 x 16 x 16 R8G8: the specular lobe's scale and its inverse.
std::vector<std::uint8_t> LobeTable();
// 8 x 8 RGBA8: (4M + 2, 2M + 1, 64, 64) of the 8 x 8 Bayer index M.
std::vector<std::uint8_t> DitherTable();
// 256 x 2 RGBA8: row 0 (255, 255, 255, 0), row 1 (10, 0, 0, 0).
std::vector<std::uint8_t> MaterialTablePlaceholder();

}  // namespace hv
