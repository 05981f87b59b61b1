#include "support/vfs/synthetic_scene_resources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/formats/ftex_writer.h"

namespace hv::test {
namespace {

constexpr std::uint16_t kBgra8 = 0;
constexpr std::uint16_t kR8 = 1;

// Material table: row 0 a ramp of the column in every channel with alpha
// 255, row 1 the column's low bits in red (the built-in stand-in is flat).
Bytes MaterialTable() {
  FtexDesc d;
  d.format = kBgra8;
  d.width = 256;
  d.height = 2;
  Bytes texels(256 * 2 * 4);
  for (std::size_t x = 0; x < 256; ++x) {
    const auto v = static_cast<std::uint8_t>(x);
    std::fill_n(texels.begin() + static_cast<std::ptrdiff_t>(x * 4), 3, v);
    texels[x * 4 + 3] = 255;
    texels[(256 + x) * 4 + 2] = static_cast<std::uint8_t>(x & 0x0F);
  }
  d.mips = {{texels, 0}};
  return WriteFtex(d).main;
}

// A square chain of `levels` levels: each texel's value from `texel`
// (level, x, y, size of the level) in every one of `channels` bytes.
template <class Texel>
Bytes Chain(std::uint16_t format, std::uint16_t size, std::uint8_t levels, int channels, Texel texel) {
  FtexDesc d;
  d.format = format;
  d.width = d.height = size;
  d.mipCount = levels;
  for (std::uint8_t m = 0; m < levels; ++m) {
    const int s = std::max(1, size >> m);
    Bytes bytes(static_cast<std::size_t>(s) * s * channels);
    for (int y = 0; y < s; ++y) {
      for (int x = 0; x < s; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * s + x) * channels;
        for (int c = 0; c < channels; ++c) bytes[at + c] = texel(m, x, y, s, c);
      }
    }
    d.mips.push_back({std::move(bytes), 0});
  }
  return WriteFtex(d).main;
}

}  // namespace

std::vector<SyntheticTexture> SyntheticSceneResources() {
  // Noise: a checker of 4-texel squares one level either side of the mid
  // grey of the renderer's stand-in, on every level. The film grain adds the
  // noise less one half to every pixel, so the synthetic game's pictures stay
  // within a level of what the stand-in gave.
  const auto noise = [](int, int x, int y, int, int) -> std::uint8_t {
    return ((x / 4 + y / 4) & 1) != 0 ? 129 : 127;
  };
  // Flare: a round spot, white in its middle and clear at its rim (alpha in
  // the fourth byte), on every level.
  const auto flare = [](int, int x, int y, int s, int c) -> std::uint8_t {
    const float half = 0.5f * static_cast<float>(s);
    const float dx = (static_cast<float>(x) + 0.5f - half) / half, dy = (static_cast<float>(y) + 0.5f - half) / half;
    const float v = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::lround((c == 3 ? v : 1.0f) * 255.0f));
  };
  return {
      {std::string(kMaterialTablePath) + ".ftex", MaterialTable()},
      {std::string(kViewNoisePath) + ".ftex", Chain(kR8, 64, 7, 1, noise)},
      {std::string(kFlareSpritePath) + ".ftex", Chain(kBgra8, 32, 6, 4, flare)},
  };
}

Bytes FloorTintTable() {
  FtexDesc d;
  d.format = kBgra8;
  d.width = d.height = d.depth = 16;
  Bytes texels(4096 * 4);
  for (int b = 0; b < 16; ++b) {
    for (int g = 0; g < 16; ++g) {
      for (int r = 0; r < 16; ++r) {
        const std::size_t at = static_cast<std::size_t>(b * 256 + g * 16 + r) * 4;
        const int step[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
          const float v = static_cast<float>(step[c]) * 17.0f * kFloorTintShares[c];
          texels[at + static_cast<std::size_t>(2 - c)] = static_cast<std::uint8_t>(std::lround(v));
        }
        texels[at + 3] = 255;
      }
    }
  }
  d.mips = {{texels, 0}};
  return WriteFtex(d).main;
}

Bytes ReflectionCube() {
  FtexDesc d;
  d.format = kBgra8;
  d.width = d.height = 8;
  d.flags = 4;  // six faces
  for (int face = 0; face < 6; ++face) {
    Bytes texels(8 * 8 * 4, static_cast<std::uint8_t>(40 + 30 * face));
    for (std::size_t t = 3; t < texels.size(); t += 4) texels[t] = 255;
    d.mips.push_back({std::move(texels), 0});
  }
  return WriteFtex(d).main;
}

std::string FloorTintScriptBlock() {
  std::string text = R"(
-- The floor's colour grading: its own table when play starts on the tinted
-- floor, the game's usual one elsewhere.
local floorTintPreGame = gameState.OnPreGame
function gameState.OnPreGame()
  floorTintPreGame()
  if GameFloorLevel.IsCurrentFloorName(")";
  text += kFloorTintFloor;
  text += R"(") then
    QuonEffectUtility.SetColorCorrectionLut(")";
  text += kFloorTintLut;
  text += R"(")
  else
    QuonEffectUtility.SetColorCorrectionLut("common_saturation")
  end
end
)";
  return text;
}

}  // namespace hv::test
