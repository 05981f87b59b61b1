/*
 * Paints the night's small textures on the CPU and hands them to a texture table. The larger
 * pictures are made as float RGBA images, halved level by level down to 1 x 1, encoded to bytes
 * and created as one chain; the stipple and the solid colours go straight to bytes with a single
 * level. Each maker looks its name up first and paints only when nothing is found, so the name
 * alone decides what is reused. The bytes live in one shared store, GeneratedPixels, because the
 * level records point into it. The forms that take a texture manager wrap it in a table adapter
 * and call the same makers.
 */
#include "game/survival/models/generated_textures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "game/survival/models/texture_noise.h"

namespace hv::game::survival_materials {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Both 0 and kNoTexture count as absent, so either answer from Find sends a maker on to paint.
bool Found(std::uint32_t index) { return index != 0 && index != kNoTexture; }

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN -> 0
// Does not clamp: outside 0 to 1 the cubic turns back (t = 1.5 gives 0), so callers limit t first.
float Smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }
// ((index + 0.5) / size) x 2 - 1: texel centres in [-1, 1].
float Centred(int index, int size) {
  // With size 4 the indices 0 to 3 give -0.75, -0.25, 0.25 and 0.75: symmetrical about 0, and the
  // ends stop half a texel short of -1 and 1.
  return (static_cast<float>(index) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
}

// The clamp comes before the cast, so the integer stays within 0 to 255; 0.5 becomes 127.5 + 0.5 =
// 128.
std::uint8_t LinearByte(float v) { return static_cast<std::uint8_t>(static_cast<int>(Clamp01(v) * 255.0f + 0.5f)); }

// IEC 61966-2-1 encoding of a linear value, then to a byte.
std::uint8_t SrgbByte(float v) {
  const float c = Clamp01(v);
  // Dark values take the straight part of the curve and the others the power part; 0.5 encodes to
  // about 0.735, byte 188.
  const float e = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::lroundf(255.0f * e));
}

// The next level of a float RGBA image: integer halves (at least 1), each
// texel the mean of the 2 x 2 texels above it, clamped to the last row and
// column (which only a side of 1 reaches).
std::vector<float> HalfLevel(const std::vector<float>& src, int width, int height, int& nextWidth,
                             int& nextHeight) {
  // An odd side loses its last row or column: width 5 becomes 2, made of columns 0 to 3.
  nextWidth = std::max(width / 2, 1);
  nextHeight = std::max(height / 2, 1);
  std::vector<float> out(static_cast<std::size_t>(nextWidth) * nextHeight * 4);
  for (int i = 0; i < nextHeight; ++i) {
    const int r0 = std::min(2 * i, height - 1);
    // On a side of 1 both indices are 0, so the same texels count twice and the mean still has
    // four terms with the fixed factor 0.25.
    const int r1 = std::min(2 * i + 1, height - 1);
    for (int j = 0; j < nextWidth; ++j) {
      const int c0 = std::min(2 * j, width - 1);
      const int c1 = std::min(2 * j + 1, width - 1);
      const auto at = [&](int r, int c) { return &src[(static_cast<std::size_t>(r) * width + c) * 4]; };
      const float* a = at(r0, c0);
      const float* b = at(r0, c1);
      const float* c = at(r1, c0);
      const float* d = at(r1, c1);
      float* o = &out[(static_cast<std::size_t>(i) * nextWidth + j) * 4];
      // The mean is taken of the unencoded float values, so an sRGB texture is also averaged in
      // linear light.
      for (int k = 0; k < 4; ++k) o[k] = (a[k] + b[k] + c[k] + d[k]) * 0.25f;
    }
  }
  return out;
}

// Encodes every level of the chain of `pixels` into the pixel store and
// creates the texture from them. `encode(value, channel)` gives a byte.
template <typename Encode>
std::uint32_t CreateChain(TextureTable& textures, std::string_view name, gpu::Format format, int width, int height,
                          std::vector<float> pixels, Encode encode) {
  // A size that does not match the pixel count gives 0 before anything is stored or created.
  // Positive sides also matter to the casts and to the end test of the loop below.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * 4) return 0;
  std::vector<TextureLevel> levels;
  for (;;) {
    // Adding to the end of a deque leaves its other elements in place, so the data pointers
    // already put into `levels` stay valid while further levels are stored.
    std::vector<std::uint8_t>& bytes = GeneratedPixels().emplace_back(pixels.size());
    // The low two bits of the index are the channel: i = 6 is channel 2 of texel 1.
    for (std::size_t i = 0; i < pixels.size(); ++i) bytes[i] = encode(pixels[i], static_cast<int>(i & 3));
    levels.push_back({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bytes.data(),
                      bytes.size()});
    // Tested after the level was written, so the 1 x 1 level is part of the chain; 128 x 64 gives
    // eight levels and 512 x 512 gives ten.
    if (width == 1 && height == 1) break;
    int nextWidth = 0;
    int nextHeight = 0;
    pixels = HalfLevel(pixels, width, height, nextWidth, nextHeight);
    width = nextWidth;
    height = nextHeight;
  }
  std::vector<float>().swap(pixels);  // the float image is not kept while the texture is made
  return textures.Create(name, format, levels);
}

// The linear chain of UploadMipChain, for makers that looked their name up.
std::uint32_t LinearChain(TextureTable& textures, std::string_view name, int width, int height,
                          std::vector<float> pixels) {
  return CreateChain(textures, name, gpu::Format::R8G8B8A8_UNORM, width, height, std::move(pixels),
                     [](float v, int) { return LinearByte(v); });
}

// Creates a one-level texture from bytes already in the pixel store.
std::uint32_t CreateOneLevel(TextureTable& textures, std::string_view name, int width, int height,
                             const std::vector<std::uint8_t>& bytes) {
  const TextureLevel level{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bytes.data(),
                           bytes.size()};
  return textures.Create(name, gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
}

// ------------------------------------------------------------------ stipple

constexpr int kStippleSize = 64;

// Raises 140 round bumps on a height field that wraps at its edges, then stores the slopes of that
// field as a normal map: the vertical part in green, the horizontal part in alpha.
std::uint32_t PaintStipple(TextureTable& textures) {
  constexpr int n = kStippleSize;
  std::vector<float> height(static_cast<std::size_t>(n) * n, 0.0f);
  std::uint32_t s = 356761u;
  for (int bump = 0; bump < 140; ++bump) {
    const float cx = Unit(StepA(s)) * n;
    const float cy = Unit(StepB(s)) * n;
    // The new state serves twice, for this bump's radius and as the start of the next bump's
    // draws. Changing the order or number of draws moves the bumps that follow.
    s = StepC(s);
    const float radius = Unit(s) * 1.2f + 1.4f;
    for (int r = 0; r < n; ++r) {
      float dy = std::fabs(static_cast<float>(r) + 0.5f - cy);
      dy = std::min(dy, n - dy);  // the texture wraps around
      for (int c = 0; c < n; ++c) {
        float dx = std::fabs(static_cast<float>(c) + 0.5f - cx);
        // The shorter way round counts: a bump centred at 63.5 lies 63 from the centre of column
        // 0, but only 64 - 63 = 1 across the edge.
        dx = std::min(dx, n - dx);
        const float d = std::sqrt(dx * dx + dy * dy) / radius;
        if (d < 1.0f) {
          float& h = height[static_cast<std::size_t>(r) * n + c];
          // Half-sphere profile: 1 in the middle, 0.8 at d = 0.6, 0 at the rim. The maximum merges
          // overlapping bumps instead of stacking them, so no height exceeds 1, and the test d < 1
          // keeps the root's argument positive.
          h = std::max(h, std::sqrt(1.0f - d * d));
        }
      }
    }
  }
  std::vector<std::uint8_t>& bytes = GeneratedPixels().emplace_back(static_cast<std::size_t>(n) * n * 4);
  // Adding n before the remainder turns row or column -1 into 63; without it the remainder would
  // be negative and index outside the field.
  const auto h = [&](int r, int c) { return height[static_cast<std::size_t>((r + n) % n) * n + (c + n) % n]; };
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      // The minus sign leans the normal away from the rising side. A difference of 0.5 gives gy =
      // -0.8, k = 0.781 and the byte 48; a flat texel gives 128.
      const float gy = -1.6f * (h(r + 1, c) - h(r - 1, c));
      const float gx = -1.6f * (h(r, c + 1) - h(r, c - 1));
      // Scales the vector (gx, gy, 1) to unit length. Its third part is not stored, since it
      // follows from the other two.
      const float k = 1.0f / std::sqrt(gx * gx + gy * gy + 1.0f);
      std::uint8_t* texel = &bytes[(static_cast<std::size_t>(r) * n + c) * 4];
      texel[0] = 128;
      texel[1] = static_cast<std::uint8_t>(std::lroundf((gy * k * 0.5f + 0.5f) * 255.0f));
      texel[2] = 128;
      texel[3] = static_cast<std::uint8_t>(std::lroundf((gx * k * 0.5f + 0.5f) * 255.0f));
    }
  }
  return CreateOneLevel(textures, "survival_stipple", n, n, bytes);
}

// --------------------------------------------------------------- blood pool

constexpr int kPoolSize = 512;

// Builds a signed height, positive inside the pool and around 0 at its outline, lays the splashes
// over it and derives colour and opacity from the result. The noise seeds are b + 71 to b + 76;
// the stride of 13 keeps the seeds of different variants apart (71 to 76, then 84 to 89).
std::vector<float> PaintBloodPool(int variant) {
  constexpr int n = kPoolSize;
  const int b = 13 * variant;
  std::vector<float> height(static_cast<std::size_t>(n) * n);
  for (int row = 0; row < n; ++row) {
    const float y = Centred(row, n);
    for (int col = 0; col < n; ++col) {
      const float x = Centred(col, n);
      // The point is displaced by noise before its radius is measured, which bends the outline;
      // noise between 0 and 1 moves it by at most 0.17.
      const float px = x + 0.34f * (Fbm(1.7f * x + 3.0f, 1.7f * y, b + 71) - 0.5f);
      const float py = y + 0.34f * (Fbm(1.7f * x, 1.7f * y + 7.0f, b + 72) - 0.5f);
      const float r = std::sqrt(px * px + py * py);
      const float a = std::atan2(py, px);
      // Noise is read along a circle rather than by the angle itself, so the outline closes
      // without a step where atan2 jumps from pi to -pi.
      const float edge = Fbm(2.3f * std::cos(a) + 5.0f, 2.3f * std::sin(a), b + 73);
      // Positive inside: with `edge` at 0.5 the outline lies at radius 0.5, with 0.7 at 0.5 + 0.68
      // x 0.2 = 0.636.
      const float d = 0.5f + 0.68f * (edge - 0.5f) - r;
      height[static_cast<std::size_t>(row) * n + col] = 1.6f * d + 0.16f * (Fbm(11.0f * x, 11.0f * y, b + 74) - 0.5f) +
                                                        0.05f * (Fbm(37.0f * x, 37.0f * y, b + 75) - 0.5f);
    }
  }
  // Splashes: stretched drops thrown outwards along their angle.
  std::uint32_t s = static_cast<std::uint32_t>(b) + 725076u;
  for (int splash = 0; splash < 46; ++splash) {
    const float p = kTwoPi * Unit(StepA(s));
    const std::uint32_t t = StepB(s);
    // The square root favours the outer part of the ring: a draw of 0.25 gives 0.55 + 0.38 x 0.5 =
    // 0.74.
    const float q = 0.55f + 0.38f * std::sqrt(Unit(t));
    const float e1 = Unit(StepA(t));
    const float e2 = Unit(StepB(t));
    // The product of two draws makes small drops more frequent than large ones, and the last
    // factor shrinks those farther out: 0.77 at q = 0.55, 0.542 at q = 0.93.
    const float w = (0.006f + 0.026f * e1 * e2) * (1.1f - 0.6f * q);
    s = StepC(t);
    const float k = 1.0f + 2.6f * Unit(s);
    const float cosP = std::cos(p);
    const float sinP = std::sin(p);
    const float centreX = q * cosP;
    const float centreY = q * sinP;
    const int cx = static_cast<int>((0.5f * centreX + 0.5f) * n);
    const int cy = static_cast<int>((0.5f * centreY + 0.5f) * n);
    // Half the drop's length in texels. Its rim lies at 2 x k x w in centred units, and one such
    // unit is n / 2 texels: k = 2 and w = 0.01 reach 0.04, or 10.24 texels, cut to 10. The margin
    // of 3 in the loops covers the cut, and the long axis bounds both directions because a drop
    // may point anywhere.
    const int e = static_cast<int>(k * w * n);
    for (int row = std::max(0, cy - e - 3); row < std::min(n, cy + e + 3); ++row) {
      const float dy = Centred(row, n) - centreY;
      for (int col = std::max(0, cx - e - 3); col < std::min(n, cx + e + 3); ++col) {
        const float dx = Centred(col, n) - centreX;
        // Turns the offset into the drop's own axes: `along` points away from the image centre,
        // and dividing it by k below stretches the drop that way.
        const float along = dx * cosP + dy * sinP;
        const float across = dy * cosP - dx * sinP;
        const float dd = std::sqrt(across * across + along * along / (k * k)) / (2.0f * w);
        float& h = height[static_cast<std::size_t>(row) * n + col];
        // The maximum keeps a splash from lowering the pool it falls on. Past the rim (dd > 1) the
        // term is negative, which the opacity step turns transparent.
        h = std::max(h, 0.25f * (1.0f - dd));
      }
    }
  }
  std::vector<float> pixels(static_cast<std::size_t>(n) * n * 4);
  for (int row = 0; row < n; ++row) {
    const float fy = (static_cast<float>(row) + 0.5f) / n;
    for (int col = 0; col < n; ++col) {
      const float fx = (static_cast<float>(col) + 0.5f) / n;
      const float h = height[static_cast<std::size_t>(row) * n + col];
      const float l = Clamp01(2.4f * h);
      const float noise = Fbm(24.0f * fx, 24.0f * fy, b + 76);
      // Thin blood is the brighter red (0.11), thick blood the darker (0.03); `l` reaches 1 at a
      // height of about 0.42.
      const float red = (0.11f * (1.0f - l) + 0.03f * l) * (0.82f + 0.36f * noise);
      // Six texels on each side (0.012 x 512 = 6.1) are forced transparent, so a splash near the
      // edge does not touch the image's border.
      const bool border = std::min({fx, 1.0f - fx, fy, 1.0f - fy}) < 0.012f;
      float* texel = &pixels[(static_cast<std::size_t>(row) * n + col) * 4];
      texel[0] = red;
      texel[1] = 0.07f * red;
      texel[2] = 0.06f * red;
      // A steep ramp about height 0: opacity is 0.5 there, full from 1/180 up and zero from -1/180
      // down, which gives a narrow soft outline.
      texel[3] = border ? 0.0f : Clamp01(90.0f * h + 0.5f);
    }
  }
  return pixels;
}

// ------------------------------------------------------------------- facade

constexpr int kFacadeSize = 512;

// The image covers 6 x 6 units with a window every 3 units, so two by two windows. Colours are
// linear; MakeFacadeTexture encodes them.
std::vector<float> PaintFacade() {
  constexpr int n = kFacadeSize;
  std::vector<float> pixels(static_cast<std::size_t>(n) * n * 4);
  for (int i = 0; i < n; ++i) {
    const float y = (static_cast<float>(i) + 0.5f) / n * 6.0f;
    const int board = static_cast<int>(y / 0.075f);
    // Odd rows are shifted by half a board length (0.22), so the upright joints of neighbouring
    // rows do not line up.
    const float shift = (board & 1) != 0 ? 0.11f : 0.0f;
    const float fy = std::fmod(y, 3.0f);
    for (int j = 0; j < n; ++j) {
      const float x = (static_cast<float>(j) + 0.5f) / n * 6.0f;
      const float xs = x + shift;
      const float fx = std::fmod(x, 3.0f);
      float rgb[3];
      // The window is tested first, then the strip beside it, then the joints, so that board
      // joints do not run across either.
      if (fy > 1.0f && fy < 2.6f && fx > 0.9f && fx < 2.1f) {
        const float w = 0.8f + 0.4f * Fbm(3.0f * x, 3.0f * y, 3);
        rgb[0] = w * 0.006f;
        rgb[1] = w * 0.006f;
        rgb[2] = w * 0.007f;
      } else {
        const float shade = 0.75f + 0.5f * Fbm(0.6f * x, 0.6f * y, 7);
        if (fy > 0.88f && fy <= 1.0f && fx > 0.8f && fx < 2.2f) {
          rgb[0] = shade * 0.09f;
          rgb[1] = shade * 0.085f;
          rgb[2] = shade * 0.08f;
        } else if (std::fmod(y, 0.075f) < 0.01f || std::fmod(xs, 0.22f) < 0.01f) {
          rgb[0] = 0.06f * shade;
          rgb[1] = 0.055f * shade;
          rgb[2] = 0.05f * shade;
        } else {
          // One hash per board gives its whole face one tone. The cell comes from the shifted
          // `xs`, as the joints do: x = 0.15 is cell 0 in an even row but cell 1 (0.26 / 0.22) in
          // an odd one.
          const float m = 0.85f + 0.3f * LatticeHash(static_cast<int>(xs / 0.22f), board, 11);
          rgb[0] = m * 0.06f * shade;
          rgb[1] = m * 0.036f * shade;
          rgb[2] = m * 0.028f * shade;
        }
      }
      float* texel = &pixels[(static_cast<std::size_t>(i) * n + j) * 4];
      texel[0] = rgb[0];
      texel[1] = rgb[1];
      texel[2] = rgb[2];
      texel[3] = 1.0f;
    }
  }
  return pixels;
}

// -------------------------------------------------------------------- flash

struct FlashRay {
  float centre, length, width;
};

std::array<FlashRay, 7> FlashRays() {
  std::array<FlashRay, 7> rays{};
  for (int k = 0; k < 7; ++k) {
    // For hash values from 0 to 1 a ray moves by at most 0.6 of the step between rays, so the rays
    // keep their order and a gap of at least 0.4 of a step.
    rays[k].centre = kTwoPi * (static_cast<float>(k) + 0.6f * LatticeHash(k, 1, 77)) / 7.0f;
    rays[k].length = 0.55f + 0.45f * LatticeHash(k, 2, 77);
    rays[k].width = 0.16f + 0.14f * LatticeHash(k, 3, 77);
  }
  return rays;
}

// The flame colour: linear between four stops over o in [0, 1].
void FlashColour(float o, float* rgb) {
  static constexpr float kStops[4][3] = {{0.75f, 0.16f, 0.04f}, {1.0f, 0.48f, 0.14f}, {1.0f, 0.78f, 0.38f},
                                         {1.0f, 0.96f, 0.86f}};
  static constexpr float kAt[4] = {0.0f, 0.33f, 0.66f, 1.0f};
  // The glowing core can push o over 1; without the cap the last segment would be extended beyond
  // its end colour.
  o = std::min(o, 1.0f);
  int seg = 0;
  while (seg < 2 && o > kAt[seg + 1]) ++seg;
  // For o = 0.5 the segment is 1 and t = 0.17 / 0.33 = 0.515, so green is 0.48 + 0.3 x 0.515 =
  // 0.635.
  const float t = (o - kAt[seg]) / (kAt[seg + 1] - kAt[seg]);
  for (int c = 0; c < 3; ++c) rgb[c] = kStops[seg][c] + (kStops[seg + 1][c] - kStops[seg][c]) * t;
}

// View 0 is a star on a square image; other views are a flame along a strip of half the height.
// The size is returned through the references and is needed to read the pixels.
std::vector<float> PaintFlash(int view, int& width, int& height) {
  width = 128;
  height = view == 0 ? 128 : 64;
  const std::array<FlashRay, 7> rays = FlashRays();
  std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      float alpha = 0.0f;
      float o = 0.0f;
      if (view == 0) {
        const float x = Centred(col, width);
        const float y = Centred(row, height);
        const float rho = std::sqrt(x * x + y * y);
        const float a = std::atan2(y, x);
        // The least reach of the flame, which fills the gaps between the rays.
        float star = 0.22f;
        for (const FlashRay& ray : rays) {
          // The remainder brings the angle to the nearest turn: a = -0.1 against a centre of 6.0
          // differs by 0.18, not by -6.1. Without it a ray would be cut where atan2 changes sign.
          const float off = std::remainder(a - ray.centre, kTwoPi) / ray.width;
          star = std::max(star, ray.length * std::exp(-off * off));
        }
        const float r = (0.8f + 0.4f * Fbm(2.5f * std::cos(a) + 3.0f, 2.5f * std::sin(a) + 3.0f, 11)) * star;
        // Full up to a quarter of the reach, then falling to 0 at r. The floor of 0.22 in `star`
        // keeps r above 0 for the division.
        const float t = Clamp01((r - rho) / (0.75f * r));
        const float g = 0.65f + 0.35f * Fbm(9.0f * rho, 4.0f * a, 23);
        const float core = std::exp(-40.0f * rho * rho);
        alpha = Clamp01(t * t * g + core);
        o = std::max(0.0f, (1.0f - rho / std::max(0.001f, r)) * 0.85f * g + core);
      } else {
        const float u = (static_cast<float>(col) + 0.5f) / width;
        const float a = std::fabs(Centred(row, height));
        // Half the flame's height along the strip: it opens quickly from u = 0 and tapers to
        // nothing towards u = 1. Halfway noise at u = 0.25 gives about 0.79. Texel centres keep u
        // strictly between 0 and 1, so both powers have positive bases.
        const float f =
            (0.7f + 0.6f * Fbm(5.0f * u, 0.5f, 31)) * 1.75f * std::pow(u, 0.38f) * std::pow(1.0f - u, 0.95f);
        // The lower bound guards the division near the tip, where f comes close to 0.
        const float t = Clamp01((f - a) / std::max(0.001f, 0.7f * f));
        const float g = 0.6f + 0.4f * Fbm(12.0f * u, 3.0f * a, 47);
        const float core = std::exp(-(5.0f * u) * (5.0f * u)) * std::exp(-12.0f * a * a);
        alpha = Clamp01(std::sqrt(1.0f - u) * t * g + core);
        o = std::max(0.0f, (1.0f - a / std::max(0.001f, f)) * 0.9f * (1.0f - u) * g + core);
      }
      float* texel = &pixels[(static_cast<std::size_t>(row) * width + col) * 4];
      FlashColour(o, texel);
      texel[3] = alpha;
    }
  }
  return pixels;
}

// --------------------------------------------------------------------- mist

std::vector<float> PaintBloodMist() {
  constexpr int width = 128;
  constexpr int height = 64;
  struct Blob {
    float x, y, r, weight;
  };
  std::array<Blob, 7> blobs{};
  for (int k = 0; k < 7; ++k) {
    // The blobs run from x = -0.62 to 0.68 before their jitter; along the way they spread wider in
    // y, shrink and weigh less (1 down to 0.61), which thins the cloud out to the right.
    blobs[k].x = -0.62f + 0.2166667f * k + 0.12f * (LatticeHash(k, 1, 33) - 0.5f);
    blobs[k].y = (0.15f + 0.075f * k) * (LatticeHash(k, 2, 33) - 0.5f);
    blobs[k].r = 0.42f - 0.04f * k + 0.08f * LatticeHash(k, 3, 33);
    blobs[k].weight = 1.0f - 0.45f * k / 7.0f;
  }
  std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int row = 0; row < height; ++row) {
    const float y = Centred(row, height);
    for (int col = 0; col < width; ++col) {
      const float x = Centred(col, width);
      float sum = 0.0f;
      for (const Blob& blob : blobs) {
        const float bx = (x - blob.x) / blob.r;
        const float by = (y - blob.y) / blob.r;
        sum += blob.weight * std::exp(-1.6f * (bx * bx + by * by));
      }
      const float p = x + 0.8f;
      // Streaks fan out from x = -0.8. The bound keeps the angle within a quarter turn for texels
      // left of that point, and the factor with p / 0.3 below removes their streaks.
      const float a = std::atan2(y, std::max(0.001f, p));
      // Only noise above 0.55 makes a streak, and squaring `s` below thins it further.
      const float s = Clamp01(3.0f * (Fbm(22.0f * a + 3.0f, 1.5f * p, 13) - 0.55f));
      const float streak =
          0.55f * std::exp(-6.0f * a * a) * Clamp01(p / 0.3f) * Clamp01((1.9f - p) / 0.6f) * s * s;
      const float cloud = 0.95f * sum * (0.45f + 0.55f * Fbm(3.0f * x + 7.0f, 3.0f * y + 7.0f, 91)) *
                          (0.7f + 0.3f * Fbm(9.0f * x, 9.0f * y, 57));
      // Brings the opacity down towards the four edges, over 0.12 across and 0.2 up and down, so
      // that the cloud does not end in a straight cut.
      const float fade = Clamp01((1.0f - std::fabs(x)) / 0.12f) * Clamp01((1.0f - std::fabs(y)) / 0.2f);
      const float grey = 0.75f + 0.25f * Fbm(6.0f * x + 2.0f, 6.0f * y, 21);
      float* texel = &pixels[(static_cast<std::size_t>(row) * width + col) * 4];
      texel[0] = grey;
      texel[1] = grey;
      texel[2] = grey;
      texel[3] = Clamp01((cloud + streak) * fade);
    }
  }
  return pixels;
}

// ---------------------------------------------------------- glow and shadows

// A size x size image whose texel is `paint(x, y, texel)` at centred x, y.
template <typename Paint>
std::vector<float> PaintSquare(int size, Paint paint) {
  // Starts at zero, so a channel that `paint` leaves alone stays 0.
  std::vector<float> pixels(static_cast<std::size_t>(size) * size * 4);
  for (int row = 0; row < size; ++row) {
    for (int col = 0; col < size; ++col) {
      paint(Centred(col, size), Centred(row, size), &pixels[(static_cast<std::size_t>(row) * size + col) * 4]);
    }
  }
  return pixels;
}

}  // namespace

// Nothing here removes an image again, so the store grows with each texture made. Only its
// construction is guarded against concurrent use; adding to it is not.
std::deque<std::vector<std::uint8_t>>& GeneratedPixels() {
  static std::deque<std::vector<std::uint8_t>> pixels;  // made once, also under concurrent first use
  return pixels;
}

std::uint32_t MakeSolidTexture(TextureTable& textures, std::string_view name, int r, int g, int b) {
  // A second call with the same name returns the first texture even when the colour differs.
  if (const std::uint32_t found = textures.Find(name); Found(found)) return found;
  // Components must lie within 0 to 255: the cast keeps the low eight bits, so 256 would become 0.
  std::vector<std::uint8_t>& bytes = GeneratedPixels().emplace_back(std::vector<std::uint8_t>{
      static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255});
  return CreateOneLevel(textures, name, 1, 1, bytes);
}

std::uint32_t MakeSrmTexture(TextureTable& textures, std::string_view name, float a, float b, float c) {
  // Cuts instead of rounding: 0.5 gives 127 where LinearByte gives 128. Inputs belong in 0 to 1,
  // since nothing clamps them.
  return MakeSolidTexture(textures, "survival_srm_" + std::string(name), static_cast<int>(a * 255.0f),
                          static_cast<int>(b * 255.0f), static_cast<int>(c * 255.0f));
}

std::uint32_t UploadMipChain(TextureTable& textures, std::string_view name, int width, int height,
                             std::vector<float> pixels) {
  // When the name is found, `pixels` is dropped without a check of its size.
  if (const std::uint32_t found = textures.Find(name); Found(found)) return found;
  return LinearChain(textures, name, width, height, std::move(pixels));
}

std::uint32_t MakeStippleTexture(TextureTable& textures) {
  // The name must match the one PaintStipple creates the texture under; if they differed, each
  // call would miss and paint again.
  if (const std::uint32_t found = textures.Find("survival_stipple"); Found(found)) return found;
  return PaintStipple(textures);
}

std::uint32_t MakeBloodPoolTexture(TextureTable& textures, int variant) {
  const std::string name = fmt::format("survival_blood_pool_{}", variant);
  if (const std::uint32_t found = textures.Find(name); Found(found)) return found;
  // Calls LinearChain rather than UploadMipChain because the lookup is done above, before the
  // costly painting.
  return LinearChain(textures, name, kPoolSize, kPoolSize, PaintBloodPool(variant));
}

std::uint32_t MakeFacadeTexture(TextureTable& textures) {
  if (const std::uint32_t found = textures.Find("survival_facade"); Found(found)) return found;
  // The sRGB form keeps the dark tones apart: the glass value 0.006 becomes byte 18, where
  // LinearByte would give 2. Alpha carries no colour and is set opaque.
  return CreateChain(textures, "survival_facade", gpu::Format::R8G8B8A8_SRGB, kFacadeSize, kFacadeSize, PaintFacade(),
                     [](float v, int channel) { return channel == 3 ? std::uint8_t{255} : SrgbByte(v); });
}

std::uint32_t MakeFlashTexture(TextureTable& textures, int view) {
  const char* name = view == 0 ? "survival_flash_front" : "survival_flash_side";
  if (const std::uint32_t found = textures.Find(name); Found(found)) return found;
  int width = 0;
  int height = 0;
  // Painted in a statement of its own because it sets width and height; as an argument of the call
  // below it might be evaluated after they were read.
  std::vector<float> pixels = PaintFlash(view, width, height);
  return LinearChain(textures, name, width, height, std::move(pixels));
}

std::uint32_t MakeBloodMistTexture(TextureTable& textures) {
  if (const std::uint32_t found = textures.Find("survival_blood_mist"); Found(found)) return found;
  // The size must equal the one PaintBloodMist paints, or CreateChain refuses the image and
  // returns 0.
  return LinearChain(textures, "survival_blood_mist", 128, 64, PaintBloodMist());
}

std::uint32_t MakeFlareGlowTexture(TextureTable& textures) {
  if (const std::uint32_t found = textures.Find("survival_flare_glow"); Found(found)) return found;
  return LinearChain(textures, "survival_flare_glow", 128, 128, PaintSquare(128, [](float x, float y, float* t) {
                          const float rho = std::sqrt(x * x + y * y);
                          // A wide, a middle and a tight falloff added together; they sum to 1.9
                          // at the centre, which the clamp below cuts to 1, and to about 0.34 at
                          // half the radius.
                          const float glow = 0.25f * std::exp(-2.4f * rho) + 0.65f * std::exp(-3.8f * rho * rho) +
                                             std::exp(-18.0f * rho * rho);
                          // The fade is 1 up to radius 0.82 and 0 from radius 1, so the corners of
                          // the square stay black and transparent.
                          const float v = Clamp01(Smoothstep(Clamp01((1.0f - rho) / 0.18f)) * glow);
                          t[0] = t[1] = t[2] = t[3] = v;
                        }));
}

std::uint32_t MakeContactTexture(TextureTable& textures) {
  if (const std::uint32_t found = textures.Find("survival_contact"); Found(found)) return found;
  return LinearChain(textures, "survival_contact", 64, 64, PaintSquare(64, [](float x, float y, float* t) {
                          const float rho = std::sqrt(x * x + y * y);
                          t[0] = t[1] = t[2] = 0.0f;
                          // Opacity goes from 1 in the middle through 0.33 at half the radius to 0
                          // at radius 1. The cap on rho covers the corners, where Smoothstep would
                          // turn back and darken them again.
                          t[3] = std::pow(1.0f - Smoothstep(std::min(rho, 1.0f)), 1.6f);
                        }));
}

std::uint32_t MakeCarContactTexture(TextureTable& textures) {
  if (const std::uint32_t found = textures.Find("survival_car_contact"); Found(found)) return found;
  return LinearChain(textures, "survival_car_contact", 64, 64, PaintSquare(64, [](float x, float y, float* t) {
                          // The larger of the two distances makes square outlines: full opacity up
                          // to 0.85, half at 0.925, none at the edge.
                          const float edge = Clamp01((std::max(std::fabs(x), std::fabs(y)) - 0.85f) / 0.15f);
                          t[0] = t[1] = t[2] = 1.0f;
                          t[3] = 1.0f - Smoothstep(edge);
                        }));
}

// The texture manager's forms.
std::uint32_t MakeSrmTexture(TextureManager& textures, std::string_view name, float a, float b, float c) {
  // The adapter lives for this call only. Passing `table` selects the form above; passing
  // `textures` on would call this function again without end.
  ManagerTextureTable table(textures);
  return MakeSrmTexture(table, name, a, b, c);
}
std::uint32_t MakeSolidTexture(TextureManager& textures, std::string_view name, int r, int g, int b) {
  ManagerTextureTable table(textures);
  return MakeSolidTexture(table, name, r, g, b);
}
std::uint32_t UploadMipChain(TextureManager& textures, std::string_view name, int width, int height,
                             std::vector<float> pixels) {
  ManagerTextureTable table(textures);
  // Moved on, so the float image is not copied on its way through the two forms.
  return UploadMipChain(table, name, width, height, std::move(pixels));
}
std::uint32_t MakeStippleTexture(TextureManager& textures) {
  ManagerTextureTable table(textures);
  return MakeStippleTexture(table);
}
std::uint32_t MakeBloodPoolTexture(TextureManager& textures, int variant) {
  ManagerTextureTable table(textures);
  return MakeBloodPoolTexture(table, variant);
}
std::uint32_t MakeFacadeTexture(TextureManager& textures) {
  ManagerTextureTable table(textures);
  return MakeFacadeTexture(table);
}
std::uint32_t MakeFlashTexture(TextureManager& textures, int view) {
  ManagerTextureTable table(textures);
  return MakeFlashTexture(table, view);
}
std::uint32_t MakeBloodMistTexture(TextureManager& textures) {
  ManagerTextureTable table(textures);
  return MakeBloodMistTexture(table);
}
std::uint32_t MakeFlareGlowTexture(TextureManager& textures) {
  ManagerTextureTable table(textures);
  return MakeFlareGlowTexture(table);
}
std::uint32_t MakeContactTexture(TextureManager& textures) {
  ManagerTextureTable table(textures);
  return MakeContactTexture(table);
}
std::uint32_t MakeCarContactTexture(TextureManager& textures) {
  ManagerTextureTable table(textures);
  return MakeCarContactTexture(table);
}

}  // namespace hv::game::survival_materials
