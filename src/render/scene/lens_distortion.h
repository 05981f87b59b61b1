// The lens distortion of the post chain's screen effects: the picture shown
// at displayed position s (0..1, y downwards) is the scene picture at D(s),
// a 10 % zoom with a barrel warp that grows towards the edges. The screen
// effects shader evaluates the same D from the constants the post chain
// pushes (LensDistortionBlock), so whoever needs to know where a scene point
// lands on the screen (the lamp diagnostics) inverts this one function.
//
// Pure; any thread.
#pragma once

#include <array>

#include <glm/vec2.hpp>

namespace hv {

// The mapping's constants. With e_y = 2 s_y - 1, e_x = (2 s_x - 1) aspect /
// wideAspect, r2 = e_x^2 + e_y^2, rho = min(sqrt(r2) radius, 1) and
// A = rho^exponent amplitude / sqrt((1 - sin(rho pi / 2))^2 + r2):
// D_x = zoom s_x + offset + A e_x / aspect, D_y = zoom s_y + offset + A e_y.
struct LensDistortionConstants {
  float zoom = 0.9f;
  float offset = 0.05f;
  float radius = 0.52240777f;
  float exponent = 1.75f;
  float amplitude = 84.0f * 1.275f / 1080.0f;
  float wideAspect = 1.7777778f;
};
inline constexpr LensDistortionConstants kLensDistortion{};

// D(s) for a picture of `aspect` (width over height; 0 or less counts as 1).
glm::vec2 LensSceneSource(glm::vec2 displayed, float aspect);

// The eight floats the screen effects shader reads from the push block's
// matrix (columns 0 and 1): zoom, offset, radius, exponent, amplitude,
// wideAspect, aspect, 0.
std::array<float, 8> LensDistortionBlock(float aspect);

}  // namespace hv
