// Independent checks of the block codecs: decoding against Pillow's BCn
// decoder, and encoder quality against stb_dxt on the same images.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

#include "formats/texture/bc.h"
#include "formats/texture/ftex.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

// Pillow from the system's Python (the Debian package), not a private one.
std::string PythonWithPillow() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'from PIL import Image' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

// Random blocks that reach every decoder path: both BC1 modes (colour0
// above, below and equal to colour1), both BC3 alpha palettes, any indices.
std::vector<std::uint8_t> RandomBlocks(int count, int blockBytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(count) * blockBytes);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (int i = 0; i < count; i += 7) {  // some equal end points
    std::uint8_t* colour = &data[static_cast<std::size_t>(i) * blockBytes + blockBytes - 8];
    colour[2] = colour[0];
    colour[3] = colour[1];
  }
  return data;
}

// Decodes a (4 x n) x 4 strip of blocks with Pillow; empty when it failed.
std::vector<std::uint8_t> PillowDecode(const std::string& python, const test::ScratchDir& dir,
                                       const std::vector<std::uint8_t>& blocks, int n, int blockCount) {
  const auto in = dir / "blocks.bin";
  const auto out = dir / "pixels.bin";
  test::WriteFileBytes(in, std::vector<unsigned char>(blocks.begin(), blocks.end()));
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "count = int(sys.argv[3])\n"
      "im = Image.frombytes('RGBA', (4 * count, 4), data, 'bcn', int(sys.argv[2]))\n"
      "open(sys.argv[4], 'wb').write(im.tobytes())\n";
  test::WriteFileText(dir / "decode.py", script);
  const std::string cmd = python + " " + (dir / "decode.py").string() + " " + in.string() + " " + std::to_string(n) +
                          " " + std::to_string(blockCount) + " " + out.string();
  if (std::system(cmd.c_str()) != 0) return {};
  const auto bytes = test::ReadFileBytes(out);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(BcPillowReference, DecodeMatchesWithinRounding) {
  const std::string python = PythonWithPillow();
  if (python.empty()) GTEST_SKIP() << "python3 with PIL is not installed";
  test::ScratchDir dir;
  const int blocks = 512;
  struct Case {
    int n;  // BCn
    std::uint16_t format;
    int blockBytes;
  };
  for (const Case c : {Case{1, kFtexBc1, 8}, Case{2, kFtexBc2, 16}, Case{3, kFtexBc3, 16}}) {
    SCOPED_TRACE(c.n);
    const std::vector<std::uint8_t> data = RandomBlocks(blocks, c.blockBytes, 77 + c.n);
    // Blocks laid out as one row, so block i covers pixels x = 4i .. 4i + 3.
    FtexTexture t;
    t.format = c.format;
    t.width = 4 * blocks;
    t.height = 4;
    t.mipCount = 1;
    t.mips = {data};
    std::vector<std::uint8_t> ours;
    ASSERT_TRUE(t.DecodeMipRgba8(0, ours));
    const std::vector<std::uint8_t> theirs = PillowDecode(python, dir, data, c.n, blocks);
    ASSERT_EQ(theirs.size(), ours.size());
    // End points expand as floor(c x 255 / 31) here and as bit replication
    // there, which differ by at most 1; interpolation keeps that bound.
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const int diff = std::abs(ours[i] - theirs[i]);
      const bool alpha = i % 4 == 3;
      if (alpha && c.n != 1) {
        ASSERT_EQ(ours[i], theirs[i]) << "alpha of pixel " << i / 4;
      }
      ASSERT_LE(diff, 1) << "byte " << i << " of block " << (i / 16) % blocks;
      worst = std::max(worst, diff);
    }
    EXPECT_LE(worst, 1);
  }
}

// Test images: smooth gradients, hard edges, noise and a photo-like mix.
std::vector<Rgba8> TestImage(int kind, int size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0, 1);
  std::vector<Rgba8> img(static_cast<std::size_t>(size) * size);
  auto ch = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float fx = static_cast<float>(x) / size, fy = static_cast<float>(y) / size;
      Rgba8& p = img[static_cast<std::size_t>(y) * size + x];
      switch (kind) {
        case 0:  // gradients
          p = {ch(255 * fx), ch(255 * fy), ch(128 + 100 * std::sin(6 * fx + 3 * fy)), ch(255 * (1 - fx))};
          break;
        case 1:  // hard edges crossing the blocks
          p = (((x + 2) / 6 + (y + 1) / 5) % 2) ? Rgba8{220, 40, 30, 255} : Rgba8{20, 90, 200, ch(40 + 3 * x)};
          break;
        case 4:  // flat colours, one per block
          p = {ch(37 * (x / 4) + 11), ch(53 * (y / 4) + 5), ch(90 + 7 * ((x / 4) ^ (y / 4))), 255};
          break;
        case 2:  // noise
          p = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
               static_cast<std::uint8_t>(rng())};
          break;
        default: {  // smooth shapes with grain
          const float d = std::hypot(fx - 0.4f, fy - 0.6f);
          const float g = 8 * noise(rng);
          p = {ch(200 - 300 * d + g), ch(120 + 80 * std::cos(10 * d) + g), ch(60 + 150 * fx * fy + g),
               ch(255 * std::exp(-4 * d))};
        }
      }
    }
  }
  return img;
}

std::array<Rgba8, 16> BlockOf(const std::vector<Rgba8>& img, int size, int bx, int by) {
  std::array<Rgba8, 16> px;
  for (int k = 0; k < 16; ++k) px[k] = img[static_cast<std::size_t>(by * 4 + k / 4) * size + bx * 4 + k % 4];
  return px;
}

struct Errors {
  double colour = 0;  // squared RGB error sum
  double alpha = 0;   // squared alpha error sum
};

void AddErrors(const std::array<Rgba8, 16>& src, const std::uint8_t* bc3, Errors& e) {
  std::array<Rgba8, 16> back;
  DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(bc3 + 8, 8), true, back);
  DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8>(bc3, 8), back);
  for (int k = 0; k < 16; ++k) {
    e.colour += std::pow(src[k].r - back[k].r, 2) + std::pow(src[k].g - back[k].g, 2) + std::pow(src[k].b - back[k].b, 2);
    e.alpha += std::pow(src[k].a - back[k].a, 2);
  }
}

bool IsFlat(const std::array<Rgba8, 16>& px) {
  for (const Rgba8& p : px) {
    if (p.r != px[0].r || p.g != px[0].g || p.b != px[0].b) return false;
  }
  return true;
}

// Blocks of one flat colour encode as that colour's nearest RGB565 value
// (equal end points, all indices 0), which stb_dxt beats by reaching the
// colour through an interpolated palette entry. The quality bound is
// therefore taken over the other blocks; flat blocks are checked to carry
// exactly the 565 rounding error.
TEST(BcStbReference, EncoderErrorIsWithinTenPercentOfStbDxt) {
  const int size = 64;
  for (int kind = 0; kind < 5; ++kind) {
    SCOPED_TRACE(kind);
    const std::vector<Rgba8> img = TestImage(kind, size, 99 + kind);
    Errors ours, stb, oursFlat, stbFlat;
    double flatBlocks = 0, otherBlocks = 0;
    for (int by = 0; by < size / 4; ++by) {
      for (int bx = 0; bx < size / 4; ++bx) {
        const std::array<Rgba8, 16> src = BlockOf(img, size, bx, by);
        const bool flat = IsFlat(src);
        std::array<std::uint8_t, 16> mine;
        EncodeBc3AlphaBlock(src, std::span<std::uint8_t, 8>(mine.data(), 8));
        EncodeBc1Block(src, std::span<std::uint8_t, 8>(mine.data() + 8, 8));
        AddErrors(src, mine.data(), flat ? oursFlat : ours);
        std::array<std::uint8_t, 16> theirs;
        stb_compress_dxt_block(theirs.data(), reinterpret_cast<const unsigned char*>(src.data()), 1, STB_DXT_NORMAL);
        AddErrors(src, theirs.data(), flat ? stbFlat : stb);
        (flat ? flatBlocks : otherBlocks) += 1;
        if (flat) {
          const Rgba8 nearest = UnpackRgb565(PackRgb565(src[0].r, src[0].g, src[0].b));
          std::array<Rgba8, 16> back;
          DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(mine.data() + 8, 8), true, back);
          for (const Rgba8& p : back) ASSERT_TRUE(p.r == nearest.r && p.g == nearest.g && p.b == nearest.b);
        }
      }
    }
    auto rmse = [](double sum, double blocks, int channels) {
      return blocks > 0 ? std::sqrt(sum / (16 * blocks * channels)) : 0.0;
    };
    const double oursColour = rmse(ours.colour, otherBlocks, 3), stbColour = rmse(stb.colour, otherBlocks, 3);
    const double oursAlpha = rmse(ours.alpha + oursFlat.alpha, otherBlocks + flatBlocks, 1);
    const double stbAlpha = rmse(stb.alpha + stbFlat.alpha, otherBlocks + flatBlocks, 1);
    EXPECT_LE(oursColour, 1.1 * stbColour + 1e-9) << "colour RMSE " << oursColour << " vs " << stbColour;
    EXPECT_LE(oursAlpha, 1.1 * stbAlpha + 1e-9) << "alpha RMSE " << oursAlpha << " vs " << stbAlpha;
    std::cout << "image " << kind << ": colour RMSE " << oursColour << " (stb " << stbColour << ") over "
              << otherBlocks << " blocks; flat blocks " << flatBlocks << ": "
              << rmse(oursFlat.colour, flatBlocks, 3) << " (stb " << rmse(stbFlat.colour, flatBlocks, 3)
              << "); alpha RMSE " << oursAlpha << " (stb " << stbAlpha << ")\n";
  }
}

}  // namespace
}  // namespace hv
