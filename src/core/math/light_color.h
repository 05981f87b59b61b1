// Light quantities from the light properties of the game's data: a colour
// from a colour temperature with a tint across the black-body curve, the
// solid angle of a spotlight cone with a soft edge, and the sine term of a
// light's size. Pure functions.
#pragma once

#include <array>

namespace hv {

using Rgb = std::array<float, 3>;

struct Chromaticity {
  double x = 0.0;
  double y = 0.0;
};

struct Uv1960 {
  double u = 0.0;
  double v = 0.0;
};

// CIE 1931 x, y of the Planckian locus at `kelvin` (the cubic-spline fit of
// Kang et al., 2002; the lower branches also serve temperatures below their
// published range).
Chromaticity PlanckianLocusXy(double kelvin);

// CIE 1931 x, y to CIE 1960 u, v.
Uv1960 XyToUv1960(Chromaticity xy);

// Linear sRGB colour of a black body at `kelvin` (at least 1000 K), moved by
// `tint` along the locus normal in the u, v plane (positive towards green),
// at luminance `luminance`, multiplied channel by channel with `base`. 6500 K
// without tint comes out neutral. A NaN `kelvin` counts as 6500 K, a NaN or
// infinite `tint` as 0 and a NaN or infinite `luminance` as 0. Nothing else
// is clamped. Writes and returns `out`.
Rgb& ColorFromTemperature(Rgb& out, float kelvin, float tint, float luminance, const Rgb& base);

// Solid angle in steradians of a spot cone with full angles `outerDegrees`
// and `innerDegrees`, the ring between them weighted by 1 / (falloff + 1);
// at least 0.0001.
float SpotSolidAngle(float outerDegrees, float innerDegrees, float falloff);

// sin(atan(size / 2)).
float LightSizeSine(float size);

}  // namespace hv
