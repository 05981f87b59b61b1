// A small painter for the date's generated pictures: a float RGBA canvas
// with soft-edged shapes, gradients and a seeded noise, written out as 8-bit
// PNG. Everything is a pure function of its arguments, so a picture comes out
// byte for byte the same at every build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hv::tools {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

Rgba Mix(const Rgba& x, const Rgba& y, float t);
// A colour from 0..255 components.
Rgba Rgb8(int r, int g, int b, float a = 1.0f);

// A deterministic value in [0, 1) of two integers and a seed.
float Hash01(std::int64_t x, std::int64_t y, std::uint32_t seed);
// Smooth value noise in [0, 1) over the plane, `scale` pixels per cell.
float ValueNoise(float x, float y, float scale, std::uint32_t seed);

class Canvas {
 public:
  Canvas(int width, int height, Rgba fill = {0, 0, 0, 0});

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgba& At(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  const Rgba& At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

  // Paints `c` over the pixel with coverage `cover` (0..1), "over" blending.
  void Blend(int x, int y, const Rgba& c, float cover);
  // Adds light: rgb += c.rgb * amount (alpha untouched).
  void AddLight(int x, int y, const Rgba& c, float amount);

  void VerticalGradient(int y0, int y1, const Rgba& top, const Rgba& bottom);
  // A rectangle with corners rounded by `radius` and edges softened over
  // `soft` pixels.
  void RoundRect(float x0, float y0, float x1, float y1, float radius, const Rgba& c, float soft = 1.0f);
  void Ellipse(float cx, float cy, float rx, float ry, const Rgba& c, float soft = 1.0f);
  // A glow: light added with a falloff from the centre to `radius`.
  void Glow(float cx, float cy, float radius, const Rgba& c, float strength);
  // A line of width `w` from (x0, y0) to (x1, y1).
  void Line(float x0, float y0, float x1, float y1, float w, const Rgba& c);
  // A heart whose bounding box is about 2 x size wide, centred on (cx, cy).
  void Heart(float cx, float cy, float size, const Rgba& c, float soft = 1.0f);
  // Capital letters, digits and blanks of a 5 x 7 block font, each cell
  // `cell` pixels; returns the text's width.
  float BlockText(float x, float y, const std::string& text, float cell, const Rgba& c);
  static float BlockTextWidth(const std::string& text, float cell);
  // Darkens towards the edges.
  void Vignette(float strength);
  // Multiplies every pixel's colour by (1 +- amount) grain.
  void Grain(float amount, std::uint32_t seed);

  // 8-bit RGBA, straight alpha, sRGB values as painted.
  std::vector<std::uint8_t> Rgba8() const;
  // False with the reason in `error` when the file cannot be written.
  bool WritePng(const std::filesystem::path& path, std::string& error) const;

 private:
  int width_;
  int height_;
  std::vector<Rgba> pixels_;
};

}  // namespace hv::tools
