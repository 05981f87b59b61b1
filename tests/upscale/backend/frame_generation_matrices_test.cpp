// The camera matrices of frame generation against matrices worked out by
// hand for known cameras: a camera looking down -z (the look-at is the plain
// translation), one looking along +x (the rows turn), and the projection's
// five elements with the aspect of the render size (1 for a height of 0).
#include "upscale/backend/frame_generation_matrices.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace hv {
namespace {

FrameGenerationInputs Camera(std::array<float, 3> eye, std::array<float, 3> forward, std::array<float, 3> up) {
  FrameGenerationInputs in;
  in.cameraPosition = eye;
  in.cameraForward = forward;
  in.cameraUp = up;
  in.verticalFov = 1.5707964f;  // 90 degrees: g = 1
  in.nearPlane = 0.1f;
  in.renderWidth = 1920;
  in.renderHeight = 1080;
  return in;
}

void ExpectMatrix(const std::array<float, 16>& actual, const std::array<float, 16>& expected, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << what << " element " << i;
}

TEST(FrameGenerationMatrices, LookingDownMinusZIsATranslation) {
  // f = (0, 0, -1) from an unnormalised forward; s = f x up = (1, 0, 0);
  // u = s x f = (0, 1, 0); rows s, u, -f; translation -1, -2, f.eye = -3.
  const FrameGenerationMatrices m = BuildFrameGenerationMatrices(Camera({1, 2, 3}, {0, 0, -2}, {0, 1, 0}));
  ExpectMatrix(m.view, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}, "view");
}

TEST(FrameGenerationMatrices, LookingAlongPlusXTurnsTheRows) {
  // f = (1, 0, 0); s = f x up = (0, 0, 1); u = s x f = (0, 1, 0). Column-major:
  // column c holds s[c], u[c], -f[c]; translation -(s.eye) = -3,
  // -(u.eye) = -2, f.eye = 1.
  const FrameGenerationMatrices m = BuildFrameGenerationMatrices(Camera({1, 2, 3}, {1, 0, 0}, {0, 1, 0}));
  ExpectMatrix(m.view, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -3, -2, 1, 1}, "view");
  // The point one unit ahead of the eye lands on the view axis at z = -1.
  const std::array<float, 3> p{2, 2, 3};
  float out[3];
  for (int r = 0; r < 3; ++r) out[r] = m.view[r] * p[0] + m.view[4 + r] * p[1] + m.view[8 + r] * p[2] + m.view[12 + r];
  EXPECT_NEAR(out[0], 0.0f, 1e-6f);
  EXPECT_NEAR(out[1], 0.0f, 1e-6f);
  EXPECT_NEAR(out[2], -1.0f, 1e-6f);
}

TEST(FrameGenerationMatrices, ProjectionIsReversedAndInfinite) {
  struct Case {
    std::uint32_t width, height;
    float fov;
    float x, y;  // [0][0] and [1][1]
  };
  const float g60 = 1.0f / std::tan(0.5235988f);  // 60 degrees
  for (const Case& c : {Case{1920, 1080, 1.5707964f, 0.5625f, 1.0f}, Case{640, 0, 1.5707964f, 1.0f, 1.0f},
                        Case{100, 200, 1.0471976f, g60 * 2.0f, g60}}) {
    FrameGenerationInputs in = Camera({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    in.renderWidth = c.width;
    in.renderHeight = c.height;
    in.verticalFov = c.fov;
    const FrameGenerationMatrices m = BuildFrameGenerationMatrices(in);
    std::array<float, 16> expected{};
    expected[0] = c.x;
    expected[5] = c.y;
    expected[11] = -1.0f;  // [2][3]
    expected[14] = 0.1f;   // [3][2]: the near plane
    ExpectMatrix(m.projection, expected, (std::to_string(c.width) + "x" + std::to_string(c.height)).c_str());
  }
}

}  // namespace
}  // namespace hv
