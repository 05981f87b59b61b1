/*
 * Computes the colour and srm of a weapon skin at a coordinate (u, v), and paints whole sets of
 * skin textures from those values. Each pattern is a small formula over one unpacked set of skin
 * colours. One switch picks the formula, for a single coordinate or a batch, so a change to a
 * pattern reaches both. The texture path looks its images up by name first and paints them only
 * when the metal albedo is not found. This code keeps no state of its own between calls, so the
 * texture table is what carries finished images from one call to the next.
 */
#include "game/survival/armory/skin_painter.h"

#include <array>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "game/survival/armory/paint_math.h"
#include "game/survival/armory/pattern_noise.h"
#include "game/survival/models/generated_textures.h"
#include "gpu/types.h"
#include "render/textures/texture_manager.h"

namespace hv::game::survival_armory {
namespace {

using namespace paint;
using glm::vec3;

// The skin's metal values under short names, so that the formulas stay readable: a and b are the
// two metal colours, c the accent colour, s the metal srm and t the accent srm.
struct Slots {
  vec3 a, b, c, s, t;
  std::uint32_t id;
  // Gives each noise layer its own seed, per skin and per layer: skin 2 with k = 17 gives 131 x 2
  // + 17 = 279. Layers of one pattern need different k, or they would draw the same random values.
  // Changing a k changes the look of each skin with that pattern.
  std::uint32_t Seed(std::uint32_t k) const { return 131u * id + k; }
};

SkinTexel Brushed(const Slots& k, float u, float v) {
  const float a = TileNoise(0.25f * u, 4.0f * v, 16, k.Seed(17));
  const float b = TileNoise(u, 8.0f * v, 32, k.Seed(28));
  // With noise in 0..1, t runs from -0.07 to 0.07, so f below stays within 0.29..0.71 and neither
  // metal colour shows pure. The same t also moves srm.y, which keeps colour and surface streaks
  // aligned.
  const float t = 0.14f * (0.7f * a + 0.3f * b - 0.5f);
  const float f = Clamp01(3.0f * t + 0.5f);
  return {Lerp(k.b, k.a, f), {k.s.x, Clamp(k.s.y + 0.4f * t, 0.05f, 0.95f), k.s.z}};
}

SkinTexel Weave(const Slots& k, float u, float v) {
  const float x = 32.0f * u, y = 32.0f * v;
  const float i = std::floor(x), j = std::floor(y);
  const float fx = x - i, fy = y - j;
  // Neighbouring cells differ in parity, and the parity swaps which axis runs across the thread,
  // giving the over-and-under look. Comparing the remainder with 0 also works for negative cells,
  // where it can be -1.
  const bool even = (static_cast<std::int64_t>(i) + static_cast<std::int64_t>(j)) % 2 == 0;
  const float a = even ? fy : fx;
  const float b = even ? fx : fy;
  const float o = even ? -0.09f : 0.09f;
  // The height of the thread, 0..1: it falls to 0 at both edges across a, but along b keeps 0.35
  // of its height at the cell's ends. It drives the colour and all three srm channels.
  const float w = std::sin(kPi * a) * (0.65f * std::sin(kPi * b) + 0.35f);
  return {Lerp(k.b, k.a, Clamp01(w)),
          {k.s.x * (0.7f + 0.35f * w), Clamp(k.s.y + o + 0.15f * (1.0f - w), 0.08f, 0.92f), k.s.z * (0.6f + 0.6f * w)}};
}

SkinTexel Digital(const Slots& k, float u, float v) {
  // Flooring before the lookup makes the noise constant over each square, which gives hard pixels:
  // u = 0.30 becomes floor(4.8) / 16 = 0.25. The second layer uses squares of half the side.
  const float a = TileNoise(std::floor(16.0f * u) / 16.0f, std::floor(16.0f * v) / 16.0f, 8, k.Seed(17));
  const float b = TileNoise(std::floor(32.0f * u) / 32.0f, std::floor(32.0f * v) / 32.0f, 16, k.Seed(24));
  const float z = 0.72f * a + 0.28f * b;
  if (z < 0.36f) return {k.b, {k.s.x, k.s.y + 0.08f, k.s.z}};
  if (z < 0.68f) return {k.a, k.s};
  return {k.c, k.s};
}

SkinTexel Blotch(const Slots& k, float u, float v) {
  const float a = TileFbm(u, v, 4, 3, k.Seed(17));
  // The first noise displaces the coordinates of the second, which bends the blotches into
  // irregular shapes. The two hard thresholds then leave three flat colours.
  const float z = TileFbm(u + 0.18f * a, v - 0.14f * a, 4, 3, k.Seed(46));
  return {z < 0.38f ? k.b : (z < 0.68f ? k.a : k.c), k.s};
}

SkinTexel Tiger(const Slots& k, float u, float v) {
  const float n = TileFbm(u, v, 4, 3, k.Seed(17));
  // One step of 1 in u or v adds 4 or 2 whole cycles to q, so the stripes themselves meet at the
  // edges of the unit square. The noise term only bends them.
  const float q = 3.0f * (0.35f * n) + 4.0f * u + 2.0f * v;
  const float s1 = Smooth(Clamp01((std::sin(kTwoPi * q) - 0.18f) / 0.24f));
  // The accent stripe is the same wave shifted by 0.35 of a cycle, so it follows the bends of the
  // main one. It is thinner because it starts at 0.78 instead of 0.18.
  const float s2 = Smooth(Clamp01((std::sin(kTwoPi * (q + 0.35f)) - 0.78f) / 0.12f));
  const vec3 base = Lerp(k.b, k.a, s1);
  return {Lerp(base, k.c, Clamp01(0.85f * s2)), Lerp(k.s, k.t, Clamp01(0.7f * s2))};
}

SkinTexel Hex(const Slots& k, float u, float v) {
  const float x = 18.0f * u;
  const float y = (18.0f * v) * 1.1547f;
  const float rowf = std::floor(y);
  const auto row = static_cast<std::int32_t>(rowf);
  // Odd rows are shifted by half a cell, so that the cells interlock as a honeycomb.
  const float xs = (row % 2 != 0) ? x + 0.5f : x;
  const float colf = std::floor(xs);
  const auto col = static_cast<std::int32_t>(colf);
  const float dx = xs - colf - 0.5f, dy = y - rowf - 0.5f;
  // A hexagonal distance from the cell's centre: 0 in the middle and 1 at the flat sides, where
  // |dy| = 0.5. The border fades in between 0.8 and 0.9.
  const float d = std::fmax(2.0f * std::fabs(dy), 1.732f * std::fabs(dx) + std::fabs(dy));
  const float e = Smooth(Clamp01((d - 0.8f) / 0.1f));
  // The column wraps so that a shifted cell cut by the right edge keeps its shade on the left: in
  // an odd row u = 0.99 gives 17.82 + 0.5 = 18.32, column 18, which hashes as column 0.
  const float h = CellHash(static_cast<std::uint32_t>(col % 18), static_cast<std::uint32_t>(row % 21), k.Seed(17));
  const float kk = Clamp01(0.4f + 0.6f * h);
  return {Lerp(Lerp(k.b, k.a, kk), k.c, Clamp01(0.85f * e)), Lerp(k.s, k.t, Clamp01(e))};
}

SkinTexel Splinter(const Slots& k, float u, float v) {
  const float a = Frac(3.0f * u + 1.7f * v + 10.0f);
  // The added 10 keeps the argument positive for u and v in 0..1; its smallest value is -3.2 + 10
  // = 6.8.
  const float b = Frac(2.1f * u - 3.2f * v + 10.0f);
  const float n = TileNoise(std::floor(5.0f * u) / 5.0f, std::floor(5.0f * v) / 5.0f, 5, k.Seed(17));
  vec3 albedo;
  if (a > 0.52f && b > 0.58f) {
    albedo = k.c;
  } else if (a > 0.52f) {
    albedo = k.a;
  } else if (n > 0.5f) {
    albedo = k.b;
  } else {
    albedo = Lerp(k.a, k.b, 0.5f);
  }
  return {albedo, k.s};
}

SkinTexel Hazard(const Slots& k, float u, float v) {
  const float stripe = Frac(8.0f * (u + v)) < 0.45f ? 1.0f : 0.0f;
  const float n = TileFbm(u, v, 8, 3, k.Seed(17));
  // Where the noise passes 0.64 the paint wears through to metal colour a. The colour goes at most
  // 75% of the way, while srm changes fully.
  const float wear = Smooth(Clamp01((n - 0.64f) / 0.12f));
  return {Lerp(Lerp(k.b, k.c, stripe), k.a, Clamp01(0.75f * wear)), Lerp(k.s, vec3(0.65f, 0.35f, 0.15f), Clamp01(wear))};
}

SkinTexel Damascus(const Slots& k, float u, float v) {
  const float a = TileFbm(u, v, 4, 4, k.Seed(17));
  const float b = TileFbm(u + 0.45f * a, v - 0.35f * a, 4, 3, k.Seed(58));
  const float w = std::sin(kTwoPi * (5.5f * b + 5.0f * u + 2.0f * v));
  // Turns the wave into two layers with soft borders: w below -0.4 is fully dark, above 0.4 fully
  // bright.
  const float band = Smooth(Clamp01((0.5f * w + 0.5f - 0.3f) / 0.4f));
  const vec3 dark(0.78f * k.s.x, std::fmin(k.s.y + 0.16f, 0.85f), 0.5f * k.s.z);
  return {Lerp(k.b, k.a, band), Lerp(dark, k.s, band)};
}

SkinTexel CaseHardened(const Slots& k, float u, float v) {
  // Five stops bound four segments. The first and last colours are equal, so the lowest and
  // highest noise values look alike. This pattern takes nothing from the skin but its seed; its
  // colours and srm are fixed here.
  static constexpr std::array<float, 5> kStop = {0.0f, 0.36f, 0.58f, 0.76f, 1.0f};
  static const std::array<vec3, 5> kColour = {vec3(0.10f, 0.26f, 0.72f), vec3(0.46f, 0.14f, 0.54f),
                                              vec3(0.76f, 0.56f, 0.20f), vec3(0.58f, 0.60f, 0.62f),
                                              vec3(0.10f, 0.26f, 0.72f)};
  const float a = TileFbm(u, v, 3, 4, k.Seed(17));
  const float z = TileFbm(u + 0.38f * a, v + 0.25f * a, 3, 4, k.Seed(78));
  // Segment 3 is the default, so z at or above 1 still reads entries 3 and 4 and the clamp of t
  // holds it at the last colour. For z = 0.47 the segment is 1 and t = 0.11 / 0.22 = 0.5.
  int seg = 3;
  if (z < kStop[1]) {
    seg = 0;
  } else if (z < kStop[2]) {
    seg = 1;
  } else if (z < kStop[3]) {
    seg = 2;
  }
  const float t = Clamp01((z - kStop[seg]) / (kStop[seg + 1] - kStop[seg]));
  return {Lerp(kColour[seg], kColour[seg + 1], t), {0.88f, 0.18f + 0.1f * a, 0.38f}};
}

SkinTexel Filigree(const Slots& k, float u, float v) {
  // Uses sines only and no seed, so the lines lie in the same places for each skin with this
  // pattern. All the waves complete whole cycles over 1 in u and v, which makes the pattern tile.
  const float w = std::sin(8.0f * kPi * u) * std::cos(8.0f * kPi * v);
  const float p = std::sin(6.0f * kPi * (u + v) + 1.4f * w);
  const float q = std::sin(12.0f * kPi * (u - v) + 1.2f * w);
  // The absolute value draws a line at crests and troughs alike. The finer q lines reach only 0.55
  // strength, and taking the larger value keeps crossings from adding up.
  const float line = Clamp01(std::fmax(0.55f * Smooth(Clamp01((std::fabs(q) - 0.93f) / 0.05f)),
                                       Smooth(Clamp01((std::fabs(p) - 0.88f) / 0.07f))));
  return {Lerp(k.a, Lerp(k.a, k.c, 0.8f), line), Lerp(k.s, k.t, line)};
}

SkinTexel Marble(const Slots& k, float u, float v) {
  const float n = TileFbm(u, v, 4, 4, k.Seed(17));
  const float p = std::sin(kPi * (3.2f * n + 3.0f * u + 2.0f * v));
  const float q = std::sin(kPi * (4.5f * n + 5.0f * u - 4.0f * v));
  // Veins lie where the sine crosses zero. The absolute value also lets the odd half turns tile: a
  // step of 1 in u adds 3 pi to p's angle, which flips only the sign. The weaker q veins change
  // the colour but not srm.
  const float vp = 1.0f - Smooth(std::fmin(1.0f, std::fabs(p) / 0.16f));
  const float vq = 1.0f - Smooth(std::fmin(1.0f, std::fabs(q) / 0.12f));
  return {Lerp(Lerp(k.a, k.b, Clamp01(0.45f * n)), k.c, Clamp01(std::fmax(0.55f * vq, vp))), Lerp(k.s, k.t, vp)};
}

SkinTexel Blood(const Slots& k, float u, float v) {
  const float a = TileFbm(u, v, 6, 3, k.Seed(17));
  const float b = TileFbm(u, v, 5, 4, k.Seed(50));
  const float c = TileNoise(u, v, 32, k.Seed(94));
  // Drops need both noises high, so they gather around the pools: b opens the drop mask from 0.38
  // to 0.56, and the pools start at 0.56.
  const float drops = Smooth(Clamp01((b - 0.38f) / 0.18f)) * Smooth(Clamp01((c - 0.86f) / 0.05f));
  const float pools = Smooth(Clamp01((b - 0.56f) / 0.08f));
  const float wet = Clamp01(std::fmax(drops, pools));
  const vec3 blood = Lerp(0.45f * k.c, k.c, Clamp01(b));
  return {Lerp(Lerp(k.b, k.a, Clamp01(a)), blood, wet), Lerp(k.s, vec3(0.82f, 0.12f, 0.22f), wet)};
}

SkinTexel Corrosion(const Slots& k, float u, float v) {
  const float n = TileFbm(u, v, 5, 4, k.Seed(17));
  const float c = TileCellEdge(u, v, 10, k.Seed(36));
  // Full where the cell edge value is 0 and gone from 0.07 on. The cracks and the corroded patches
  // share one fixed srm, and the stronger of the two decides how much of it shows.
  const float crack = 1.0f - Smooth(Clamp01(c / 0.07f));
  const float p = Smooth(Clamp01((n - 0.34f) / 0.3f));
  return {Lerp(Lerp(k.b, k.a, Clamp01(p)), k.c, Clamp01(0.7f * crack)),
          Lerp(k.s, vec3(0.18f, 0.88f, 0.01f), Clamp01(std::fmax(crack, p)))};
}

SkinTexel Tile(const Slots& k, float u, float v) {
  // Ten tiles per unit, with grout over the first 7% of each along both axes.
  const float grout = (Frac(10.0f * u) < 0.07f || Frac(10.0f * v) < 0.07f) ? 1.0f : 0.0f;
  const float n = TileFbm(u, v, 5, 4, k.Seed(17));
  const float c = TileCellEdge(u, v, 8, k.Seed(108));
  const float crack = 1.0f - Smooth(Clamp01(c / 0.035f));
  return {Lerp(Lerp(k.a, k.b, Clamp01(0.55f * n)), k.c, Clamp01(std::fmax(0.8f * crack, grout))),
          Lerp(k.s, vec3(0.16f, 0.85f, 0.02f), Clamp01(std::fmax(0.6f * n, grout)))};
}

SkinTexel Static(const Slots& k, float u, float v) {
  const float r = CellHash(0, Trunc(48.0f * v), k.Seed(17));
  // One hash per row decides the glitch: a row above 0.78 slides sideways by up to 2.5 x 0.22 =
  // 0.55, and rows at or below 0.62 show the accent at only 35% strength.
  const float shift = r > 0.78f ? 2.5f * (r - 0.78f) : 0.0f;
  const float z =
      TileNoise(std::floor(16.0f * (u + shift)) / 16.0f, std::floor(48.0f * v) / 48.0f, 16, k.Seed(30));
  const float e = Smooth(Clamp01((z - 0.72f) / 0.12f)) * (r > 0.62f ? 1.0f : 0.35f);
  const float g = CellHash(Trunc(128.0f * u), Trunc(128.0f * v), k.Seed(22));
  // Per-cell grain times a scan line. The sine makes 48 cycles over v, one for each glitch row.
  const float lum = Clamp01((0.45f + 0.55f * g) * (0.75f + 0.25f * std::sin(96.0f * kPi * v)));
  return {Lerp(Lerp(k.b, k.a, lum), k.c, Clamp01(e)), Lerp(k.s, k.t, Clamp01(e))};
}

SkinTexel GlowCracks(const Slots& k, float u, float v) {
  const float c = TileCellEdge(u, v, 8, k.Seed(17));
  const float n = TileFbm(u, v, 6, 3, k.Seed(34));
  const float core = Smooth(Clamp01(c / 0.035f));
  // The noise moves the glow's border by up to 0.025 either way when it lies in 0..1. The pale
  // core above uses the unmoved value, so it stays an even, thinner line inside the glow.
  const float edge = Smooth(Clamp01((c + 0.05f * (n - 0.5f)) / 0.09f));
  const vec3 mid = Lerp(Lerp(k.b, k.a, Clamp01(0.5f * n)), k.c, Clamp01(0.9f * (1.0f - edge)));
  return {Lerp(mid, vec3(1.0f, 0.92f, 0.72f), Clamp01(0.55f * (1.0f - core))), Lerp(k.s, k.t, Clamp01(1.0f - edge))};
}

SkinTexel Fade(const Slots& k, float u, float v) {
  const float t = Frac(0.1f * TileFbm(u, v, 3, 2, k.Seed(17)) + 0.85f * u + 0.45f * v);
  // Two ramps joined at t = 0.5, both giving colour b there: t = 0.25 is midway from a to b, t =
  // 0.75 midway from b to c.
  const vec3 albedo = t < 0.5f ? Lerp(k.a, k.b, Clamp01(2.0f * t)) : Lerp(k.b, k.c, Clamp01(2.0f * (t - 0.5f)));
  return {albedo, k.s};
}

SkinTexel Crackle(const Slots& k, float u, float v) {
  const float n = TileFbm(0.5f * u, 2.5f * v, 6, 3, k.Seed(17));
  const float c = TileCellEdge(u, v, 7, k.Seed(40));
  const float crack = 1.0f - Smooth(Clamp01(c / 0.045f));
  return {Lerp(Lerp(k.a, k.b, Clamp01(0.45f * n)), k.c, Clamp01(0.85f * crack)),
          Lerp(k.s, vec3(0.2f, 0.82f, 0.02f), Clamp01(crack))};
}

// Rounds to the nearest byte: 0.5 gives int(128.0) = 128 and 1 gives int(255.5) = 255. The clamp
// must come first, as a wider value would not fit the byte.
std::uint8_t ToByte(float value) { return static_cast<std::uint8_t>(static_cast<int>(Clamp01(value) * 255.0f + 0.5f)); }

// Writes four bytes with full alpha. No sRGB encoding happens here, so albedo values are taken as
// already encoded.
void Store(std::uint8_t* texel, const vec3& value) {
  texel[0] = ToByte(value.x);
  texel[1] = ToByte(value.y);
  texel[2] = ToByte(value.z);
  texel[3] = 255;
}

// The accent albedo's offsets, row 0 first: o(r, c) is entry c - r + 3.
constexpr std::array<float, 7> kAccentOffsets = {0.03f, -0.015f, 0.015f, -0.03f, 0.0f, 0.03f, -0.015f};

Slots SlotsOf(const WeaponSkin& skin) {
  // Filled by position, so the order must match the members of Slots; swapping two colours would
  // still compile.
  return Slots{skin.metal_a, skin.metal_b, skin.accent, skin.metal_srm, skin.accent_srm,
               static_cast<std::uint32_t>(skin.id)};
}

SkinTexel Plain(const Slots& k, float, float) { return {k.a, k.s}; }

// A pattern function as a type of its own, so that each use is inlined.
template <SkinTexel (*F)(const Slots&, float, float)>
struct Pattern {
  SkinTexel operator()(const Slots& k, float u, float v) const { return F(k, u, v); }
};

// Calls `paint` with the pattern function of `pattern`.
template <typename Paint>
auto WithPattern(std::uint8_t pattern, Paint&& paint) {
  // The result type is deduced, so `paint` must return the same type for each pattern. A value
  // without a case falls to the flat metal colour instead of failing.
  switch (pattern) {
    case SkinPattern::Factory:
    case SkinPattern::Solid: return paint(Pattern<Brushed>{});
    case SkinPattern::Weave: return paint(Pattern<Weave>{});
    case SkinPattern::Digital: return paint(Pattern<Digital>{});
    case SkinPattern::Blotch: return paint(Pattern<Blotch>{});
    case SkinPattern::Tiger: return paint(Pattern<Tiger>{});
    case SkinPattern::Hex: return paint(Pattern<Hex>{});
    case SkinPattern::Splinter: return paint(Pattern<Splinter>{});
    case SkinPattern::Hazard: return paint(Pattern<Hazard>{});
    case SkinPattern::Damascus: return paint(Pattern<Damascus>{});
    case SkinPattern::CaseHardened: return paint(Pattern<CaseHardened>{});
    case SkinPattern::Filigree: return paint(Pattern<Filigree>{});
    case SkinPattern::Marble: return paint(Pattern<Marble>{});
    case SkinPattern::Blood: return paint(Pattern<Blood>{});
    case SkinPattern::Corrosion: return paint(Pattern<Corrosion>{});
    case SkinPattern::Tile: return paint(Pattern<Tile>{});
    case SkinPattern::Static: return paint(Pattern<Static>{});
    case SkinPattern::GlowCracks: return paint(Pattern<GlowCracks>{});
    case SkinPattern::Fade: return paint(Pattern<Fade>{});
    case SkinPattern::Crackle: return paint(Pattern<Crackle>{});
    default: return paint(Pattern<Plain>{});
  }
}

}  // namespace

SkinTexel PaintMetal(const WeaponSkin& skin, float u, float v) {
  const Slots k = SlotsOf(skin);
  return WithPattern(skin.pattern, [&](auto pattern) { return pattern(k, u, v); });
}

// Flattened: each pattern's loop holds its whole formula, with nothing
// called per coordinate but the noise sums that live elsewhere. Also built for
// processors with SSE4.1, chosen at load time, where a floor is one
// instruction; the results are the same to the bit.
[[gnu::flatten, HV_PAINT_SSE41_CLONES]] void PaintMetalMany(const WeaponSkin& skin, const float* u,
                                                                              const float* v, SkinTexel* out,
                                                                              std::size_t count) {
  const Slots k = SlotsOf(skin);
  // The pattern is chosen once, outside the loop. `u`, `v` and `out` must each have room for
  // `count` entries; a count of 0 writes nothing.
  WithPattern(skin.pattern, [&](auto pattern) {
    // Each texel is made in its place in `out` (a prvalue, so no copy): a
    // copy through a temporary would read it back in wider pieces than it
    // was written in, which stalls every coordinate.
    for (std::size_t i = 0; i < count; ++i) ::new (static_cast<void*>(out + i)) SkinTexel(pattern(k, u[i], v[i]));
  });
}

SkinTexel PaintGrip(const WeaponSkin& skin, float u, float v) {
  const vec3& ga = skin.grip_a;
  const vec3& gb = skin.grip_b;
  const vec3& gs = skin.grip_srm;
  if (skin.rarity == SkinRarity::Tactical || skin.rarity == SkinRarity::Mythic) {
    const float x = 28.0f * u, y = 28.0f * v;
    const float a = Frac(x + y);
    const float b = Frac(x - y + 32.0f);
    // Distance from the centre of a diamond-shaped cell. The raised part is full up to d = 0.3,
    // since 4 x (0.55 - 0.3) = 1, and ends at 0.55.
    const float d = std::fabs(a - 0.5f) + std::fabs(b - 0.5f);
    const float k = Smooth(Clamp01(4.0f * (0.55f - d)));
    const float t = Clamp01(0.65f * k + 0.35f);
    return {Lerp(gb, ga, t), {gs.x, Clamp(gs.y + 0.14f * (1.0f - k), 0.12f, 0.94f), gs.z}};
  }
  // The other rarities get a wavy grain: noise bends the sine's lines, and the mix toward grip_a
  // never drops below 0.25.
  const float n = TileFbm(0.5f * u, 3.0f * v, 4, 4, 257u * static_cast<std::uint32_t>(skin.id) + 91u);
  const float g = 0.5f * std::sin(kTwoPi * (3.8f * n + 3.0f * u)) + 0.5f;
  const float t = Clamp01(0.75f * g + 0.25f);
  return {Lerp(gb, ga, t), {gs.x, Clamp(gs.y + 0.12f * (0.5f - g), 0.1f, 0.94f), gs.z}};
}

SkinTextureSet PaintSkinTextures(survival_materials::TextureTable& textures, int id) {
  SkinTextureSet set;
  const WeaponSkin& skin = SkinById(id);
  if (skin.id == 0) return set;

  // Built from the clamped skin's id, not from the argument, so an out-of-range id shares the
  // textures of the skin it resolves to.
  const std::string prefix = "survival_skin_" + std::to_string(skin.id) + "_";
  // This order is relied on below: `results` matches it entry by entry, even entries are albedo
  // and odd ones srm, and the first four are the large images.
  const std::array<std::string, 6> names = {prefix + "ma", prefix + "ms", prefix + "ga",
                                            prefix + "gs", prefix + "aa", prefix + "as"};
  std::array<std::uint32_t*, 6> results = {&set.metal_albedo_texture, &set.metal_srm_texture,
                                           &set.grip_albedo_texture,  &set.grip_srm_texture,
                                           &set.accent_albedo_texture, &set.accent_srm_texture};
  // The metal albedo alone decides whether the set counts as painted; the other five are then only
  // looked up.
  if (const std::uint32_t metal = textures.Find(names[0]); metal != 0) {
    *results[0] = metal;
    for (std::size_t i = 1; i < names.size(); ++i) *results[i] = textures.Find(names[i]);
    return set;
  }

  constexpr int n = kSkinImageSize;
  constexpr std::size_t kBytes = static_cast<std::size_t>(n) * n * 4;
  std::array<std::vector<std::uint8_t>, 6> images;
  for (int i = 0; i < 4; ++i) images[i].resize(kBytes);
  for (int row = 0; row < n; ++row) {
    // Samples at texel centres, so u and v stay strictly between 0 and 1.
    const float v = (static_cast<float>(row) + 0.5f) / static_cast<float>(n);
    for (int column = 0; column < n; ++column) {
      const float u = (static_cast<float>(column) + 0.5f) / static_cast<float>(n);
      const std::size_t at = (static_cast<std::size_t>(row) * n + column) * 4;
      const SkinTexel metal = PaintMetal(skin, u, v);
      const SkinTexel grip = PaintGrip(skin, u, v);
      Store(&images[0][at], metal.albedo);
      Store(&images[1][at], metal.srm);
      Store(&images[2][at], grip.albedo);
      Store(&images[3][at], grip.srm);
    }
  }
  constexpr int a = kSkinAccentSize;
  images[4].resize(static_cast<std::size_t>(a) * a * 4);
  images[5].resize(static_cast<std::size_t>(a) * a * 4);
  for (int row = 0; row < a; ++row) {
    for (int column = 0; column < a; ++column) {
      const std::size_t at = (static_cast<std::size_t>(row) * a + column) * 4;
      // The index column - row + 3 stays within the seven entries only while the side is at most
      // 4: row 3, column 0 gives 0, and row 0, column 3 gives 6. A larger kSkinAccentSize needs a
      // longer table.
      Store(&images[4][at], skin.accent + vec3(kAccentOffsets[static_cast<std::size_t>(column - row + 3)]));
      Store(&images[5][at], skin.accent_srm);
    }
  }

  // The manager copies the bytes during Create, so the images go when this
  // returns.
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto side = static_cast<std::uint32_t>(i < 4 ? n : a);
    const TextureLevel level{side, side, images[i].data(), images[i].size()};
    // Albedo is decoded from sRGB when sampled; srm holds plain numbers and must stay linear.
    const gpu::Format format = i % 2 == 0 ? gpu::Format::R8G8B8A8_SRGB : gpu::Format::R8G8B8A8_UNORM;
    *results[i] = textures.Create(names[i], format, std::span<const TextureLevel>(&level, 1));
  }
  return set;
}

SkinTextureSet PaintSkinTextures(TextureManager& textures, int id) {
  // The adapter lives only for this call and merely forwards to the manager.
  survival_materials::ManagerTextureTable table(textures);
  return PaintSkinTextures(table, id);
}

}  // namespace hv::game::survival_armory
