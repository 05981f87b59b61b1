// The camera matrices that frame generation hands to the vendor runtimes,
// built from one frame's inputs: a right-handed look-at view and a projection
// with reversed depth and an infinite far plane, both column-major (element
// [column][row] at index column * 4 + row). Pure; any thread.
#pragma once

#include <array>

#include "upscale/backend/upscale_backend.h"

namespace hv {

struct FrameGenerationMatrices {
  std::array<float, 16> view{};
  std::array<float, 16> projection{};
};

// View from the camera position looking along the forward vector with the up
// vector: rows s, u and -f (f = normalize(forward), s = normalize(f x up),
// u = s x f) and the translation -(s.eye), -(u.eye), f.eye. Projection:
// g = 1 / tan(fov / 2), [0][0] = g / aspect, [1][1] = g, [2][3] = -1,
// [3][2] = the near plane; the aspect is render width / render height, 1 when
// the height is 0.
FrameGenerationMatrices BuildFrameGenerationMatrices(const FrameGenerationInputs& inputs);

}  // namespace hv
