/*
 * Checks the block-compression code from the bottom up: 565 colours first, then the decoders on
 * hand-built blocks, the encoders, and at the end FtexTexture::DecodeMipRgba8, which turns a whole
 * mip into tightly packed RGBA bytes. A block holds 16 pixels in row order, so pixel k sits at
 * column k % 4 and row k / 4 throughout. Once fixed values have pinned the block decoders, they
 * serve as the reference for the mip decoder on random data. Random inputs come from generators
 * with fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "formats/texture/bc.h"
#include "formats/texture/bc_packed.h"
#include "formats/texture/ftex.h"

namespace hv {
namespace {

using Block8 = std::array<std::uint8_t, 8>;

// Lays out a BC1 block: colour0 in bytes 0-1, colour1 in bytes 2-3 and sixteen 2-bit indices in
// bytes 4-7, pixel k in bits 2k and 2k + 1. memcpy keeps the host's byte order, so the layout
// holds on a little-endian host.
Block8 Bc1(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
  Block8 b;
  std::memcpy(&b[0], &c0, 2);
  std::memcpy(&b[2], &c1, 2);
  std::memcpy(&b[4], &indices, 4);
  return b;
}

TEST(Rgb565, UnpackAndPack) {
  EXPECT_EQ(UnpackRgb565(0xFFFF), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(UnpackRgb565(0x0000), (Rgba8{0, 0, 0, 255}));
  // One step of a 5-bit channel is 255 / 31 = 8.2 and one step of the 6-bit green is 255 / 63 =
  // 4.05; unpacking rounds both down.
  EXPECT_EQ(UnpackRgb565(1 << 11).r, 8);
  EXPECT_EQ(UnpackRgb565(1 << 5).g, 4);
  EXPECT_EQ(UnpackRgb565(1).b, 8);
  EXPECT_EQ(UnpackRgb565(16 << 11).r, 131);  // floor(16 x 255 / 31)
  EXPECT_EQ(PackRgb565(255, 255, 255), 0xFFFF);
  EXPECT_EQ(PackRgb565(0, 0, 0), 0);
  // Channels are clamped before packing: -10 becomes 0 and 300 becomes 255, which packs to 63.
  // Blue rounds to nearest: 128 x 31 / 255 = 15.56 gives 16, where truncation would give 15.
  EXPECT_EQ(PackRgb565(-10, 300, 128), (0 << 11) | (63 << 5) | 16);
  // NaN fails every ordered comparison, so a plain clamp can let it through, and converting it to
  // an integer is undefined in C++. It has to come out as 0.
  EXPECT_EQ(PackRgb565(std::nanf(""), 0, 0), 0);
  // Every 565 value survives unpack then pack.
  for (std::uint32_t c = 0; c < 0x10000; ++c) {
    // This holds because unpacking rounds down and packing rounds to nearest. Red 1 unpacks to 8,
    // and 8 x 31 / 255 = 0.97 packs back to 1; a truncating pack would give 0.
    const Rgba8 p = UnpackRgb565(static_cast<std::uint16_t>(c));
    ASSERT_EQ(PackRgb565(p.r, p.g, p.b), c) << c;
  }
}

TEST(DecodeBc1, FourAndThreeColourModes) {
  std::array<Rgba8, 16> px;
  // Red (0xF800) over blue (0x001F); pixel k takes index k % 4.
  DecodeBc1ColorBlock(Bc1(0xF800, 0x001F, 0xE4E4E4E4), false, px);
  EXPECT_EQ(px[0], (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(px[1], (Rgba8{0, 0, 255, 255}));
  // Index 2 is two thirds colour0 and one third colour1, and index 3 the reverse: 2 x 255 / 3 =
  // 170 and 255 / 3 = 85.
  EXPECT_EQ(px[2], (Rgba8{170, 0, 85, 255}));
  EXPECT_EQ(px[3], (Rgba8{85, 0, 170, 255}));
  EXPECT_EQ(px[15], px[3]);
  // colour0 <= colour1: three colours and transparent black.
  DecodeBc1ColorBlock(Bc1(0x001F, 0xF800, 0xE4E4E4E4), false, px);
  // Index 2 is now the plain average, 255 / 2 rounded down to 127, and index 3 clears alpha along
  // with the colour.
  EXPECT_EQ(px[2], (Rgba8{127, 0, 127, 255}));
  EXPECT_EQ(px[3], (Rgba8{0, 0, 0, 0}));
  // Equal endpoints count as three-colour mode, so index 3 is transparent here. Testing colour0 >=
  // colour1 instead of > would make this block opaque.
  DecodeBc1ColorBlock(Bc1(0x1234, 0x1234, 0xFFFFFFFF), false, px);
  EXPECT_EQ(px[7], (Rgba8{0, 0, 0, 0}));
  // Forced four-colour mode ignores the order.
  DecodeBc1ColorBlock(Bc1(0x001F, 0xF800, 0xE4E4E4E4), true, px);
  EXPECT_EQ(px[2], (Rgba8{85, 0, 170, 255}));
  EXPECT_EQ(px[3], (Rgba8{170, 0, 85, 255}));
}

TEST(DecodeBc3Alpha, BothPalettes) {
  // The braces zero the pixels; the last check reads a red value that the alpha decoder must not
  // write.
  std::array<Rgba8, 16> px{};
  // alpha0 > alpha1: eight interpolated values; pixel k takes index k % 8.
  Block8 a{200, 10, 0, 0, 0, 0, 0, 0};
  std::uint64_t bits = 0;
  // Sixteen 3-bit indices fill 48 bits, pixel k from bit 3k, and go into bytes 2 to 7 lowest byte
  // first. Some cross a byte edge: pixel 2 uses bits 6 to 8.
  for (int k = 0; k < 16; ++k) bits |= static_cast<std::uint64_t>(k % 8) << (3 * k);
  for (int i = 0; i < 6; ++i) a[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  DecodeBc3AlphaBlock(a, px);
  // Index i from 2 to 7 gives ((8 - i) x alpha0 + (i - 1) x alpha1) / 7 rounded down, so index 2
  // is 1210 / 7 = 172.
  const int expect8[8] = {200, 10, (6 * 200 + 10) / 7, (5 * 200 + 20) / 7, (4 * 200 + 30) / 7,
                          (3 * 200 + 40) / 7, (2 * 200 + 50) / 7, (200 + 60) / 7};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(px[k].a, expect8[k % 8]) << k;
  // alpha0 <= alpha1: six values, then 0 and 255.
  a[0] = 10;
  a[1] = 200;
  // The index bytes are unchanged, so the endpoint order alone switches the palette. Index 2 is
  // now 240 / 5 = 48, and indices 6 and 7 no longer depend on the endpoints.
  DecodeBc3AlphaBlock(a, px);
  const int expect6[8] = {10, 200, (4 * 10 + 200) / 5, (3 * 10 + 400) / 5, (2 * 10 + 600) / 5, (10 + 800) / 5, 0, 255};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(px[k].a, expect6[k % 8]) << k;
  EXPECT_EQ(px[0].r, 0);  // colours untouched
}

std::array<Rgba8, 16> Uniform(Rgba8 p) {
  std::array<Rgba8, 16> px;
  px.fill(p);
  return px;
}

TEST(EncodeBc1, EdgeCases) {
  Block8 out;
  EncodeBc1Block(Uniform({90, 140, 200, 255}), out);
  std::uint16_t c0, c1;
  std::uint32_t idx;
  std::memcpy(&c0, &out[0], 2);
  std::memcpy(&c1, &out[2], 2);
  std::memcpy(&idx, &out[4], 4);
  // A flat block stores its colour twice, which selects three-colour mode, where index 3 is
  // transparent. Index 0 everywhere keeps the block opaque.
  EXPECT_EQ(c0, c1);
  EXPECT_EQ(c0, PackRgb565(90, 140, 200));
  EXPECT_EQ(idx, 0u);

  std::array<Rgba8, 16> half;
  for (int k = 0; k < 16; ++k) half[k] = k < 8 ? Rgba8{0, 0, 0, 255} : Rgba8{255, 255, 255, 255};
  EncodeBc1Block(half, out);
  std::memcpy(&c0, &out[0], 2);
  std::memcpy(&c1, &out[2], 2);
  std::memcpy(&idx, &out[4], 4);
  // The larger value must come first to get four-colour mode, so white is colour0. White pixels
  // then take index 0 and black ones index 1, although black comes first in the block.
  EXPECT_EQ(c0, 0xFFFF);
  EXPECT_EQ(c1, 0x0000);
  for (int k = 0; k < 16; ++k) EXPECT_EQ((idx >> (2 * k)) & 3, k < 8 ? 1u : 0u) << k;
}

TEST(EncodeBc3Alpha, EdgeCases) {
  Block8 out;
  EncodeBc3AlphaBlock(Uniform({0, 0, 0, 200}), out);
  EXPECT_EQ(out, (Block8{200, 200, 0, 0, 0, 0, 0, 0}));
  std::array<Rgba8, 16> px;
  for (int k = 0; k < 16; ++k) px[k] = {0, 0, 0, static_cast<std::uint8_t>(k % 2 ? 255 : 0)};
  EncodeBc3AlphaBlock(px, out);
  // The larger alpha goes first, which selects the eight-value palette. Both extremes are
  // endpoints and so survive exactly: opaque pixels take index 0 and transparent ones index 1.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  std::uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(out[2 + i]) << (8 * i);
  for (int k = 0; k < 16; ++k) EXPECT_EQ((bits >> (3 * k)) & 7, k % 2 ? 0u : 1u) << k;
}

// Smooth blocks (gradients with a little noise), as textures mostly hold.
std::array<Rgba8, 16> SmoothBlock(std::mt19937& rng) {
  // Slopes reach 12 per pixel and x + y reaches 6, so with noise a channel can run from 30 - 75 =
  // -45 to 225 + 75 = 300. The clamp in ch is needed because converting an out-of-range float to a
  // byte is undefined.
  std::uniform_real_distribution<float> base(30, 225), slope(-12, 12), noise(-3, 3);
  const float r = base(rng), g = base(rng), b = base(rng), a = base(rng);
  const float dx = slope(rng), dy = slope(rng), da = slope(rng);
  std::array<Rgba8, 16> px;
  auto ch = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
  for (int k = 0; k < 16; ++k) {
    const float x = static_cast<float>(k % 4), y = static_cast<float>(k / 4);
    const float t = dx * x + dy * y;
    // The three colours follow one gradient at different strengths, so they lie close to a line,
    // which is what two endpoints can describe. Alpha has its own slope along the other diagonal
    // and no noise.
    px[k] = {ch(r + t + noise(rng)), ch(g + 0.8f * t + noise(rng)), ch(b + 0.6f * t + noise(rng)),
             ch(a + da * (x - y))};
  }
  return px;
}

TEST(BcEncode, RoundTripStaysWithinAnErrorBound) {
  std::mt19937 rng(1234);
  double worstColour = 0;
  for (int n = 0; n < 2000; ++n) {
    const std::array<Rgba8, 16> src = SmoothBlock(rng);
    std::array<std::uint8_t, 16> block;
    EncodeBc3AlphaBlock(src, std::span<std::uint8_t, 8>(block.data(), 8));
    EncodeBc1Block(src, std::span<std::uint8_t, 8>(block.data() + 8, 8));
    std::array<Rgba8, 16> back;
    // Colour has to be decoded first: it writes whole pixels with alpha 255, and the alpha decoder
    // then replaces alpha alone. In the other order the decoded alpha would be lost.
    DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(block.data() + 8, 8), true, back);
    DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8>(block.data(), 8), back);
    double colour = 0;
    int lo = 255, hi = 0;
    // The alpha range of the source sets the bound below. With lo = 100 and hi = 170 one step is
    // 10, so a pixel may be off by 70 / 14 + 1 = 6.
    for (const Rgba8& p : src) {
      lo = std::min<int>(lo, p.a);
      hi = std::max<int>(hi, p.a);
    }
    for (int k = 0; k < 16; ++k) {
      colour += std::pow(src[k].r - back[k].r, 2) + std::pow(src[k].g - back[k].g, 2) + std::pow(src[k].b - back[k].b, 2);
      // Alpha lands on the nearest of eight steps of (hi - lo) / 7, each
      // rounded down.
      ASSERT_LE(std::abs(src[k].a - back[k].a), (hi - lo) / 14 + 1) << "block " << n << " pixel " << k;
    }
    // 48 is 16 pixels times 3 channels, so this is the root mean square error of one block.
    // Keeping the worst block rather than an average stops one bad block from being hidden.
    worstColour = std::max(worstColour, std::sqrt(colour / 48));
  }
  EXPECT_LT(worstColour, 8.0);
}

// Fills a texture directly, without the file loader, so a test can pair a size with an entry that
// does not fit it. Fields not set here keep their defaults.
FtexTexture MakeTexture(std::uint16_t format, std::uint32_t w, std::uint32_t h, std::uint32_t mips,
                        std::vector<std::vector<std::uint8_t>> data) {
  FtexTexture t;
  t.format = format;
  t.width = w;
  t.height = h;
  t.mipCount = mips;
  t.mips = std::move(data);
  return t;
}

TEST(DecodeMipRgba8, TwoByTwoBc1MipWritesOnlyItsPixels) {
  // Mip 1 of a 4 x 4 texture is 2 x 2: one block, its top-left corner used.
  std::vector<std::uint8_t> blk(8);
  const Block8 b = Bc1(0xF800, 0x07E0, 0x00000410);  // pixel 2 -> index 1, pixel 5 -> index 1
  std::memcpy(blk.data(), b.data(), 8);
  // Pixel 2 is green but lies outside the 2 x 2 mip, so a decoder that copied the block's first
  // four pixels, not two from each row, would show it. Mip 0 is all zeros, so decoding the wrong
  // entry would show as well.
  const FtexTexture t = MakeTexture(kFtexBc1, 4, 4, 2, {std::vector<std::uint8_t>(8, 0), blk});
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(t.DecodeMipRgba8(1, out));
  ASSERT_EQ(out.size(), 16u);
  const std::vector<std::uint8_t> expect = {255, 0, 0, 255, 255, 0, 0, 255,   // row 0: pixels 0, 1
                                            255, 0, 0, 255, 0, 255, 0, 255};  // row 1: pixels 4, 5
  EXPECT_EQ(out, expect);
}

TEST(DecodeMipRgba8, BgraIsReorderedAndBc2AlphaScaled) {
  const FtexTexture bgra = MakeTexture(kFtexBgra8, 1, 1, 1, {{10, 20, 30, 40}});
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(bgra.DecodeMipRgba8(0, out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{30, 20, 10, 40}));

  std::vector<std::uint8_t> bc2(16, 0);
  bc2[0] = 0xF3;  // pixel 0: 3, pixel 1: 15
  const Block8 colour = Bc1(0x001F, 0xF800, 0);
  std::memcpy(&bc2[8], colour.data(), 8);
  const FtexTexture t = MakeTexture(kFtexBc2, 4, 4, 1, {bc2});
  ASSERT_TRUE(t.DecodeMipRgba8(0, out));
  // Four alpha bits are scaled by 17, so 3 gives 51 and 15 reaches the full 255.
  EXPECT_EQ(out[3], 51);
  EXPECT_EQ(out[7], 255);
  // Pixel 8 has zero alpha bits, so the 255 left by the colour decoder must be overwritten.
  EXPECT_EQ(out[8 * 4 + 3], 0);
  EXPECT_EQ(out[2], 255);  // colour in four-colour mode: index 0 is blue
}

// The mip decoder against the block decoders, block by block, on random
// blocks of every format and sizes that cut blocks at the edges.
TEST(DecodeMipRgba8, MatchesTheBlockDecoders) {
  std::mt19937 rng(5);
  for (const std::uint16_t format : {std::uint16_t{kFtexBc1}, std::uint16_t{kFtexBc2}, std::uint16_t{kFtexBc3}}) {
    for (const auto& [w, h] : {std::pair{13, 7}, std::pair{16, 16}, std::pair{1, 9}, std::pair{6, 1}}) {
      // Rounds up to whole blocks: 13 x 7 needs 4 x 2, where the last column holds one used pixel
      // per row and the last row of blocks three used rows.
      const int bw = (w + 3) / 4, bh = (h + 3) / 4;
      const int blockBytes = format == kFtexBc1 ? 8 : 16;
      std::vector<std::uint8_t> data(static_cast<std::size_t>(bw * bh * blockBytes));
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
      const FtexTexture t = MakeTexture(format, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1, {data});
      std::vector<std::uint8_t> out;
      ASSERT_TRUE(t.DecodeMipRgba8(0, out));
      ASSERT_EQ(out.size(), static_cast<std::size_t>(w * h * 4));
      for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
          const std::uint8_t* block = data.data() + (by * bw + bx) * blockBytes;
          std::array<Rgba8, 16> px;
          if (format == kFtexBc1) {
            DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(block, 8), false, px);
          } else {
            // BC2 and BC3 keep alpha in the first eight bytes and colour in the last eight.
            // Four-colour mode is forced because random endpoints also come in the order that
            // would select three colours.
            DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(block + 8, 8), true, px);
            if (format == kFtexBc3) {
              DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8>(block, 8), px);
            } else {
              // Each byte holds two pixels, the even one in the low four bits; pixel 5 is the high
              // half of byte 2.
              for (int k = 0; k < 16; ++k) px[k].a = static_cast<std::uint8_t>(((block[k / 2] >> (4 * (k % 2))) & 15) * 17);
            }
          }
          for (int k = 0; k < 16; ++k) {
            const int x = bx * 4 + k % 4, y = by * 4 + k / 4;
            if (x >= w || y >= h) continue;
            const std::uint8_t* got = &out[static_cast<std::size_t>((y * w + x) * 4)];
            ASSERT_EQ((Rgba8{got[0], got[1], got[2], got[3]}), px[k])
                << "format " << format << " size " << w << "x" << h << " pixel " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(DecodeMipRgba8, ShufflePathMatchesThePortablePath) {
  if (!bc::SimdAvailable()) GTEST_SKIP() << "no SSSE3 on this processor";
  std::mt19937 rng(17);
  for (const std::uint16_t format : {std::uint16_t{kFtexBc1}, std::uint16_t{kFtexBc2}, std::uint16_t{kFtexBc3}}) {
    for (const auto& [w, h] : {std::pair{64, 32}, std::pair{13, 7}, std::pair{2, 2}, std::pair{5, 12}}) {
      const std::uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4;
      std::vector<std::uint8_t> data(bw * bh * (format == kFtexBc1 ? 8 : 16));
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
      // Both buffers start with the same filler, so a pixel that one path leaves unwritten differs
      // from the other path's result unless it happens to hold the filler value.
      std::vector<std::uint8_t> portable(static_cast<std::size_t>(w * h * 4), 0xEE), shuffled(portable);
      bc::DecodeBlocks(format, data.data(), w, h, portable.data(), false);
      bc::DecodeBlocks(format, data.data(), w, h, shuffled.data(), true);
      ASSERT_EQ(portable, shuffled) << "format " << format << " size " << w << "x" << h;
    }
  }
}

TEST(DecodeMipRgba8, RefusedCases) {
  // Starts non-empty, so the last check shows that a refusal clears the caller's buffer.
  std::vector<std::uint8_t> out{1};
  for (std::uint16_t format : {1, 5, 6, 7}) {
    // 64 bytes would cover 4 x 4 pixels of four bytes each, so these are refused for their format
    // and not for short data.
    const FtexTexture t = MakeTexture(format, 4, 4, 1, {std::vector<std::uint8_t>(64, 1)});
    EXPECT_FALSE(t.DecodeMipRgba8(0, out)) << format;
  }
  const FtexTexture empty = MakeTexture(kFtexBc1, 4, 4, 1, {{}});
  EXPECT_FALSE(empty.DecodeMipRgba8(0, out));
  EXPECT_FALSE(empty.DecodeMipRgba8(1, out));
  // Entries too short for the mip's size are refused before the pixels are
  // allocated: a 65535 x 65535 header with a few bytes of data.
  const FtexTexture huge = MakeTexture(kFtexBgra8, 65535, 65535, 1, {std::vector<std::uint8_t>(64, 1)});
  EXPECT_FALSE(huge.DecodeMipRgba8(0, out));
  // 16384 x 16384 blocks of 16 bytes make exactly 2^32 bytes, which is 0 in 32 bits. The needed
  // size must be computed in 64 bits, or these 64 bytes would seem to be enough.
  const FtexTexture hugeBc = MakeTexture(kFtexBc3, 65535, 65535, 1, {std::vector<std::uint8_t>(64, 1)});
  EXPECT_FALSE(hugeBc.DecodeMipRgba8(0, out));
  EXPECT_TRUE(out.empty());
}

TEST(DecodeMipRgba8, CubeFacesUseTheirOwnMipLevel) {
  // Two faces of two mips: entry 2 is face 1 mip 0 (8 x 8), entry 3 mip 1.
  std::vector<std::vector<std::uint8_t>> mips = {std::vector<std::uint8_t>(32, 0), std::vector<std::uint8_t>(8, 0),
                                                 std::vector<std::uint8_t>(32, 0), std::vector<std::uint8_t>(8, 0)};
  FtexTexture t = MakeTexture(kFtexBc1, 8, 8, 2, mips);
  t.faceCount = 2;
  std::vector<std::uint8_t> out;
  // The level is the entry index modulo mipCount: 2 % 2 = 0 and 3 % 2 = 1. Using the index itself
  // as the level would shrink entry 2 to 2 x 2.
  ASSERT_TRUE(t.DecodeMipRgba8(2, out));
  EXPECT_EQ(out.size(), 8u * 8 * 4);
  ASSERT_TRUE(t.DecodeMipRgba8(3, out));
  EXPECT_EQ(out.size(), 4u * 4 * 4);
}

}  // namespace
}  // namespace hv
