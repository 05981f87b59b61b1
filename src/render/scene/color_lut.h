// The colour grading table's CPU side: the grading parameters, the
// trilinear lookup into a loaded 16x16x16 table, the tone curve, and the
// strip layout the bakers write (an N*N x N image: step (r, g, b) at row g,
// column b*N + r).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace hv {

struct ColorGrading {
  std::string table;        // a 16x16x16 table texture; empty: the identity
  std::string secondTable;  // not read by the bakers
  float tableBlend = 1.0f;
  std::array<float, 3> gains{1.0f, 1.12f, 1.3f};
  std::array<float, 3> lifts{0.0f, 0.0f, 0.0f};
  float startSlope = 0.4f;
  float endSlope = 0.6f;
};

// Trilinear lookup at coordinates in table cells (clamped to 0..15); the
// identity (x/15, y/15, z/15, 1) when `table` is empty. A loaded table holds
// 4096 RGBA entries, index b*256 + g*16 + r.
std::array<float, 4> SampleColorLut(const std::vector<float>& table, float x, float y, float z);
// The cubic Hermite curve from 0 to 1 with slope a at t = 0 and b at t = 1.
float CurveBlend(float t, float a, float b);
// x*255 + 0.5 clamped to 0..255 and truncated.
int UnitToByte(float x);

}  // namespace hv
