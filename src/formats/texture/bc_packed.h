// Block-decoding steps on packed pixels, shared by the block decoders and the
// mip decoder. A packed pixel is R | G << 8 | B << 16 | A << 24, so that its
// little-endian bytes are R, G, B, A.
#pragma once

#include <bit>
#include <cstdint>

namespace hv::bc {

static_assert(std::endian::native == std::endian::little, "packed pixels are stored little-endian");

// floor(c5 x 255 / 31) and floor(c6 x 255 / 63), alpha 255.
inline std::uint32_t Unpack565(std::uint16_t c) {
  const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return (r * 255 / 31) | ((g * 255 / 63) << 8) | ((b * 255 / 31) << 16) | 0xFF000000u;
}

// The palette of a BC1 colour block (its first four bytes are read).
[[gnu::always_inline]] inline void ColorPalette(const std::uint8_t* block, bool forceFourColor, std::uint32_t palette[4]) {
  const std::uint16_t c0 = static_cast<std::uint16_t>(block[0] | (block[1] << 8));
  const std::uint16_t c1 = static_cast<std::uint16_t>(block[2] | (block[3] << 8));
  const std::uint32_t p0 = Unpack565(c0), p1 = Unpack565(c1);
  const std::uint32_t r0 = p0 & 0xFF, g0 = (p0 >> 8) & 0xFF, b0 = (p0 >> 16) & 0xFF;
  const std::uint32_t r1 = p1 & 0xFF, g1 = (p1 >> 8) & 0xFF, b1 = (p1 >> 16) & 0xFF;
  palette[0] = p0;
  palette[1] = p1;
  if (forceFourColor || c0 > c1) {
    palette[2] = ((2 * r0 + r1) / 3) | (((2 * g0 + g1) / 3) << 8) | (((2 * b0 + b1) / 3) << 16) | 0xFF000000u;
    palette[3] = ((r0 + 2 * r1) / 3) | (((g0 + 2 * g1) / 3) << 8) | (((b0 + 2 * b1) / 3) << 16) | 0xFF000000u;
  } else {
    palette[2] = ((r0 + r1) / 2) | (((g0 + g1) / 2) << 8) | (((b0 + b1) / 2) << 16) | 0xFF000000u;
    palette[3] = 0;
  }
}

// The eight values of a BC3 alpha block.
[[gnu::always_inline]] inline void AlphaValues(std::uint8_t a0, std::uint8_t a1, std::uint8_t values[8]) {
  values[0] = a0;
  values[1] = a1;
  if (a0 > a1) {
    for (int j = 1; j <= 6; ++j) values[1 + j] = static_cast<std::uint8_t>(((7 - j) * a0 + j * a1) / 7);
  } else {
    for (int j = 1; j <= 4; ++j) values[1 + j] = static_cast<std::uint8_t>(((5 - j) * a0 + j * a1) / 5);
    values[6] = 0;
    values[7] = 255;
  }
}

// The eight values of a BC3 alpha block packed into the bytes of a u64,
// value j in byte j.
[[gnu::always_inline]] inline std::uint64_t AlphaValuesPacked(std::uint8_t a0, std::uint8_t a1) {
  std::uint64_t v = a0 | (std::uint64_t{a1} << 8);
  if (a0 > a1) {
    for (int j = 1; j <= 6; ++j) v |= std::uint64_t{static_cast<std::uint8_t>(((7 - j) * a0 + j * a1) / 7)} << (8 * (1 + j));
  } else {
    for (int j = 1; j <= 4; ++j) v |= std::uint64_t{static_cast<std::uint8_t>(((5 - j) * a0 + j * a1) / 5)} << (8 * (1 + j));
    v |= std::uint64_t{255} << 56;
  }
  return v;
}

// Whether this processor runs the shuffle-based mip decoder.
bool SimdAvailable();

// Decodes the blocks of a w x h BC1, BC2 or BC3 mip (bw x bh blocks at
// `data`, known to be present) into w x h x 4 bytes at `out`. `useSimd`
// false forces the portable path.
void DecodeBlocks(std::uint16_t format, const std::uint8_t* data, std::uint64_t w, std::uint64_t h,
                  std::uint8_t* out, bool useSimd);

}  // namespace hv::bc
