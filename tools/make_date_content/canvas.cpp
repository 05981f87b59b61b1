/*
 * Paints into a float RGBA pixel buffer and saves it as a PNG. The shape methods work out for each
 * pixel near them how much of it is covered, from a distance to the edge or a count of samples,
 * and leave the mixing to Blend; Glow goes through AddLight instead. Colour values may rise above
 * 1 while painting and are cut to 0..1 only in Rgba8, which WritePng calls. Order matters: later
 * shapes cover earlier ones, and Vignette and Grain change just what is already there.
 */
#include "canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <fstream>

namespace hv::tools {

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Clamps first, so callers may pass values outside 0..1. The slope is zero at both ends, which
// hides the joins between noise cells.
float Smooth(float t) {
  t = Clamp01(t);
  return t * t * (3.0f - 2.0f * t);
}

// Rows of the 5 x 7 block font: bit 4 is the left column.
const std::map<char, std::array<std::uint8_t, 7>>& BlockFont() {
  // Built on the first call and kept. In 'T', 0x1F fills all five columns and 0x04 just the middle
  // one. Characters without an entry are drawn as a gap.
  static const std::map<char, std::array<std::uint8_t, 7>> font = {
      {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
      {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
      {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
      {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
      {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
      {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
      {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
  };
  return font;
}

}  // namespace

// t is not clamped: a value outside 0..1 runs past x or y.
Rgba Mix(const Rgba& x, const Rgba& y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Rgba Rgb8(int r, int g, int b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// Depends on its arguments alone, so the same seed gives the same picture on each run. Negative
// coordinates are fine, as the unsigned arithmetic wraps.
float Hash01(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                    (static_cast<std::uint64_t>(y) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full ^ seed;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 33;
  // The top 24 bits fit a float exactly, so the result can be 0 but never reaches 1.
  return static_cast<float>(h >> 40) / static_cast<float>(1u << 24);
}

float ValueNoise(float x, float y, float scale, std::uint32_t seed) {
  const float fx = x / scale, fy = y / scale;
  // floor, not a plain cast: at fx = -0.5 the cell must be -1 with fraction 0.5, where a cast
  // would give cell 0 and a negative fraction.
  const auto ix = static_cast<std::int64_t>(std::floor(fx)), iy = static_cast<std::int64_t>(std::floor(fy));
  const float tx = Smooth(fx - static_cast<float>(ix)), ty = Smooth(fy - static_cast<float>(iy));
  const float a = Hash01(ix, iy, seed), b = Hash01(ix + 1, iy, seed);
  const float c = Hash01(ix, iy + 1, seed), d = Hash01(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

Canvas::Canvas(int width, int height, Rgba fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {}

// Source-over with colours not premultiplied by alpha, hence the division by outA. Half cover of
// an opaque colour on an opaque pixel gives the average of both; on a fully transparent pixel it
// gives the new colour unchanged with alpha 0.5.
void Canvas::Blend(int x, int y, const Rgba& c, float cover) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const float a = Clamp01(c.a * cover);
  if (a <= 0.0f) return;
  Rgba& d = At(x, y);
  const float outA = a + d.a * (1.0f - a);
  if (outA <= 0.0f) return;
  d.r = (c.r * a + d.r * d.a * (1.0f - a)) / outA;
  d.g = (c.g * a + d.g * d.a * (1.0f - a)) / outA;
  d.b = (c.b * a + d.b * d.a * (1.0f - a)) / outA;
  d.a = outA;
}

// Leaves alpha alone and ignores c.a. Light added to a pixel of alpha 0 is lost at the next Blend
// there, which weights the old colour by its alpha.
void Canvas::AddLight(int x, int y, const Rgba& c, float amount) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || amount <= 0.0f) return;
  Rgba& d = At(x, y);
  d.r += c.r * amount;
  d.g += c.g * amount;
  d.b += c.b * amount;
}

void Canvas::VerticalGradient(int y0, int y1, const Rgba& top, const Rgba& bottom) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, height_);
  for (int y = y0; y < y1; ++y) {
    // y1 is exclusive, so rows 0 to 4 get t = 0, 0.25, 0.5, 0.75, 1. A single row takes the top
    // colour, avoiding a division by zero.
    const Rgba c = Mix(top, bottom, y1 - y0 > 1 ? static_cast<float>(y - y0) / static_cast<float>(y1 - y0 - 1) : 0.0f);
    for (int x = 0; x < width_; ++x) Blend(x, y, c, 1.0f);
  }
}

void Canvas::RoundRect(float x0, float y0, float x1, float y1, float radius, const Rgba& c, float soft) {
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  // Half sizes of the inner box that is grown by radius to form the rounded one; radius should not
  // exceed half the shorter side.
  const float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
  const int ix0 = static_cast<int>(std::floor(x0 - soft)), ix1 = static_cast<int>(std::ceil(x1 + soft));
  const int iy0 = static_cast<int>(std::floor(y0 - soft)), iy1 = static_cast<int>(std::ceil(y1 + soft));
  for (int y = std::max(iy0, 0); y < std::min(iy1, height_); ++y) {
    for (int x = std::max(ix0, 0); x < std::min(ix1, width_); ++x) {
      const float qx = std::abs(x + 0.5f - cx) - hx, qy = std::abs(y + 0.5f - cy) - hy;
      // Signed distance to the inner box: the first term counts outside it, the second, negative,
      // inside. For x from 0 to 10 with radius 2, pixel 9 at mid height has qx = 4.5 - 3 = 1.5, so
      // d = -0.5.
      const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f);
      const float d = outside - radius;
      // Cover is one half on the edge and fades over soft pixels in total: d = -0.5 with soft 2
      // gives 0.75. The lower limit keeps soft = 0 from dividing by zero.
      Blend(x, y, c, Clamp01(0.5f - d / std::max(soft, 0.01f)));
    }
  }
}

void Canvas::Ellipse(float cx, float cy, float rx, float ry, const Rgba& c, float soft) {
  const int ix0 = static_cast<int>(std::floor(cx - rx - soft)), ix1 = static_cast<int>(std::ceil(cx + rx + soft));
  const int iy0 = static_cast<int>(std::floor(cy - ry - soft)), iy1 = static_cast<int>(std::ceil(cy + ry + soft));
  for (int y = std::max(iy0, 0); y < std::min(iy1, height_); ++y) {
    for (int x = std::max(ix0, 0); x < std::min(ix1, width_); ++x) {
      const float nx = (x + 0.5f - cx) / rx, ny = (y + 0.5f - cy) / ry;
      // A true distance for a circle only; on a flat ellipse the soft edge spreads wider along the
      // longer axis. Both radii must be above zero.
      const float d = (std::sqrt(nx * nx + ny * ny) - 1.0f) * std::min(rx, ry);
      Blend(x, y, c, Clamp01(0.5f - d / std::max(soft, 0.01f)));
    }
  }
}

void Canvas::Glow(float cx, float cy, float radius, const Rgba& c, float strength) {
  const int ix0 = static_cast<int>(cx - radius), ix1 = static_cast<int>(cx + radius) + 1;
  const int iy0 = static_cast<int>(cy - radius), iy1 = static_cast<int>(cy + radius) + 1;
  for (int y = std::max(iy0, 0); y < std::min(iy1, height_); ++y) {
    for (int x = std::max(ix0, 0); x < std::min(ix1, width_); ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
      if (d >= 1.0f) continue;
      // Falls to zero at the radius, so the glow has no rim; halfway out it has a quarter of its
      // strength.
      const float f = (1.0f - d) * (1.0f - d);
      AddLight(x, y, c, f * strength);
    }
  }
}

void Canvas::Line(float x0, float y0, float x1, float y1, float w, const Rgba& c) {
  const float dx = x1 - x0, dy = y1 - y0;
  // The lower limit lets a line of zero length come out as a round dot.
  const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
  const int ix0 = static_cast<int>(std::floor(std::min(x0, x1) - w)), ix1 = static_cast<int>(std::ceil(std::max(x0, x1) + w));
  const int iy0 = static_cast<int>(std::floor(std::min(y0, y1) - w)), iy1 = static_cast<int>(std::ceil(std::max(y0, y1) + w));
  for (int y = std::max(iy0, 0); y < std::min(iy1, height_); ++y) {
    for (int x = std::max(ix0, 0); x < std::min(ix1, width_); ++x) {
      const float px = x + 0.5f - x0, py = y + 0.5f - y0;
      // Nearest point on the segment, as a fraction of its length. Clamping it rounds the ends:
      // for a line from (0, 0) to (10, 0), a point at (12, 1) is measured from (10, 0).
      const float t = std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f);
      const float d = std::hypot(px - t * dx, py - t * dy) - w * 0.5f;
      Blend(x, y, c, Clamp01(0.5f - d));
    }
  }
}

void Canvas::Heart(float cx, float cy, float size, const Rgba& c, float soft) {
  // (x² + y² - 1)³ - x² y³ <= 0, sampled 4 x 4 per pixel.
  const int ix0 = static_cast<int>(cx - size * 1.3f), ix1 = static_cast<int>(cx + size * 1.3f) + 1;
  const int iy0 = static_cast<int>(cy - size * 1.3f), iy1 = static_cast<int>(cy + size * 1.3f) + 1;
  (void)soft;  // the edge is the 4 x 4 sampling's
  for (int y = std::max(iy0, 0); y < std::min(iy1, height_); ++y) {
    for (int x = std::max(ix0, 0); x < std::min(ix1, width_); ++x) {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const float u = (x + (sx + 0.5f) / 4.0f - cx) / size;
          // Image rows run downwards but the formula's v runs upwards, hence the minus sign. The
          // 0.1 moves the heart down a little, so that it sits about evenly around cy.
          const float v = -(y + (sy + 0.5f) / 4.0f - cy) / size + 0.1f;
          const float k = u * u + v * v - 1.0f;
          if (k * k * k - u * u * v * v * v <= 0.0f) ++inside;
        }
      }
      Blend(x, y, c, inside / 16.0f);
    }
  }
}

// Five cells per character plus one of gap, without the last gap: three characters at cell 10 take
// 170. Characters missing from the font count too.
float Canvas::BlockTextWidth(const std::string& text, float cell) {
  return text.empty() ? 0.0f : static_cast<float>(text.size()) * 6.0f * cell - cell;
}

float Canvas::BlockText(float x, float y, const std::string& text, float cell, const Rgba& c) {
  const auto& font = BlockFont();
  float pen = x;
  for (const char ch : text) {
    if (const auto it = font.find(ch); it != font.end()) {
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if ((it->second[row] >> (4 - col) & 1) == 0) continue;
          const float px = pen + col * cell, py = y + row * cell;
          // Blocks are 2% larger than their cell so that neighbours overlap.
          RoundRect(px, py, px + cell * 1.02f, py + cell * 1.02f, cell * 0.3f, c, 1.2f);
        }
      }
    }
    // Outside the font check, so a space or unknown character still advances the pen.
    pen += 6.0f * cell;
  }
  return pen - x - cell;
}

void Canvas::Vignette(float strength) {
  const float cx = width_ * 0.5f, cy = height_ * 0.5f;
  const float r = std::hypot(cx, cy);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
      // d is the distance from the centre, about 1 in the corners. The inner 35% stays as it is;
      // at d = 0.675 a strength of 0.4 leaves a factor of 0.8.
      const float f = 1.0f - strength * Smooth((d - 0.35f) / 0.65f);
      Rgba& p = At(x, y);
      p.r *= f;
      p.g *= f;
      p.b *= f;
    }
  }
}

void Canvas::Grain(float amount, std::uint32_t seed) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Between 1 - amount and 1 + amount. One factor for all three channels keeps the hue, and
      // black stays black.
      const float f = 1.0f + (Hash01(x, y, seed) - 0.5f) * 2.0f * amount;
      Rgba& p = At(x, y);
      p.r *= f;
      p.g *= f;
      p.b *= f;
    }
  }
}

std::vector<std::uint8_t> Canvas::Rgba8() const {
  std::vector<std::uint8_t> out(pixels_.size() * 4);
  // Rounds to the nearest step, so 0.5 becomes 128; light above 1 is cut here.
  const auto to8 = [](float v) { return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
  for (std::size_t i = 0; i < pixels_.size(); ++i) {
    out[i * 4 + 0] = to8(pixels_[i].r);
    out[i * 4 + 1] = to8(pixels_[i].g);
    out[i * 4 + 2] = to8(pixels_[i].b);
    out[i * 4 + 3] = to8(pixels_[i].a);
  }
  return out;
}

bool Canvas::WritePng(const std::filesystem::path& path, std::string& error) const {
  const std::vector<std::uint8_t> rgba = Rgba8();
  std::vector<std::uint8_t> png;
  // Called by the encoder with pieces of the PNG, which are appended in order. Encoding in memory
  // first means that a failed encode leaves an existing file untouched.
  const auto sink = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  };
  if (stbi_write_png_to_func(sink, &png, width_, height_, 4, rgba.data(), width_ * 4) == 0) {
    error = "the PNG encoder failed for " + path.string();
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Also catches a file that could not be opened, since writing to a failed stream does nothing
  // and keeps it failed.
  if (!out) {
    error = path.string() + " cannot be written";
    return false;
  }
  return true;
}

}  // namespace hv::tools
