/*
 * Colours one texel for one frame of a skin's loop. PaintMythicFrame turns the frame number into a
 * phase and a pulse, packs them with the skin, and picks a look by the skin's id. All the looks
 * but the prism mix the skin's two metal colours by a wave or noise and then lay the accent over
 * them; the prism makes its own hues. The phase moves each wave by whole turns over the loop, so
 * the step from frame 11 back to 0 is no larger than the others.
 */
#include "game/survival/armory/mythic_frame.h"

#include <cmath>
#include <cstdint>

#include "game/survival/armory/paint_math.h"
#include "game/survival/armory/pattern_noise.h"

namespace hv::game::survival_armory {
namespace {

using namespace paint;
using glm::vec3;

struct Frame {
  const WeaponSkin& skin;
  float ph;     // phase of the loop, frame / 12
  float pulse;  // one full swing per loop
  // Spreads the skins' seeds 193 apart, so two skins sharing a look get different noise: id 54
  // with k = 37 gives 10459.
  std::uint32_t Seed(std::uint32_t k) const { return 193u * static_cast<std::uint32_t>(skin.id) + k; }
};

vec3 StaticLook(const Frame& f, float u, float v, int frame, int px, int py) {
  const WeaponSkin& s = f.skin;
  const auto fr = static_cast<std::uint32_t>(frame);
  const float yy = Frac(f.ph + v);
  // One random number per 1/32 band of v, redrawn each frame. Bands above 0.72 slide sideways, so
  // r = 0.9 shifts that band by 0.324 of the width.
  const float r = CellHash(3u * fr + 1u, Trunc(32.0f * v), f.Seed(37));
  const float shift = r > 0.72f ? 1.8f * (r - 0.72f) : 0.0f;
  const float xs = Frac(u + shift);
  // A bright bar centred where yy is 0.5. Its value is the same at yy = 0 and 1, so the bar rolls
  // through the wrap without a step.
  const float band = 3.8f * std::sin(kPi * (yy - 0.5f));
  const float e = std::exp(-(band * band));
  const float w = std::sin(kTwoPi * (48.0f * v + 4.0f * f.ph));
  const float z = TileNoise(std::floor(12.0f * xs) / 12.0f, std::floor(24.0f * v) / 24.0f, 12, f.Seed(37) + 19u * fr);
  const float b = Smooth(Clamp01((z - 0.62f) / 0.16f));
  const float glow = Clamp01((r > 0.55f ? 1.0f : 0.45f) * b + 0.75f * e);
  // The grain hashes the integer texel and not u and v, which keeps it one texel fine at any image
  // size.
  const float g = CellHash(static_cast<std::uint32_t>(px) + 17u * fr, static_cast<std::uint32_t>(py) + 31u * fr, f.Seed(42));
  const float lum = Clamp01((0.45f + 0.55f * g) * (0.65f + 0.35f * w));
  const vec3 mid = Lerp(Lerp(s.metal_b, s.metal_a, lum), s.accent, glow);
  const float hot = Clamp01(0.75f * Smooth(Clamp01((glow - 0.8f) / 0.18f)));
  return Lerp(mid, vec3(1.0f, 0.94f, 0.92f), hot);
}

vec3 GlowCracksLook(const Frame& f, float u, float v) {
  const WeaponSkin& s = f.skin;
  const float c = TileCellEdge(u, v, 7, f.Seed(37));
  const float xx = Frac(u + f.ph);
  const float yy = s.id == 58 ? Frac(v + f.ph) : Frac(v);
  const float n = TileFbm(xx, yy, 4, 3, f.Seed(54));
  const float q = 0.5f * std::sin(kTwoPi * (2.0f * u + v - 2.0f * f.ph)) + 0.5f;
  const float qq = s.id == 56 ? std::pow(q, 2.2f) : 0.5f * q + 0.5f * f.pulse;
  // p stays within 0.45 to 1, so the cracks dim and narrow but never close.
  const float p = 0.55f * qq + 0.45f;
  // c is 0 on a cell border. At p = 1 the accent fades out by about 0.15 from it and the hot core
  // by 0.065, leaving a thin bright line inside a wider glow.
  const float edge = Smooth(Clamp01((c + 0.06f * (n - 0.5f)) / (0.06f * p + 0.09f)));
  const float core = Smooth(Clamp01(c / (0.035f * p + 0.03f)));
  const vec3 mid =
      Lerp(Lerp(s.metal_b, s.metal_a, Clamp01(0.65f * n)), s.accent, Clamp01((0.45f * p + 0.7f) * (1.0f - edge)));
  vec3 hot(1.0f, 0.95f, 0.76f);
  if (s.id == 56) hot = vec3(1.0f, 0.72f, 0.78f);
  if (s.id == 60) hot = vec3(0.88f, 1.0f, 0.68f);
  return Lerp(mid, hot, Clamp01((0.5f * p + 0.45f) * (1.0f - core)));
}

vec3 SpectralLook(const Frame& f, float u, float v) {
  const WeaponSkin& s = f.skin;
  // Frac keeps the sign, so the second coordinate may be negative; TileNoise wraps its lattice,
  // and -0.25 reads the same as 0.75.
  const float n = TileFbm(Frac(u + f.ph), Frac(v - f.ph), 4, 3, f.Seed(37));
  const float q = 0.5f * std::sin(kTwoPi * (1.4f * n + 2.0f * u + 2.0f * v - 2.0f * f.ph)) + 0.5f;
  // Peaks at 1 where the sine crosses zero and is gone once its size reaches 0.14, which draws
  // thin lines.
  const float ridge =
      1.0f - Smooth(std::fmin(1.0f, std::fabs(std::sin(kPi * (2.4f * n + 3.0f * u - 2.0f * v + 2.0f * f.ph))) / 0.14f));
  const vec3 mid = Lerp(Lerp(s.metal_b, s.metal_a, Clamp01(q)), s.accent,
                        Clamp01(0.75f * Smooth(Clamp01((q - 0.45f) / 0.45f))));
  return Lerp(mid, vec3(0.86f, 0.98f, 1.0f), Clamp01(0.85f * ridge));
}

vec3 PrismLook(const Frame& f, float u, float v) {
  const float n = TileFbm(u, v, 3, 2, f.Seed(37));
  // The + 4 keeps the sum positive, since the phase takes off up to 11/12 and Frac would return a
  // negative t.
  const float t = Frac(0.25f * n + 0.6f * v + u - f.ph + 4.0f);
  const float h = 6.0f * t;
  // A hue wheel in six parts: h = 0 gives red, 2 green and 4 blue, with no channel below 0.18.
  const vec3 hue(0.18f + 0.82f * Clamp01(std::fabs(h - 3.0f) - 1.0f), 0.18f + 0.82f * Clamp01(2.0f - std::fabs(h - 2.0f)),
                 0.18f + 0.82f * Clamp01(2.0f - std::fabs(h - 4.0f)));
  const float sweep = 0.5f * std::sin(kTwoPi * (2.0f * f.ph + 3.0f * u - 2.0f * v)) + 0.5f;
  const float glint = Clamp01(0.45f * Smooth(Clamp01((sweep - 0.78f) / 0.22f)));
  return Lerp(hue, vec3(1.0f, 0.96f, 0.9f), glint);
}

vec3 FiligreeLook(const Frame& f, float u, float v) {
  const WeaponSkin& s = f.skin;
  const float w = std::sin(8.0f * kPi * u) * std::cos(8.0f * kPi * v);
  const float line = Smooth(Clamp01((std::fabs(std::sin(6.0f * kPi * (u + v) + 1.4f * w)) - 0.68f) / 0.16f));
  const float q = 0.5f * std::sin(kTwoPi * (2.0f * u + v - 2.0f * f.ph)) + 0.5f;
  // Of the 48 x 48 cells, only the roughly one in ten that hash above 0.9 can sparkle.
  const float sp = Smooth(Clamp01((CellHash(Trunc(48.0f * u), Trunc(48.0f * v), f.Seed(37)) - 0.9f) / 0.09f));
  // The sparkle's sine takes u and v without pi.
  const float spark = (0.65f * std::sin(12.0f * u + 9.0f * v + kTwoPi * f.ph) + 0.35f) * sp;
  const vec3 mid = Lerp(Lerp(s.metal_b, s.metal_a, Clamp01(0.55f * q + 0.45f)), s.accent,
                        Clamp01((0.45f * q + 0.65f) * line));
  return Lerp(mid, vec3(1.0f, 0.98f, 0.88f), Clamp01(0.65f * q * q * q * line + spark));
}

vec3 BloodMoonLook(const Frame& f, float u, float v) {
  const WeaponSkin& s = f.skin;
  const float n = TileFbm(Frac(u + f.ph), v, 4, 3, f.Seed(37));
  const float q = 0.5f * std::sin(kTwoPi * (4.2f * n + 4.0f * u + 2.0f * v - 2.0f * f.ph)) + 0.5f;
  // The metal blend is complete at q = 0.70, just before the accent starts at 0.72, so the two
  // ramps don't overlap.
  const vec3 base = Lerp(s.metal_b, s.metal_a, Smooth(Clamp01((q - 0.25f) / 0.45f)));
  return Lerp(base, s.accent, Clamp01((0.45f * f.pulse + 0.55f) * Smooth(Clamp01((q - 0.72f) / 0.22f))));
}

}  // namespace

vec3 PaintMythicFrame(const WeaponSkin& skin, float u, float v, int frame, int px, int py) {
  const float ph = static_cast<float>(frame) / 12.0f;
  // The pulse is 0.5 at frame 0, 1 at frame 3 and 0 at frame 9.
  const Frame f{skin, ph, 0.5f * std::sin(kTwoPi * ph) + 0.5f};
  switch (skin.id) {
    case 54: return StaticLook(f, u, v, frame, px, py);
    case 55:
    case 56:
    case 58:
    case 60: return GlowCracksLook(f, u, v);
    case 57: return SpectralLook(f, u, v);
    case 59: return PrismLook(f, u, v);
    case 61:
    case 63: return FiligreeLook(f, u, v);
    case 62: return BloodMoonLook(f, u, v);
    default: return Lerp(skin.metal_b, skin.metal_a, Clamp01(f.pulse));
  }
}

}  // namespace hv::game::survival_armory
