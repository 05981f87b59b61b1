/*
 * Decodes and encodes 4 x 4 blocks of BC1 colour and BC3 alpha. Palettes come from the shared bc::
 * helpers, and the encoders choose indices against those same palettes, so they measure the error
 * the decoders here will produce. The colour encoder fits a line through the block's colours, then
 * alternates between assigning indices and solving for better end points. The alpha encoder takes
 * the extremes as end points and searches the eight values directly.
 */
#include "formats/texture/bc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "formats/texture/bc_packed.h"

namespace hv {

namespace {

struct Vec3f {
  float x = 0, y = 0, z = 0;
};

Vec3f operator+(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3f operator-(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f operator*(Vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(Vec3f a) { return std::sqrt(Dot(a, a)); }

Vec3f Clamp255(Vec3f a) {
  return {std::clamp(a.x, 0.0f, 255.0f), std::clamp(a.y, 0.0f, 255.0f), std::clamp(a.z, 0.0f, 255.0f)};
}

void Store16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Packed colours hold red in the lowest byte and alpha in the highest.
Rgba8 Unpacked(std::uint32_t p) {
  return {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p >> 16),
          static_cast<std::uint8_t>(p >> 24)};
}

// The four-colour palette of two RGB565 end points.
std::array<Rgba8, 4> FourColorPalette(std::uint16_t c0, std::uint16_t c1) {
  std::uint8_t block[4];
  std::memcpy(block, &c0, 2);
  std::memcpy(block + 2, &c1, 2);
  std::uint32_t packed[4];
  bc::ColorPalette(block, true, packed);
  return {Unpacked(packed[0]), Unpacked(packed[1]), Unpacked(packed[2]), Unpacked(packed[3])};
}

// Squared distance over red, green and blue; alpha does not count. The largest result, 195075,
// fits an int easily.
int Distance2(const Rgba8& a, const Rgba8& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

std::array<int, 8> AlphaPalette(int a0, int a1) {
  std::array<std::uint8_t, 8> packed;
  bc::AlphaValues(static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1), packed.data());
  std::array<int, 8> v;
  for (int i = 0; i < 8; ++i) v[i] = packed[i];
  return v;
}

}  // namespace

Rgba8 UnpackRgb565(std::uint16_t c) { return Unpacked(bc::Unpack565(c)); }



std::uint16_t PackRgb565(float r, float g, float b) {
  auto field = [](float v, int max) {
    // For example, 128 in a 5-bit field is 128 x 31 / 255 = 15.56, stored as 16.
    const float q = std::round(v * static_cast<float>(max) / 255.0f);
    if (!(q > 0.0f)) return 0;  // also NaN
    return q >= static_cast<float>(max) ? max : static_cast<int>(q);
  };
  return static_cast<std::uint16_t>((field(r, 31) << 11) | (field(g, 63) << 5) | field(b, 31));
}

void DecodeBc1ColorBlock(std::span<const std::uint8_t, 8> block, bool forceFourColor, BlockPixels out) {
  std::uint32_t palette[4];
  bc::ColorPalette(block.data(), forceFourColor, palette);
  std::uint32_t indices = static_cast<std::uint32_t>(block[4]) | (static_cast<std::uint32_t>(block[5]) << 8) |
                          (static_cast<std::uint32_t>(block[6]) << 16) | (static_cast<std::uint32_t>(block[7]) << 24);
  // Pixel 0 has the lowest two bits, and each step shifts the next pixel's index into place.
  for (int k = 0; k < 16; ++k, indices >>= 2) out[k] = Unpacked(palette[indices & 3]);
}

// Changes only alpha, whereas DecodeBc1ColorBlock overwrites whole pixels. For a BC3 block the
// colours must therefore be decoded first.
void DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8> block, BlockPixels pixels) {
  const std::array<int, 8> values = AlphaPalette(block[0], block[1]);
  std::uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
  for (int k = 0; k < 16; ++k, bits >>= 3) pixels[k].a = static_cast<std::uint8_t>(values[bits & 7]);
}

void EncodeBc1Block(ConstBlockPixels pixels, std::span<std::uint8_t, 8> out) {
  std::array<Vec3f, 16> c;
  Vec3f mean;
  for (int k = 0; k < 16; ++k) {
    c[k] = {static_cast<float>(pixels[k].r), static_cast<float>(pixels[k].g), static_cast<float>(pixels[k].b)};
    mean = mean + c[k];
  }
  mean = mean * (1.0f / 16.0f);

  // Covariance of the colours (symmetric: xx, xy, xz, yy, yz, zz).
  float xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
  std::array<Vec3f, 16> d;
  for (int k = 0; k < 16; ++k) {
    // The sums are not divided by 16, since scaling the matrix does not change the direction of
    // its axis.
    d[k] = c[k] - mean;
    xx += d[k].x * d[k].x;
    xy += d[k].x * d[k].y;
    xz += d[k].x * d[k].z;
    yy += d[k].y * d[k].y;
    yz += d[k].y * d[k].z;
    zz += d[k].z * d[k].z;
  }
  auto times = [&](Vec3f v) {
    return Vec3f{xx * v.x + xy * v.y + xz * v.z, xy * v.x + yy * v.y + yz * v.z, xz * v.x + yz * v.y + zz * v.z};
  };

  // Principal axis by power iteration.
  Vec3f axis{1, 1, 1};
  Vec3f v = times(axis);
  // If the first product vanishes, as in a block of one colour, the axis stays (1, 1, 1). All
  // projections are then 0 there and both end points equal the mean.
  if (Length(v) >= 1e-6f) {
    axis = v * (1.0f / Length(v));
    for (int i = 0; i < 7; ++i) {
      const Vec3f next = times(axis);
      const float len = Length(next);
      if (len < 1e-6f) break;
      // Normalising at each step keeps repeated multiplication from growing or shrinking the
      // vector out of float range.
      axis = next * (1.0f / len);
    }
  }

  float tMin = Dot(d[0], axis), tMax = tMin;
  for (int k = 1; k < 16; ++k) {
    const float t = Dot(d[k], axis);
    tMin = std::min(tMin, t);
    tMax = std::max(tMax, t);
  }
  Vec3f e0 = mean + axis * tMax;
  Vec3f e1 = mean + axis * tMin;

  std::uint16_t color0 = 0, color1 = 0;
  std::uint32_t indices = 0;
  for (int round = 0; round < 3; ++round) {
    const std::uint16_t q0 = PackRgb565(e0.x, e0.y, e0.z);
    const std::uint16_t q1 = PackRgb565(e1.x, e1.y, e1.z);
    // The larger value goes first because a decoder that is not forced picks four-colour mode only
    // when colour0 > colour1. The fit below uses this sorted order, so e0 belongs to color0.
    color0 = std::max(q0, q1);
    color1 = std::min(q0, q1);
    const std::array<Rgba8, 4> palette = FourColorPalette(color0, color1);

    // The share of color0 in each palette entry; color1 has the rest. Index 2 is two thirds
    // color0, index 3 one third.
    constexpr float kWeight[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    float a = 0, b = 0, cc = 0;
    Vec3f x, y;
    indices = 0;
    for (int k = 0; k < 16; ++k) {
      const int d0 = Distance2(pixels[k], palette[0]);
      const int d1 = Distance2(pixels[k], palette[1]);
      const int d2 = Distance2(pixels[k], palette[2]);
      const int d3 = Distance2(pixels[k], palette[3]);
      int index = 0;
      // The strict comparisons give ties to the lowest index.
      if (d3 < d0 && d3 < d1 && d3 < d2) {
        index = 3;
      } else if (d2 < d0 && d2 < d1) {
        index = 2;
      } else if (d1 < d0) {
        index = 1;
      }
      indices |= static_cast<std::uint32_t>(index) << (2 * k);
      const float w = kWeight[index];
      a += w * w;
      b += (1 - w) * (1 - w);
      cc += w * (1 - w);
      x = x + c[k] * w;
      y = y + c[k] * (1 - w);
    }
    // Determinant of the 2 x 2 least-squares system for the end points. It is 0 when all pixels
    // share one weight: with index 0 throughout, a = 16 and b = cc = 0.
    const float det = a * b - cc * cc;
    // Leaving here keeps color0, color1 and indices from the same round; end points solved after
    // the last assignment would no longer match the indices.
    if (round == 2 || color0 == color1 || std::fabs(det) < 1e-6f) break;
    // The solution may lie outside the colour range, so it is limited before packing.
    e0 = Clamp255((x * b - y * cc) * (1.0f / det));
    e1 = Clamp255((y * a - x * cc) * (1.0f / det));
  }
  // Equal end points select three-colour mode in an unforced decoder, where index 3 is transparent
  // black. Index 0 is color0 in both modes.
  if (color0 == color1) indices = 0;
  Store16(out.data(), color0);
  Store16(out.data() + 2, color1);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
}

void EncodeBc3AlphaBlock(ConstBlockPixels pixels, std::span<std::uint8_t, 8> out) {
  // Taking the maximum as a0 makes a0 > a1 unless all alphas are equal, which selects the mode
  // with six interpolated values. For equal alphas the indices stay 0 and decode to a0 exactly.
  int a0 = pixels[0].a, a1 = pixels[0].a;
  for (const Rgba8& p : pixels) {
    a0 = std::max<int>(a0, p.a);
    a1 = std::min<int>(a1, p.a);
  }
  std::uint64_t bits = 0;
  if (a0 != a1) {
    const std::array<int, 8> values = AlphaPalette(a0, a1);
    for (int k = 0; k < 16; ++k) {
      int best = 0;
      int bestDiff = std::abs(values[0] - pixels[k].a);
      for (int j = 1; j < 8; ++j) {
        const int diff = std::abs(values[j] - pixels[k].a);
        if (diff < bestDiff) {
          best = j;
          bestDiff = diff;
        }
      }
      bits |= static_cast<std::uint64_t>(best) << (3 * k);
    }
  }
  out[0] = static_cast<std::uint8_t>(a0);
  out[1] = static_cast<std::uint8_t>(a1);
  // The 48 index bits go out lowest byte first, the order in which DecodeBc3AlphaBlock gathers
  // them.
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace hv
