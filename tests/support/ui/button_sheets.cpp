/*
 * Draws the button and glow art from formulas of the distance to the cell's centre and wraps it as
 * ftex files. Sheet walks the cell and asks a lambda for each pixel's RGBA. The two Pixels
 * functions supply that lambda, and their results go through AsFtex, which reorders the channels
 * and writes a single mip.
 */
#include "support/ui/button_sheets.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace hv::test::ui {
namespace {

std::uint8_t Byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Fills the cell through `pixel` (radius from the cell centre -> RGBA).
template <class F>
std::vector<std::uint8_t> Sheet(const ButtonSheetOptions& o, F pixel) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(o.width) * static_cast<std::size_t>(o.height) * 4, 0);
  // A sheet smaller than the cell gets the part that fits; one of 128 rows or fewer stays wholly
  // clear.
  for (int y = 128; y < std::min(o.height, 256); ++y) {
    for (int x = 0; x < std::min(o.width, 128); ++x) {
      // Distances are taken from pixel centres: x = 63 and x = 64 give -0.5 and 0.5, so the
      // drawing is symmetric.
      const double dx = x + 0.5 - 64.0;
      const double dy = y - 128 + 0.5 - 64.0;
      const auto rgba = pixel(std::sqrt(dx * dx + dy * dy));
      std::copy(rgba.begin(), rgba.end(), &out[(static_cast<std::size_t>(y) * o.width + x) * 4]);
    }
  }
  return out;
}

FtexFiles AsFtex(const ButtonSheetOptions& o, std::vector<std::uint8_t> rgba) {
  for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);  // stored BGRA
  FtexDesc desc;
  desc.format = 0;
  desc.width = static_cast<std::uint16_t>(o.width);
  desc.height = static_cast<std::uint16_t>(o.height);
  desc.mipCount = 1;
  desc.flags = o.srgb ? kFtexSrgb : 0;
  desc.mips.push_back({std::move(rgba), 0});
  return WriteFtex(desc);
}

}  // namespace

std::vector<std::uint8_t> ButtonIconPixels(const ButtonSheetOptions& o) {
  return Sheet(o, [&](double r) -> std::array<std::uint8_t, 4> {
    // Tested before the face, so the ring between radius 6 and 10 replaces the white there.
    if (o.symbol && std::abs(r - 8.0) < 2.0) return {0, 0, 0, 226};
    const double white = o.faceFalls ? std::clamp(26.0 - r, 0.0, 1.0) : 1.0;
    const double alpha = o.faceFalls ? std::clamp((34.0 - r) / 4.0, 0.0, 1.0) : 1.0;
    if (alpha <= 0.0) return {0, 0, 0, 0};
    // Red carries the face where the pixel is opaque, so alpha x red = white.
    const std::uint8_t red = Byte(white / std::max(alpha, 1e-6));
    return {red, red, red, Byte(alpha)};
  });
}

std::vector<std::uint8_t> ButtonGlowPixels(const ButtonSheetOptions& o) {
  return Sheet(o, [](double r) -> std::array<std::uint8_t, 4> {
    // At radius 40 the ramp is (44 - 40) / 8 = 0.5, which gives a grey of 64.
    const std::uint8_t g = Byte(128.0 / 255.0 * std::clamp((44.0 - r) / 8.0, 0.0, 1.0));
    return {g, g, g, 255};
  });
}

FtexFiles ButtonIconSheet(const ButtonSheetOptions& options) { return AsFtex(options, ButtonIconPixels(options)); }
FtexFiles ButtonGlowSheet(const ButtonSheetOptions& options) { return AsFtex(options, ButtonGlowPixels(options)); }

}  // namespace hv::test::ui
