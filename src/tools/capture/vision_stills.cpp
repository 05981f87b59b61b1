/*
 * Turns a raw screenshot into a finished still in one pass over float RGB buffers: decode, crop
 * and scale, tone, blur, grain, mount on paper, cut the torn outline, write the PNG.
 * MakeVisionStill runs that chain for one picture, and MakeSurvivalVisionStills repeats it over
 * the table of vision names. One 32-bit noise state is threaded by reference through grain, paper,
 * scratches and tear, so each step's draws depend on how many were made before it. Adding,
 * dropping or reordering a draw changes everything random that follows in that still. Tone and
 * Soften draw nothing.
 */
#include "tools/capture/vision_stills.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/image/image_decode.h"
#include "tools/capture/survival_visions.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace hv::capture {
namespace fs = std::filesystem;

namespace {

// Scales a 24-bit integer into [0, 1). A float holds 24 significant bits, so Unit24 is exact and
// its largest value, 16777215 / 16777216, does not round up to 1.
constexpr float kTwoPow24 = 1.0f / 16777216.0f;
// Leaves 64 pixels of paper on the left and right (64 + 640 + 64 = 768), 62 above and 82 below.
// The deepest tear is 46.08 pixels plus a 1.5-pixel soft edge, so it stays clear of the photo.
constexpr int kPhotoLeft = 64;
constexpr int kPhotoTop = 62;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Unit24(std::uint32_t h) { return static_cast<float>(h >> 8) * kTwoPow24; }

// The four hashes of one noise step, in their order.
std::array<std::uint32_t, 4> NoiseHashes(std::uint32_t s) {
  // Unsigned arithmetic wraps modulo 2^32, which the hashes rely on. The order matters to the
  // callers: VisionNoise carries on from the fourth hash, Tear from the second.
  return {s * 1664525u + 1013904223u, s * 389569705u + 1196435762u, s * 2940799637u - 775096599u,
          s * 158984081u - 1426500812u};
}

// The whole shot as tight 8-bit RGB rows; false when it does not decode.
bool LoadShotRgb(const fs::path& shot, std::vector<std::uint8_t>& rgb, int& width, int& height) {
  std::ifstream in(shot, std::ios::binary);
  if (!in) return false;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  MipLevels levels;
  std::uint32_t w = 0, h = 0;
  std::string error;
  const EncodedImage encoded{bytes.data(), bytes.size()};
  if (!encoded.Decode(false, kMaxImageDimension, levels, w, h, error, false) || levels.empty() || w == 0 || h == 0) {
    return false;
  }
  // Level 0 is read as four bytes per pixel; its alpha is dropped.
  const std::vector<std::uint8_t>& rgba = levels[0];
  rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i) {
    rgb[i * 3 + 0] = rgba[i * 4 + 0];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// Levels the photo at its 98.5th percentile, then the vignette and the faded
// instant-film tones.
void Tone(std::vector<float>& photo) {
  // A copy, because nth_element reorders its input and the photo must keep its pixels in place.
  // All three channels are ranked together, so a single divisor levels them and hues are kept.
  std::vector<float> sorted = photo;
  // With 640 x 880 x 3 = 1689600 values this is index 1664256; the values above it clip to 1 after
  // the division.
  const std::size_t index = sorted.size() * 985 / 1000;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
  // The floor keeps an all-black shot from dividing by zero.
  const float norm = std::max(sorted[index], 0.001f);
  sorted = {};
  // Emptying a vector keeps its capacity; this asks for the storage back before the long loop.
  sorted.shrink_to_fit();
  for (int y = 0; y < kPhotoHeight; ++y) {
    // The vignette is centred at (320, 369.6), above the photo's middle row of 440, so the bottom
    // darkens more than the top.
    const float dy = (static_cast<float>(y) - 369.6f) / 580.8f;
    for (int x = 0; x < kPhotoWidth; ++x) {
      const float dx = (static_cast<float>(x) - 320.0f) / 396.8f;
      // Full brightness holds out to a scaled distance of 0.2, then falls off. The top left corner
      // lies at about 1.03 and keeps about 0.07; the bottom right lies at about 1.19 and is nearly
      // black.
      const float v = std::pow(Clamp01(1.2f - std::sqrt(dx * dx + dy * dy)), 1.5f);
      float* p = &photo[(static_cast<std::size_t>(y) * kPhotoWidth + x) * 3];
      float t[3];
      // Stretches 0.04..0.90 to 0..1 before the gamma: (0.90 - 0.04) / 0.86 = 1.
      for (int c = 0; c < 3; ++c) t[c] = std::pow(Clamp01((Clamp01(p[c] / norm) * v - 0.04f) / 0.86f), 1.2f);
      // Mixes 55% of the pixel's mean with 45% of its own channel to fade the colour. Pure white
      // becomes (1.02, 0.948, 0.845) and black (0.02, 0.018, 0.015), a warm tint with lifted
      // blacks. Red may pass 1 here; AddGrain clamps it.
      const float m = 0.55f * (t[0] + t[1] + t[2]) / 3.0f;
      p[0] = 0.45f * t[0] + m + 0.02f;
      p[1] = (0.45f * t[1] + m) * 0.93f + 0.018f;
      p[2] = (0.45f * t[2] + m) * 0.83f + 0.015f;
    }
  }
}

// The five-tap blur, rows into `scratch`, then columns back into `photo`;
// samples past an edge take the edge pixel.
void Soften(std::vector<float>& photo, std::vector<float>& scratch) {
  // The weights add up to 1, so flat areas keep their brightness.
  static constexpr float kWeights[5] = {0.06f, 0.24f, 0.40f, 0.24f, 0.06f};
  for (int y = 0; y < kPhotoHeight; ++y) {
    for (int x = 0; x < kPhotoWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int k = -2; k <= 2; ++k) {
          const int sx = std::clamp(x + k, 0, kPhotoWidth - 1);
          sum += kWeights[k + 2] * photo[(static_cast<std::size_t>(y) * kPhotoWidth + sx) * 3 + c];
        }
        // Written to a second buffer of the photo's size, since blurring in place would feed
        // finished pixels into the taps of their right-hand neighbours.
        scratch[(static_cast<std::size_t>(y) * kPhotoWidth + x) * 3 + c] = sum;
      }
    }
  }
  for (int y = 0; y < kPhotoHeight; ++y) {
    for (int x = 0; x < kPhotoWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int k = -2; k <= 2; ++k) {
          const int sy = std::clamp(y + k, 0, kPhotoHeight - 1);
          sum += kWeights[k + 2] * scratch[(static_cast<std::size_t>(sy) * kPhotoWidth + x) * 3 + c];
        }
        photo[(static_cast<std::size_t>(y) * kPhotoWidth + x) * 3 + c] = sum;
      }
    }
  }
}

// Draws once per pixel and adds the same amount to its three channels, so the grain is grey. The
// clamp also brings the photo into [0, 1], which Mount copies unchanged and Tear needs for its
// byte conversion.
void AddGrain(std::vector<float>& photo, std::uint32_t& state) {
  for (std::size_t i = 0; i < photo.size(); i += 3) {
    const float n = 0.045f * VisionNoise(state);
    for (int c = 0; c < 3; ++c) photo[i + c] = Clamp01(photo[i + c] + n);
  }
}

// The paper, darker within 60 pixels of its border, with the photo mounted
// on it and three light scratches across the whole height.
std::vector<float> Mount(const std::vector<float>& photo, std::uint32_t& state) {
  std::vector<float> canvas(static_cast<std::size_t>(kStillWidth) * kStillHeight * 3);
  for (int y = 0; y < kStillHeight; ++y) {
    for (int x = 0; x < kStillWidth; ++x) {
      // Distance to the nearest border, 0 on the outermost pixels. The paper factor is 0.72 there,
      // 0.86 at 30 pixels and 1 from 60 inwards.
      const int d = std::min({x, kStillWidth - 1 - x, y, kStillHeight - 1 - y});
      const float h = 0.72f + 0.28f * Clamp01(static_cast<float>(d) / 60.0f);
      // Drawn for the pixels the photo will cover as well; skipping them would shift the scratches
      // and the tear.
      const float n = 0.04f * VisionNoise(state);
      float* p = &canvas[(static_cast<std::size_t>(y) * kStillWidth + x) * 3];
      p[0] = Clamp01(n + 0.5f * h);
      p[1] = Clamp01(n + 0.48f * h);
      p[2] = Clamp01(n + 0.43f * h);
    }
  }
  for (int y = 0; y < kPhotoHeight; ++y) {
    std::copy_n(&photo[static_cast<std::size_t>(y) * kPhotoWidth * 3], kPhotoWidth * 3,
                &canvas[(static_cast<std::size_t>(y + kPhotoTop) * kStillWidth + kPhotoLeft) * 3]);
  }
  for (int i = 0; i < 3; ++i) {
    // Columns 40 to 719; a draw of 0.5 gives 380. The scratches come after the photo is copied in,
    // so they run across it too.
    const int column = 40 + static_cast<int>(VisionUniform(state) * 680.0f);
    for (int y = 0; y < kStillHeight; ++y) {
      float* p = &canvas[(static_cast<std::size_t>(y) * kStillWidth + column) * 3];
      for (int c = 0; c < 3; ++c) p[c] = std::min(p[c] + 0.06f, 1.0f);
    }
  }
  return canvas;
}

// The canvas cut along the torn outline into 8-bit RGBA: two sides torn
// deep, the others nibbled, a 1.5-pixel soft edge.
std::vector<std::uint8_t> Tear(const std::vector<float>& canvas, std::uint32_t& state) {
  const std::array<std::uint32_t, 4> h = NoiseHashes(state);
  const int first = static_cast<int>(Unit24(h[0]) * 4.0f) % 4;
  state = h[1];
  const int step = static_cast<int>(Unit24(h[1]) * 3.0f) % 3;
  // The offset from the first side is 1 to 3, so the two deep sides always differ: first 3 and
  // step 1 give (3 + 1 + 1) % 4 = 1. Sides count clockwise from the top: 0 top, 1 right, 2 bottom,
  // 3 left.
  const int second = (first + step + 1) % 4;
  std::array<std::vector<float>, 4> sides;
  for (int side = 0; side < 4; ++side) {
    const bool deep = side == first || side == second;
    // Deep sides cut 11.52 to 46.08 pixels in, the others about 2.3 to 9.2.
    sides[side] = TornEdgeProfile(deep ? 46.08f : 9.216f, state);
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kStillWidth) * kStillHeight * 4);
  for (int y = 0; y < kStillHeight; ++y) {
    const float fy = static_cast<float>(y) + 0.5f;
    for (int x = 0; x < kStillWidth; ++x) {
      const float fx = static_cast<float>(x) + 0.5f;
      // Each of the four distances is positive inside the outline and negative beyond the tear.
      // The profiles run clockwise round the sheet, hence the 1 - t on the bottom and left sides.
      const float top = fy - SampleProfile(sides[0], fx / kStillWidth);
      const float right = kStillWidth - fx - SampleProfile(sides[1], fy / kStillHeight);
      const float bottom = (kStillHeight - fy) - SampleProfile(sides[2], 1.0f - fx / kStillWidth);
      const float left = fx - SampleProfile(sides[3], 1.0f - fy / kStillHeight);
      const float distance = std::min({top, right, bottom, left});
      const std::size_t at = static_cast<std::size_t>(y) * kStillWidth + x;
      for (int c = 0; c < 3; ++c) rgba[at * 4 + c] = static_cast<std::uint8_t>(std::lrint(255.0f * canvas[at * 3 + c]));
      // The smallest distance sets the alpha: 0 or less is transparent, 0.75 gives 128, 1.5 and
      // more is opaque.
      rgba[at * 4 + 3] = static_cast<std::uint8_t>(std::lrint(255.0f * Clamp01(distance / 1.5f)));
    }
  }
  return rgba;
}

// The callback for stb_image_write: `context` is the vector WriteStill passes in, and each piece
// is appended, so the output may arrive in any number of calls.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// The PNG written to "<still>.part" and renamed onto `still`.
bool WriteStill(const fs::path& still, const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> png;
  if (stbi_write_png_to_func(AppendBytes, &png, kStillWidth, kStillHeight, 4, rgba.data(), kStillWidth * 4) == 0) {
    return false;
  }
  fs::path part = still;
  part.replace_extension(".part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Flushing here brings a write error to light before the rename. The enclosing block then
    // closes the file, since Windows generally refuses to rename an open one.
    if (!out.flush()) return false;
  }
  std::error_code error;
  // Replaces a still already there; a failure comes back in `error` instead of being thrown.
  fs::rename(part, still, error);
  return !error;
}

}  // namespace

// Wraps modulo 2^32: index 6 gives 3041712695. The large odd multiplier sets neighbouring indices
// far apart.
std::uint32_t VisionSeedState(std::uint32_t seedIndex) { return 17u + seedIndex * 2654435761u; }

// Four uniform values sum to a mean of 2 and a variance of 4/12, so subtracting 2 and multiplying
// by the square root of 3 gives unit variance. The result stays within about 3.46 of zero.
float VisionNoise(std::uint32_t& state) {
  const std::array<std::uint32_t, 4> h = NoiseHashes(state);
  state = h[3];
  const float sum = Unit24(h[0]) + Unit24(h[1]) + Unit24(h[2]) + Unit24(h[3]);
  return (sum - 2.0f) * 1.7320508f;
}

float VisionUniform(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return Unit24(state);
}

// Sums noise into a walk, stretches it to 0..1, smooths it over nine samples and adds jitter. The
// noise draws all come before the uniform ones.
std::vector<float> TornEdgeProfile(float amplitude, std::uint32_t& state) {
  std::vector<float> raw(kTornEdgeSamples);
  float sum = 0.0f;
  for (float& value : raw) {
    sum += VisionNoise(state);
    value = sum;
  }
  const auto [low, high] = std::minmax_element(raw.begin(), raw.end());
  // Both values are taken before the next loop rewrites `raw`, which `low` and `high` point into.
  // The floor on the span guards a walk that never moves.
  const float min = *low, span = std::max(*high - *low, 0.000001f);
  for (float& value : raw) value = (value - min) / span;
  std::vector<float> out(kTornEdgeSamples);
  for (int i = 0; i < kTornEdgeSamples; ++i) {
    float box = 0.0f;
    for (int k = -4; k <= 4; ++k) box += raw[std::clamp(i + k, 0, kTornEdgeSamples - 1)];
    box /= 9.0f;
    const float u = VisionUniform(state);
    // Cubing keeps most of the jitter small: u = 0.5 adds only about 0.019. The three terms
    // together span 0.25 to 1.
    out[i] = (0.6f * box + 0.25f + 0.15f * u * u * u) * amplitude;
  }
  return out;
}

// With 160 samples, t = 0.5 falls at 79.5, halfway between samples 79 and 80. At t = 1 `next`
// stays on the last sample; an empty profile gives 0.
float SampleProfile(const std::vector<float>& profile, float t) {
  const int n = static_cast<int>(profile.size());
  if (n == 0) return 0.0f;
  const float f = Clamp01(t) * static_cast<float>(n - 1);
  const int i = static_cast<int>(std::floor(f));
  const int next = std::min(i + 1, n - 1);
  return profile[i] + (profile[next] - profile[i]) * (f - static_cast<float>(i));
}

std::vector<float> CropToPhoto(const std::uint8_t* rgb, int width, int height) {
  std::vector<float> photo(static_cast<std::size_t>(kPhotoWidth) * kPhotoHeight * 3);
  // Shot pixels per photo pixel. The smaller ratio keeps the crop inside the shot: 1920 x 1080
  // gives 1080 / 880 = 1.227, a crop about 785 pixels wide starting at x = 567. Width and height
  // must be at least 1.
  const float k = std::min(static_cast<float>(width) / kPhotoWidth, static_cast<float>(height) / kPhotoHeight);
  const float ox = (static_cast<float>(width) - kPhotoWidth * k) / 2.0f;
  const float oy = (static_cast<float>(height) - kPhotoHeight * k) / 2.0f;
  const float maxX = static_cast<float>(width - 1), maxY = static_cast<float>(height - 1);
  for (int y = 0; y < kPhotoHeight; ++y) {
    // The halves convert between pixel centres and indices. When a small shot is enlarged the
    // first position falls below 0 (k = 0.5 gives -0.25), so it is clamped to the edge.
    const float sy = std::clamp((static_cast<float>(y) + 0.5f) * k + oy - 0.5f, 0.0f, maxY);
    const int y0 = static_cast<int>(sy);
    const int y1 = std::min(y0 + 1, height - 1);
    const float fy = sy - static_cast<float>(y0);
    for (int x = 0; x < kPhotoWidth; ++x) {
      const float sx = std::clamp((static_cast<float>(x) + 0.5f) * k + ox - 0.5f, 0.0f, maxX);
      const int x0 = static_cast<int>(sx);
      const int x1 = std::min(x0 + 1, width - 1);
      const float fx = sx - static_cast<float>(x0);
      const auto sample = [&](int px, int py, int c) {
        return static_cast<float>(rgb[(static_cast<std::size_t>(py) * width + px) * 3 + c]);
      };
      for (int c = 0; c < 3; ++c) {
        const float top = sample(x0, y0, c) + (sample(x1, y0, c) - sample(x0, y0, c)) * fx;
        const float bottom = sample(x0, y1, c) + (sample(x1, y1, c) - sample(x0, y1, c)) * fx;
        photo[(static_cast<std::size_t>(y) * kPhotoWidth + x) * 3 + c] = (top + (bottom - top) * fy) / 255.0f;
      }
    }
  }
  return photo;
}

bool MakeVisionStill(const fs::path& shot, const fs::path& still, std::uint32_t seedIndex) {
  std::vector<float> photo;
  {
    std::vector<std::uint8_t> rgb;
    int width = 0, height = 0;
    if (!LoadShotRgb(shot, rgb, width, height)) return false;
    photo = CropToPhoto(rgb.data(), width, height);
  }
  std::uint32_t state = VisionSeedState(seedIndex);
  Tone(photo);
  {
    std::vector<float> scratch(photo.size());
    Soften(photo, scratch);
  }
  // Grain follows the blur, which would otherwise smooth it away. The draws of AddGrain, Mount and
  // Tear must keep this order.
  AddGrain(photo, state);
  std::vector<float> canvas = Mount(photo, state);
  photo = {};
  const std::vector<std::uint8_t> rgba = Tear(canvas, state);
  canvas = {};
  return WriteStill(still, rgba);
}

bool MakeSurvivalVisionStills(const fs::path& folder) {
  bool all = true;
  for (std::size_t slot = 0; slot < kSurvivalVisionNames.size(); ++slot) {
    const std::string_view name = kSurvivalVisionNames[slot];
    if (name.empty()) continue;
    const fs::path shot = folder / fmt::format("{}-shot.png", name);
    const fs::path still = folder / fmt::format("{}.png", name);
    // A still made by an earlier call, whose shot is gone with it, stays as
    // it is: a second capture that only had to shoot what was missing then
    // completes the folder.
    std::error_code error;
    // When both files are there the shot wins and the still is made again.
    if (!fs::exists(shot, error) && fs::exists(still, error)) continue;
    const bool made = MakeVisionStill(shot, still, static_cast<std::uint32_t>(slot + 5));
    LogInfo("survival visions: {} {}", name, made ? "made" : "not shot");
    // The shot of a failed still is kept, so a later call can try it again.
    if (made) {
      std::error_code ignored;
      fs::remove(shot, ignored);
    }
    // One failure does not stop the loop; the remaining visions still get their stills.
    all = all && made;
  }
  return all;
}

bool SurvivalVisionsComplete(const fs::path& folder) {
  for (const std::string_view name : kSurvivalVisionNames) {
    if (name.empty()) continue;
    std::error_code error;
    // A lookup error counts as a missing still.
    if (!fs::exists(folder / fmt::format("{}.png", name), error) || error) return false;
  }
  return true;
}

}  // namespace hv::capture
