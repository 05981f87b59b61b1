/*
 * Builds the fractal sum and the cell edge distance out of the header's CellHash and TileNoise,
 * wrapping lattice indices by the period so that both repeat over the unit square.
 */
#include "game/survival/armory/pattern_noise.h"

#include <cmath>

namespace hv::game::survival_armory {

using noise_detail::Wrap;

float TileFbm(float x, float y, int period, int octaves, std::uint32_t seed) {
  float sum = 0.0f;
  float weights = 0.0f;
  float amplitude = 0.5f;
  int n = period;
  std::uint32_t s = seed;
  for (int o = 0; o < octaves; ++o) {
    sum += TileNoise(x, y, n, s) * amplitude;
    weights += amplitude;
    amplitude *= 0.5f;
    n *= 2;
    s += 97u;
  }
  // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875; dividing by that brings the sum back to the
  // range of a single octave.
  return weights > 0.0f ? sum / weights : 0.0f;
}

float TileCellEdge(float x, float y, int period, std::uint32_t seed) {
  const float px = x * static_cast<float>(period);
  const float py = y * static_cast<float>(period);
  const auto cx = static_cast<std::int32_t>(std::floor(px));
  const auto cy = static_cast<std::int32_t>(std::floor(py));
  float f1 = 10.0f;
  float f2 = 10.0f;
  // The wrapped indices of the columns and rows cx - 1 .. cx + 1.
  const std::uint32_t wxs[3] = {Wrap(cx - 1, period), Wrap(cx, period), Wrap(cx + 1, period)};
  const std::uint32_t wys[3] = {Wrap(cy - 1, period), Wrap(cy, period), Wrap(cy + 1, period)};
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const std::int32_t gx = cx + dx;
      const std::int32_t gy = cy + dy;
      const std::uint32_t wx = wxs[dx + 1];
      const std::uint32_t wy = wys[dy + 1];
      // The hash takes the wrapped cell but the position the unwrapped one, so distances stay
      // right across the seam. The point keeps 0.15 clear of its cell's sides.
      const float fx = static_cast<float>(gx) + 0.15f + 0.7f * CellHash(wx, wy, seed);
      const float fy = static_cast<float>(gy) + 0.15f + 0.7f * CellHash(wx, wy, seed + 53u);
      const float ex = px - fx, ey = py - fy;
      const float d = std::sqrt(ex * ex + ey * ey);
      if (d < f1) {
        // The old nearest distance becomes the second nearest, so it must be saved before f1 is
        // overwritten.
        f2 = f1;
        f1 = d;
      } else if (d < f2) {
        f2 = d;
      }
    }
  }
  return f2 - f1;
}

}  // namespace hv::game::survival_armory
