#include "game/survival/armory/pattern_noise.h"

#include <cmath>

namespace hv::game::survival_armory {
namespace {

// i mod n into [0, n).
std::uint32_t Wrap(std::int32_t i, std::int32_t n) {
  std::int32_t r = i % n;
  if (r < 0) r += n;
  return static_cast<std::uint32_t>(r);
}

// The wrapped index after w, itself already in [0, n).
std::uint32_t Next(std::uint32_t w, std::int32_t n) {
  return w + 1 == static_cast<std::uint32_t>(n) ? 0u : w + 1;
}

float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

}  // namespace

float CellHash(std::uint32_t ix, std::uint32_t iy, std::uint32_t seed) {
  std::uint32_t h = ix * 374761393u + iy * 668265263u + seed * 2246822519u;
  h ^= h >> 13;
  h *= 1274126177u;
  return static_cast<float>((h & 16777215u) ^ (h >> 16)) * (1.0f / 16777216.0f);
}

float TileNoise(float x, float y, int period, std::uint32_t seed) {
  const float px = x * static_cast<float>(period);
  const float py = y * static_cast<float>(period);
  const float flx = std::floor(px);
  const float fly = std::floor(py);
  const auto ix = static_cast<std::int32_t>(flx);
  const auto iy = static_cast<std::int32_t>(fly);
  const float fx = Clamp01(px - flx);
  const float fy = Clamp01(py - fly);
  const float sx = fx * fx * (3.0f - 2.0f * fx);
  const float sy = fy * fy * (3.0f - 2.0f * fy);
  const std::uint32_t x0 = Wrap(ix, period), x1 = Next(x0, period);
  const std::uint32_t y0 = Wrap(iy, period), y1 = Next(y0, period);
  const float a = CellHash(x0, y0, seed);
  const float b = CellHash(x1, y0, seed);
  const float c = CellHash(x0, y1, seed);
  const float d = CellHash(x1, y1, seed);
  const float top = a + (b - a) * sx;
  const float bottom = c + (d - c) * sx;
  return top + (bottom - top) * sy;
}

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
      const float fx = static_cast<float>(gx) + 0.15f + 0.7f * CellHash(wx, wy, seed);
      const float fy = static_cast<float>(gy) + 0.15f + 0.7f * CellHash(wx, wy, seed + 53u);
      const float ex = px - fx, ey = py - fy;
      const float d = std::sqrt(ex * ex + ey * ey);
      if (d < f1) {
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
